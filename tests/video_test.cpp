// Video set-up: the mode the program keeps or forces, the screen's size and address, the hidden
// cursor, Ctrl-Break and Ctrl-C taken over and given back, and the cursor's shapes.
#include <gtest/gtest.h>

#include "console/timer.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/host/machine/emulator.h"
#include "platform/video.h"
#include "tests/rig.h"

namespace {

constexpr uint16_t kMarked = 0x1E41;  // 'A', yellow on blue
constexpr uint16_t kBlank = 0x0720;

uint16_t CellAt(int index) {
  host::emu::Display d = host::emu::PeekDisplay();
  return uint16_t(d.cells[2 * index] | d.cells[2 * index + 1] << 8);
}

struct ModeCase {
  const char* what;
  bool monochromeAdapter;
  uint8_t startMode;
  uint16_t videoMode;  // VideoMode afterwards, and the BIOS's mode
  uint16_t segment;    // of VideoBuffer
  bool screenCleared;  // the cell written before InitVideo is gone
};

TEST(InitVideo, KeepsModes2And7AndForcesEveryOtherTo3) {
  const ModeCase cases[] = {
      {"colour text", false, 3, 3, 0xB800, true},
      {"grey text", false, 2, 2, 0xB800, false},
      {"monochrome adapter", true, 7, 7, 0xB000, false},
      {"40 columns", false, 1, 3, 0xB800, true},
      {"40 columns grey", false, 0, 3, 0xB800, true},
      {"CGA graphics", false, 4, 3, 0xB800, true},
      {"CGA high resolution", false, 6, 3, 0xB800, true},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    rig::Pc pc;
    if (c.monochromeAdapter) host::emu::SetMonochrome(true);
    if (!c.monochromeAdapter) pc::BiosSetVideoMode(c.startMode);
    uint16_t segment = c.startMode == 7 ? 0xB000 : 0xB800;
    pc::WriteCell({segment, 2 * 81}, kMarked);  // column 1 of row 1

    InitVideo(80, 25);
    EXPECT_EQ(VideoMode, c.videoMode);
    EXPECT_EQ(host::emu::PeekDisplay().mode, c.videoMode);
    EXPECT_EQ(VideoBuffer, (pc::FarAddress{c.segment, 0}));
    EXPECT_EQ(ScreenCols, 80);
    EXPECT_EQ(ScreenRows, 25);
    EXPECT_EQ(CellHeight, 8);
    EXPECT_EQ(CellAt(81), c.screenCleared ? kBlank : kMarked);
    EXPECT_TRUE(host::emu::DisplayTaken());

    // The mode found is set again at the end, which clears the screen and gives it back.
    RestoreVideo();
    EXPECT_EQ(host::emu::PeekDisplay().mode, c.videoMode);
    EXPECT_EQ(CellAt(81), kBlank);
    EXPECT_FALSE(host::emu::DisplayTaken());
  }
}

TEST(InitVideo, RowsAreWhatTheBiosReportsWhenItIsATextHeight) {
  struct RowsCase {
    uint8_t lastRow;  // the font information's answer
    uint8_t rows;
  };
  const RowsCase cases[] = {{24, 25}, {42, 43}, {49, 50}, {0, 25}, {25, 25}, {43, 25}, {255, 25}};
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(int(c.lastRow));
    rig::Pc pc;
    pc::BiosSetVideoMode(2);  // a mode the program keeps: nothing resets the BIOS's answer
    pc::WriteBiosByte(0x84, c.lastRow);
    InitVideo(80, 25);
    EXPECT_EQ(ScreenRows, c.rows);
    RestoreVideo();
  }
}

TEST(InitVideo, AdapterWithoutFontInformationGives25Rows) {
  rig::Pc pc;
  host::emu::SetMonochrome(true);
  pc::WriteBiosByte(0x84, 42);  // not asked: the monochrome adapter has no such service
  InitVideo(80, 25);
  EXPECT_EQ(ScreenRows, 25);
  RestoreVideo();
}

TEST(InitVideo, MoreThan25RowsLoadsTheSmallFontAndKeepsTheVideoControlByte) {
  rig::Pc pc;
  pc::WriteBiosByte(pc::kBiosVideoControl, 0x60);
  pc::WriteCell({0xB800, 0}, kMarked);
  InitVideo(80, 50);
  EXPECT_EQ(VideoMode, 3);
  EXPECT_EQ(ScreenRows, 50);
  EXPECT_EQ(host::emu::PeekDisplay().rows, 50);
  EXPECT_EQ(pc.BiosByte(pc::kBiosVideoControl), 0x60);
  EXPECT_EQ(CellAt(0), kMarked);  // a font load is no mode set: the screen stays
  // The cursor hides below the 50 rows.
  EXPECT_EQ(pc::BiosReadCursor(0).row, 100);
  RestoreVideo();
  EXPECT_EQ(host::emu::PeekDisplay().rows, 25);
}

