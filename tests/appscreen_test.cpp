// The application screen: the desktop's cells, the vectors taken and given back in their order,
// the Ctrl-C keyboard filter, the critical-error handler's answer, and the one-row status
// screen.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/appscreen.h"
#include "console/timer.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/host/machine/emulator.h"
#include "platform/video.h"
#include "tests/golden.h"
#include "tests/rig.h"
#include "tests/support.h"

namespace {

using testsupport::ScratchDir;

// One screen row: its characters (code page 437) and its attributes, 80 each.
struct Row {
  std::string chars;
  std::string attrs;
};

// A cell is two bytes, the character and then its attribute: on 80 columns, row 24 column 5 has
// its character at byte 3850 and its attribute at 3851.
Row ScreenRow(int row) {
  host::emu::Display d = host::emu::PeekDisplay();
  Row r;
  for (int col = 0; col < d.columns; ++col) {
    r.chars += char(d.cells[2 * (row * d.columns + col)]);
    r.attrs += char(d.cells[2 * (row * d.columns + col) + 1]);
  }
  return r;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (char c : bytes) {
    // The cast keeps a char above 7Fh from being sign-extended, which would print eight digits and
    // be cut to FF.
    snprintf(two, sizeof two, "%02X", uint8_t(c));
    out += two;
  }
  return out;
}

class AppScreen : public ::testing::Test {
 protected:
  // Each test gets a fixture object of its own, and with it a new machine.
  rig::Pc pc;
};

// --- The desktop -------------------------------------------------------------------------------

TEST_F(AppScreen, DesktopWithItsTitleCentred) {
  struct TitleCase {
    std::string title;
    const char* golden;
  };
  // The lengths probe the centring: 72 characters leave 8 blanks, 4 on each side, while 80 leave
  // none.
  const TitleCase cases[] = {
      {" Kestrum 1.0 ", "desktop"},
      {std::string(72, 'T'), "desktop_title72"},  // from column 4
      {"", "desktop_untitled"},                   // row 0 all blanks in 79h
      {std::string(80, 'y'), "desktop_title80"},  // the whole row, nothing wraps into row 1
  };
  for (const TitleCase& c : cases) {
    SCOPED_TRACE(c.golden);
    OpenAppScreen(c.title.c_str());
    EXPECT_EQ(VideoMode, 3);
    golden::ExpectScreen(c.golden);
    EXPECT_EQ(ApplicationScreen.colour, 0x79);  // the status row's texts are written in it
    EXPECT_EQ(StatusLineMode, 0);
    CloseAppScreen();
  }
}

TEST_F(AppScreen, MonochromeKeepsTheScreenItFoundAndMapsTheColours) {
  host::emu::SetMonochrome(true);
  pc::WriteCell({0xB000, 0}, 0x0741);  // 'A' left by the shell
  OpenAppScreen(" Kestrum 1.0 ");
  EXPECT_EQ(VideoMode, 7);
  EXPECT_EQ(VideoBuffer, (pc::FarAddress{0xB000, 0}));
  golden::ExpectScreen("desktop_mono");  // 79h shows as 78h, 70h as 70h
  // The desktop saved what it covered, and its close shows it again before the mode set.
  EXPECT_EQ(ApplicationScreen.saveBuffer[0], 'A');
  CloseAppScreen();
  EXPECT_EQ(host::emu::PeekDisplay().mode, 7);
  EXPECT_FALSE(host::emu::DisplayTaken());
}

// --- Vectors -----------------------------------------------------------------------------------

std::vector<host::emu::VectorChange> ChangesSince(size_t from) {
  // The change log only grows here, so a caller notes its length before a step and passes that as
  // from to get the step's changes alone.
  std::vector<host::emu::VectorChange> changes;
  for (size_t i = from; i < host::emu::VectorChangeCount(); ++i) {
    changes.push_back(host::emu::VectorChangeAt(i));
  }
  return changes;
}

// Turns the changes into one string such as "08h=0070:1234 ", so that a single comparison covers
// numbers, handlers and order, and a failure prints both lists readably.
std::string Describe(const std::vector<host::emu::VectorChange>& changes) {
  std::string out;
  char text[32];
  for (const host::emu::VectorChange& c : changes) {
    snprintf(text, sizeof text, "%02Xh=%04X:%04X ", c.number, c.handler.segment, c.handler.offset);
    out += text;
  }
  return out;
}

TEST_F(AppScreen, VectorsTakenAndGivenBackInTheirOrder) {
  std::vector<host::emu::VectorChange> found;
  // Recorded before the screen opens, and listed in the order the close has to restore them. That
  // is not the plain reverse of the taking: 09h, 24h and 08h are reversed, but 23h still comes
  // before 1Bh.
  for (int n : {0x09, 0x24, 0x08, 0x23, 0x1B}) found.push_back({uint8_t(n), pc.Vector(uint8_t(n))});
  // Starts from 1, so that both the 0 while the screen is open and the return to 1 after it can be
  // seen.
  dos::SetCtrlBreakCheck(1);

  size_t start = host::emu::VectorChangeCount();
  OpenAppScreen(" Kestrum ");
  EXPECT_EQ(Describe(ChangesSince(start)),
            Describe({{0x23, pc::HandlerAddress(NullBreakHandler)},
                      {0x1B, pc::HandlerAddress(NullBreakHandler)},
                      {0x08, pc::HandlerAddress(TimerTick)},
                      {0x24, pc::HandlerAddress(CriticalErrorHandler)},
                      {0x09, pc::HandlerAddress(CtrlCFilter)}}));
  EXPECT_EQ(dos::GetCtrlBreakCheck(), 0);

  start = host::emu::VectorChangeCount();
  CloseAppScreen();
  EXPECT_EQ(Describe(ChangesSince(start)), Describe(found));
  EXPECT_EQ(dos::GetCtrlBreakCheck(), 1);
  EXPECT_EQ(TimerInstalled, 0);
  EXPECT_EQ(host::emu::PeekDisplay().mode, 3);
  EXPECT_EQ(ScreenRow(0).chars, std::string(80, ' '));
  EXPECT_FALSE(host::emu::DisplayTaken());
}

TEST_F(AppScreen, EachHookIsInstalledOnceAndPutBackOnce) {
  pc::FarAddress keyboard = pc.Vector(0x09);
  pc::FarAddress critical = pc.Vector(0x24);
  // The two hooks take opposite arguments: HookCtrlCFilter installs on 0 and removes on 1, while
  // HookCriticalError installs on any nonzero value and removes on 0. A second install must not
  // save the hook's own handler as the one to restore, or the vectors checked below would stay
  // hooked.
  HookCtrlCFilter(0);
  HookCtrlCFilter(0);
  HookCriticalError(1);
  HookCriticalError(7);
  HookCtrlCFilter(1);
  HookCriticalError(0);
  EXPECT_EQ(pc.Vector(0x09), keyboard);
  EXPECT_EQ(pc.Vector(0x24), critical);
  // Putting back what was never taken changes nothing.
  size_t start = host::emu::VectorChangeCount();
  HookCtrlCFilter(1);
  HookCriticalError(0);
  EXPECT_EQ(host::emu::VectorChangeCount(), start);
}

// --- The Ctrl-C filter ---------------------------------------------------------------------------

uint16_t HeadWord(rig::Pc& pc) {
  // Two reads are needed: the head pointer holds an offset in the BIOS data area, and the word at
  // that offset is the key.
  return pc.BiosWord(pc.BiosWord(pc::kBiosKeyHead));
}

// A key word has the scan code in its high byte and the character in its low byte. Only the full
// word 2E03h is blanked, so sharing just the scan code or just the character with Ctrl+C is not
// enough. The entry is set to 0000h rather than removed, and the reader still gets one key.
TEST_F(AppScreen, CtrlCFilterBlanksCtrlCAtTheHeadOnly) {
  struct KeyCase {
    uint16_t word;
    uint16_t read;  // what the key reader then gets
  };
  const KeyCase cases[] = {
      {0x2E03, 0x0000},  // Ctrl+C
      {0x2E63, 0x2E63},  // c
      {0x2E43, 0x2E43},  // C
      {0x0003, 0x0003},  // character 3 with another scan code
      {0x2003, 0x2003}, {0x2E00, 0x2E00},
  };
  HookCtrlCFilter(0);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.word);
    pc.TypeWord(c.word);
    // The typed word reaches the buffer through the keyboard interrupt, which needs emulated time
    // to pass before the count is checked.
    pc.Run(host::emu::CyclesForMilliseconds(200));
    EXPECT_EQ(pc.KeysBuffered(), 1u);  // the entry stays in the buffer
    EXPECT_EQ(pc::BiosReadKey(), c.read);
  }
  HookCtrlCFilter(1);
}

