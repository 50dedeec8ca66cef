// Video set-up: the text mode, the screen's size and address, the hardware cursor, and the null
// Ctrl-C and Ctrl-Break handler installed while the program's screen is open.
#include "console/video.h"

#include "console/timer.h"
#include "platform/dos.h"
#include "platform/video.h"

uint16_t VideoMode = 3;
uint8_t ScreenCols = 80;
uint8_t ScreenRows = 25;
pc::FarAddress VideoBuffer = {pc::kColourTextSegment, 0};
uint16_t CellHeight = 8;
uint16_t SavedCursorCol = 0;
uint16_t SavedCursorRow = 0;
int16_t BreakHandlerInstalled = 0;
uint16_t VideoSetups = 0;

namespace {

// The handlers of interrupts 23h and 1Bh found at start, kept while NullBreakHandler is on
// both.
pc::FarAddress savedCtrlC = {0, 0};
pc::FarAddress savedCtrlBreak = {0, 0};
// What ScreenEmergencyClose runs: the closer of the screen now open, if it registered one.
void (*emergencyCloser)() = nullptr;
// DOS's Ctrl-Break checking as the program found it.  The program turns it off while its
// screen is open; the user's BREAK setting is theirs, so it goes back as it was at the end.
uint8_t savedBreakCheck = 0;

// Font information's answer for the rows on screen: 25, 43 and 50 are the text heights of the
// adapters, anything else (an adapter without the service answers what DL held) counts as 25.
uint8_t RowsFromBios() {
  uint8_t rows = uint8_t(pc::BiosFontInfoLastRow(0, 0) + 1);
  return rows == 25 || rows == 43 || rows == 50 ? rows : 25;
}

// The steps common to both set-ups after the mode and the screen size: the cell height, the
// video buffer, the hidden cursor, Ctrl-Break checking off and the null handler on 23h and
// 1Bh.
void FinishVideoSetup() {
  CellHeight = 8;
  ProbeMultitasker();
  CursorHide();
  if (BreakHandlerInstalled == 0) savedBreakCheck = dos::GetCtrlBreakCheck();
  dos::SetCtrlBreakCheck(0);
  if (BreakHandlerInstalled == 0) {
    savedCtrlC = pc::GetVector(pc::kIntCtrlC);
    savedCtrlBreak = pc::GetVector(pc::kIntCtrlBreak);
    pc::SetVector(pc::kIntCtrlC, pc::HandlerAddress(NullBreakHandler));
    pc::SetVector(pc::kIntCtrlBreak, pc::HandlerAddress(NullBreakHandler));
    BreakHandlerInstalled = 1;
  }
}

// 2 and 7 are kept, every other mode found (graphics, 40 columns) becomes 3.
uint16_t NormalisedMode() {
  uint8_t mode = pc::BiosGetVideoMode().mode;
  return mode == pc::kMode80x25Grey || mode == pc::kModeMono ? mode : pc::kMode80x25Colour;
}

}  // namespace

// The hardware buffer, or the one a multitasker hands out in its place.  The DESQview check:
// 2B01h with the words "DE" and "SQ", a date plain DOS refuses with FFh.
void ProbeMultitasker() {
  pc::FarAddress hardware = {
      VideoMode == pc::kModeMono ? pc::kMonoTextSegment : pc::kColourTextSegment, 0};
  bool present = dos::DesqviewCheck() != 0xFF;
  VideoBuffer = present ? pc::BiosShadowVideoBuffer(hardware) : hardware;
}

void InitVideo(int16_t cols, int16_t rows) {
  ++VideoSetups;
  VideoMode = NormalisedMode();
  if (VideoMode == pc::kMode80x25Colour) {
    if (rows > 25) {
      // Bit 0 of the video-control byte keeps the BIOS from rescaling the cursor during the load.
      uint16_t control = pc::ReadBiosWord(pc::kBiosVideoControl);
      pc::WriteBiosWord(pc::kBiosVideoControl, uint16_t(control | 1));
      pc::BiosLoadRom8x8Font(0);
      pc::WriteBiosWord(pc::kBiosVideoControl, control);
    } else {
      pc::BiosSetVideoMode(pc::kMode80x25Colour);
    }
  }
  ScreenCols = uint8_t(cols);
  ScreenRows = RowsFromBios();
  FinishVideoSetup();
}

void InitVideoMode(int16_t mode, int16_t cols, int16_t rows) {
  ++VideoSetups;
  VideoMode = NormalisedMode();
  pc::BiosSetVideoMode(uint8_t(mode));
  ScreenCols = uint8_t(cols);
  ScreenRows = uint8_t(rows);
  FinishVideoSetup();
}

void RestoreVideo() {
  ++VideoSetups;
  pc::BiosSetVideoMode(uint8_t(VideoMode));
  if (BreakHandlerInstalled != 0) {
    pc::SetVector(pc::kIntCtrlC, savedCtrlC);
    pc::SetVector(pc::kIntCtrlBreak, savedCtrlBreak);
    BreakHandlerInstalled = 0;
    dos::SetCtrlBreakCheck(savedBreakCheck);
  }
  if (TimerInstalled != 0) TimerRemove();
}

void WindowGotoXY(int16_t col, int16_t row) {
  pc::BiosSetCursorPosition(0, uint8_t(row), uint8_t(col));
}

void CursorHide() {
  pc::CursorState cursor = pc::BiosReadCursor(0);
  SavedCursorCol = cursor.column;
  SavedCursorRow = cursor.row;
  WindowGotoXY(0, int16_t(2 * ScreenRows));
}

void CursorRestore() {
  WindowGotoXY(int16_t(SavedCursorCol), int16_t(SavedCursorRow));
}

void CursorShape(int16_t shape) {
  // First scan lines for shapes 0, 1, 2 (underline, half block, full block) of the 8-line
  // colour cell and the 11-line cell of modes 2 and 7.
  static constexpr uint8_t kColourFirst[3] = {6, 4, 1};
  static constexpr uint8_t kMonoFirst[3] = {9, 6, 1};
  if (shape < 0 || shape > 2) return;
  if (VideoMode == pc::kMode80x25Colour) {
    pc::BiosSetCursorShape(kColourFirst[shape], 7);
  } else {
    pc::BiosSetCursorShape(kMonoFirst[shape], 10);
  }
}

void NullBreakHandler() {}

void SetEmergencyCloser(void (*closer)()) {
  emergencyCloser = closer;
}

void ScreenEmergencyClose() {
  if (emergencyCloser != nullptr) {
    void (*closer)() = emergencyCloser;
    emergencyCloser = nullptr;  // once, even if the closer itself ends the program
    closer();
  }
  if (BreakHandlerInstalled != 0) RestoreVideo();
}