TEST(InitVideo, HidesTheCursorBelowTheScreenAndRemembersWhereItWas) {
  rig::Pc pc;
  pc::BiosSetVideoMode(2);
  pc::BiosSetCursorPosition(0, 5, 12);
  InitVideo(80, 25);
  pc::CursorState cursor = pc::BiosReadCursor(0);
  EXPECT_EQ(cursor.row, 50);
  EXPECT_EQ(cursor.column, 0);
  EXPECT_FALSE(host::emu::PeekDisplay().cursorVisible);
  EXPECT_EQ(SavedCursorCol, 12);
  EXPECT_EQ(SavedCursorRow, 5);

  CursorRestore();
  cursor = pc::BiosReadCursor(0);
  EXPECT_EQ(cursor.row, 5);
  EXPECT_EQ(cursor.column, 12);
  EXPECT_TRUE(host::emu::PeekDisplay().cursorVisible);

  WindowGotoXY(79, 24);
  cursor = pc::BiosReadCursor(0);
  EXPECT_EQ(cursor.row, 24);
  EXPECT_EQ(cursor.column, 79);
  RestoreVideo();
}

TEST(InitVideo, TakesOverCtrlBreakAndGivesEverythingBackAsFound) {
  for (uint8_t breakCheck : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(int(breakCheck));
    rig::Pc pc;
    pc::FarAddress ctrlC = pc.Vector(pc::kIntCtrlC);
    pc::FarAddress ctrlBreak = pc.Vector(pc::kIntCtrlBreak);
    dos::SetCtrlBreakCheck(breakCheck);

    InitVideo(80, 25);
    EXPECT_EQ(dos::GetCtrlBreakCheck(), 0);
    EXPECT_EQ(pc.Vector(pc::kIntCtrlC), pc::HandlerAddress(NullBreakHandler));
    EXPECT_EQ(pc.Vector(pc::kIntCtrlBreak), pc::HandlerAddress(NullBreakHandler));
    // Ctrl+Break reaches the null handler and nothing else happens.
    pc.Type("Ctrl+Break");
    pc.Run(host::emu::CyclesForMilliseconds(100));
    EXPECT_EQ(pc.BiosByte(pc::kBiosBreakFlag) & 0x80, 0x80);

    TimerInstall(0xFFFF);
    RestoreVideo();
    EXPECT_EQ(pc.Vector(pc::kIntCtrlC), ctrlC);
    EXPECT_EQ(pc.Vector(pc::kIntCtrlBreak), ctrlBreak);
    EXPECT_EQ(dos::GetCtrlBreakCheck(), breakCheck);
    // The timer hook still installed at the end goes too.
    EXPECT_EQ(TimerInstalled, 0);
    EXPECT_EQ(pc.Vector(pc::kIntTimer), host::emu::kBiosTimerHandler);
    EXPECT_EQ(pc.TimerDivisor(0), 65536u);
  }
}

TEST(InitVideoMode, SetsTheGivenModeAndSizeAndRestoresTheModeFound) {
  rig::Pc pc;
  pc::BiosSetVideoMode(2);
  pc::WriteCell({0xB800, 0}, kMarked);
  InitVideoMode(3, 80, 43);
  EXPECT_EQ(host::emu::PeekDisplay().mode, 3);
  EXPECT_EQ(CellAt(0), kBlank);
  EXPECT_EQ(ScreenRows, 43);
  EXPECT_EQ(ScreenCols, 80);
  EXPECT_EQ(VideoMode, 2);
  EXPECT_EQ(pc::BiosReadCursor(0).row, 86);
  EXPECT_EQ(pc.Vector(pc::kIntCtrlC), pc::HandlerAddress(NullBreakHandler));
  RestoreVideo();
  EXPECT_EQ(host::emu::PeekDisplay().mode, 2);
}

TEST(CursorShape, ScanLinesOfTheThreeShapesInEachMode) {
  struct ShapeCase {
    bool monochrome;
    uint8_t startMode;
    uint16_t shapes[4];  // after CursorShape 0, 1, 2, then 3 (ignored)
  };
  const ShapeCase cases[] = {
      {false, 3, {0x0607, 0x0407, 0x0107, 0x0107}},
      {false, 2, {0x090A, 0x060A, 0x010A, 0x010A}},
      {true, 7, {0x090A, 0x060A, 0x010A, 0x010A}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(int(c.startMode));
    rig::Pc pc;
    if (c.monochrome) host::emu::SetMonochrome(true);
    if (!c.monochrome) pc::BiosSetVideoMode(c.startMode);
    InitVideo(80, 25);
    for (int16_t shape = 0; shape < 4; ++shape) {
      CursorShape(shape);
      EXPECT_EQ(pc::BiosReadCursor(0).shape, c.shapes[shape]) << shape;
    }
    RestoreVideo();
  }
}

}  // namespace