TEST_F(AppScreen, CtrlCFilterLeavesAnEmptyBufferAlone) {
  HookCtrlCFilter(0);
  uint16_t head = pc.BiosWord(pc::kBiosKeyHead);
  ASSERT_EQ(head, pc.BiosWord(pc::kBiosKeyTail));
  pc::WriteBiosWord(head, 0x2E03);  // a stale word where the next key will go
  // The interrupt is called directly, with no key typed, so head still equals tail and the filter
  // has to see that the buffer is empty before it looks at the word.
  pc::CallAsInterrupt(pc.Vector(pc::kIntKeyboard));
  EXPECT_EQ(pc.BiosWord(head), 0x2E03);
  HookCtrlCFilter(1);
}

// The filter runs on key events and looks at the head alone. While "a" is in front, Ctrl+C passes
// unseen; once "a" is read it moves to the head, and the event of "b" is what blanks it.
TEST_F(AppScreen, CtrlCBehindAnotherKeyIsCaughtAtTheNextKeyEvent) {
  HookCtrlCFilter(0);
  pc.Type("a");
  pc.Type("Ctrl+C", 50);
  pc.Run(host::emu::CyclesForMilliseconds(500));
  EXPECT_EQ(pc.KeysBuffered(), 2u);
  EXPECT_EQ(pc::BiosReadKey(), 0x1E61);
  EXPECT_EQ(HeadWord(pc), 0x2E03);  // at the head now, but no key event since
  pc.Type("b");
  pc.Run(host::emu::CyclesForMilliseconds(500));
  EXPECT_EQ(pc::BiosReadKey(), 0x0000);
  EXPECT_EQ(pc::BiosReadKey(), 0x3062);
  HookCtrlCFilter(1);
}

// --- The critical-error handler ------------------------------------------------------------------

TEST_F(AppScreen, CriticalErrorHandlerAnswersFailWhateverTheError) {
  const uint16_t cases[][2] = {
      {0x1A00, 0x0000}, {0x1A02, 0x000B}, {0x3902, 0x000A}, {0x0019, 0x000C}, {0x80FF, 0x0002}};
  for (const auto& c : cases) {
    // The other registers hold distinct filler values, so that the comparison of the whole
    // structure shows any the handler altered.
    pc::Registers r = {c[0], 0x1111, 0x2222, 0x3333, 0x4444, c[1], 0x5555, 0x6666, 0x7777, 0x0202};
    pc::Registers expected = r;
    // The answer 3 in AL tells DOS to fail the call. AH has to survive: 1A02h becomes 1A03h, and
    // 80FFh becomes 8003h.
    expected.ax = uint16_t((c[0] & 0xFF00) | 3);
    CriticalErrorHandler(&r);
    EXPECT_EQ(memcmp(&r, &expected, sizeof r), 0) << std::hex << c[0] << " " << c[1];
  }
}

// The injected failure and the open screen stay in a child process. Its standard output and error
// go to files that must end up empty, so the outcome travels through a third file, the report.
TEST_F(AppScreen, FailingDiskWhileTheScreenIsOpenFailsTheCallSilently) {
  ScratchDir dir;
  std::string file = dir.WriteFile("PAC.COM", std::string(64, 'x'));
  std::string reportPath = dir.Path("report");
  std::string outPath = dir.Path("stdout");
  std::string errPath = dir.Path("stderr");
  struct DiskCase {
    int error;
    bool write;
    const char* report;
  };
  const DiskCase cases[] = {
      {EIO, false, "result=-1 error=Input/output error screen=same\n"},
      {ENOMEDIUM, false, "result=-1 error=No medium found screen=same\n"},
      {EROFS, true, "result=-1 error=Read-only file system screen=same\n"},
      {EIO, true, "result=-1 error=Input/output error screen=same\n"},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.report);
    // The child compares all 4000 bytes of the screen, 80 by 25 cells of two bytes, from before
    // and after the failing call. The failure is set up after dos::Open and for that descriptor,
    // so opening the file still succeeds.
    EXPECT_EXIT(
        {
          dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
          dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
          int report = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          OpenAppScreen(" Kestrum ");
          host::emu::Display d = host::emu::PeekDisplay();
          std::string before(reinterpret_cast<const char*>(d.cells), 4000);
          int fd = dos::Open(file.c_str(), c.write ? dos::kReadWrite : dos::kRead);
          testsupport::FailSystemCall(c.write ? SYS_write : SYS_read, 0, uint32_t(fd), false,
                                      c.error);
          char buffer[16] = {};
          int result = c.write ? dos::Write(fd, buffer, sizeof buffer)
                               : dos::Read(fd, buffer, sizeof buffer);
          d = host::emu::PeekDisplay();
          bool same = before == std::string(reinterpret_cast<const char*>(d.cells), 4000);
          char line[128];
          int n = snprintf(line, sizeof line, "result=%d error=%s screen=%s\n", result,
                           dos::ErrorText(dos::LastError()), same ? "same" : "changed");
          if (write(report, line, size_t(n)) != n) _exit(98);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(testsupport::ReadFile(reportPath), c.report);
    EXPECT_EQ(testsupport::ReadFile(outPath), "");
    EXPECT_EQ(testsupport::ReadFile(errPath), "");
  }
}

// --- The one-row status screen -------------------------------------------------------------------

TEST_F(AppScreen, StatusScreenTakesTheLastRowOnlyAndKeepsTheMode) {
  // Mode 2 differs from the 3 that the desktop runs in, so a mode set by the status screen would
  // show.
  pc::BiosSetVideoMode(2);
  pc::WriteCell({0xB800, 0}, 0x1E41);
  // Row 24, column 5 gets a 'B' that the status row must cover and later bring back; the 'A' in
  // row 0 must stay visible throughout.
  pc::WriteCell({0xB800, 2 * (24 * 80 + 5)}, 0x1E42);
  pc::FarAddress ctrlC = pc.Vector(0x23);
  std::vector<host::emu::VectorChange> found;
  // Here the restoring order is the exact reverse of the taking, 08h, 24h, 09h. The break vectors
  // are absent because the status screen leaves them alone, as the check of 23h confirms for that
  // one.
  for (int n : {0x09, 0x24, 0x08}) found.push_back({uint8_t(n), pc.Vector(uint8_t(n))});

  size_t start = host::emu::VectorChangeCount();
  OpenStatusScreen();
  EXPECT_EQ(Describe(ChangesSince(start)),
            Describe({{0x08, pc::HandlerAddress(TimerTick)},
                      {0x24, pc::HandlerAddress(CriticalErrorHandler)},
                      {0x09, pc::HandlerAddress(CtrlCFilter)}}));
  EXPECT_EQ(StatusLineMode, 1);
  EXPECT_EQ(VideoMode, 2);
  EXPECT_EQ(VideoBuffer, (pc::FarAddress{0xB800, 0}));
  EXPECT_EQ(pc.Vector(0x23), ctrlC);
  EXPECT_EQ(host::emu::PeekDisplay().mode, 2);
  EXPECT_EQ(ScreenRow(0).chars[0], 'A');
  EXPECT_EQ(ScreenRow(24).chars, std::string(80, ' '));
  // Mode 2 takes the monochrome mapping: 79h shows as 78h.
  EXPECT_EQ(Hex(ScreenRow(24).attrs), Hex(std::string(80, '\x78')));

  start = host::emu::VectorChangeCount();
  CloseStatusScreen();
  EXPECT_EQ(Describe(ChangesSince(start)), Describe(found));
  EXPECT_EQ(StatusLineMode, 0);
  EXPECT_EQ(TimerInstalled, 0);
  EXPECT_EQ(ScreenRow(24).chars[5], 'B');  // the row is back, and no mode set cleared it
  EXPECT_EQ(ScreenRow(0).chars[0], 'A');
}

}  // namespace
