// The application screen: the desktop window with the timer hook, the keyboard filter that
// neutralises Ctrl-C and the critical-error handler that answers fail.
#include "console/appscreen.h"

#include "console/timer.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/video.h"

int16_t StatusLineMode = 0;
TextWindow ApplicationScreen;
int16_t CtrlCFilterInstalled = 0;
int16_t CriticalErrorInstalled = 0;
int16_t AppScreenOpen = 0;

namespace {

// The handlers of interrupts 09h and 24h found when the program's own were installed.
pc::FarAddress savedKeyboard = {0, 0};
pc::FarAddress savedCriticalError = {0, 0};

constexpr CellAttr kDesktop = 0x79;  // light blue on light grey
constexpr CellAttr kTitle = 0x70;    // black on light grey
constexpr uint8_t kLightShade = 0xB0;

}  // namespace

void OpenAppScreen(const char* title) {
  InitVideo(80, 25);
  TimerInstall(0xFFFF);
  WindowInit(0, 0, 79, 24, 0, kWithSaveUnder, &ApplicationScreen);
  ApplicationScreen.colour = kDesktop;
  ApplicationScreen.frameColour = kDesktop;
  WindowShow(&ApplicationScreen);
  // 23 rows of 80: the advance wraps at the right edge and ends at column 0 of row 24.
  ApplicationScreen.cursorCol = 0;
  ApplicationScreen.cursorRow = 1;
  WindowRepeatChar(1840, kLightShade, &ApplicationScreen);
  ApplicationScreen.colour = kTitle;
  WindowPrintAt(kCentred, 0, title, &ApplicationScreen);
  ApplicationScreen.colour = kDesktop;
  HookCriticalError(kCriticalErrorInstall);
  HookCtrlCFilter(kCtrlCFilterInstall);
  AppScreenOpen = 1;
  SetEmergencyCloser(AppScreenEmergencyClose);
}

void CloseAppScreen() {
  AppScreenOpen = 0;
  SetEmergencyCloser(nullptr);
  HookCtrlCFilter(kCtrlCFilterRestore);
  HookCriticalError(kCriticalErrorRestore);
  WindowClose(&ApplicationScreen);
  TimerRemove();
  RestoreVideo();
}

// Each hook is installed once and put back once: a second install would keep the program's
// own handler as the one to put back, and the vector would point into the program after it
// ended.
void HookCtrlCFilter(int16_t restore) {
  if (restore == kCtrlCFilterInstall) {
    if (CtrlCFilterInstalled != 0) return;
    savedKeyboard = pc::GetVector(pc::kIntKeyboard);
    pc::SetVector(pc::kIntKeyboard, pc::HandlerAddress(CtrlCFilter));
    CtrlCFilterInstalled = 1;
  } else {
    if (CtrlCFilterInstalled == 0) return;
    pc::SetVector(pc::kIntKeyboard, savedKeyboard);
    CtrlCFilterInstalled = 0;
  }
}

void HookCriticalError(int16_t install) {
  if (install != kCriticalErrorRestore) {
    if (CriticalErrorInstalled != 0) return;
    savedCriticalError = pc::GetVector(pc::kIntCriticalError);
    pc::SetVector(pc::kIntCriticalError, pc::HandlerAddress(CriticalErrorHandler));
    CriticalErrorInstalled = 1;
  } else {
    if (CriticalErrorInstalled == 0) return;
    pc::SetVector(pc::kIntCriticalError, savedCriticalError);
    CriticalErrorInstalled = 0;
  }
}

void CtrlCFilter() {
  // The BIOS reads the key and stores it first.
  pc::CallAsInterrupt(savedKeyboard);
  uint16_t head = pc::ReadBiosWord(pc::kBiosKeyHead);
  uint16_t tail = pc::ReadBiosWord(pc::kBiosKeyTail);
  // Only the oldest key is looked at; its entry stays, as a key of value 0.
  if (head != tail && pc::ReadBiosWord(head) == pc::kKeyCtrlC) pc::WriteBiosWord(head, 0);
}

void CriticalErrorHandler(pc::Registers* registers) {
  registers->ax = pc::Word(pc::High(registers->ax), dos::kFail);
}

void OpenStatusScreen() {
  StatusLineMode = 1;
  uint8_t mode = pc::BiosGetVideoMode().mode;
  if (mode == pc::kModeMono) {
    VideoBuffer = {pc::kMonoTextSegment, 0};
    VideoMode = pc::kModeMono;
  } else {
    VideoBuffer = {pc::kColourTextSegment, 0};
    VideoMode = mode;
  }
  ScreenCols = 80;
  ScreenRows = 25;
  TimerInstall(0xFFFF);
  WindowInit(0, 24, 79, 24, 0, kWithSaveUnder, &ApplicationScreen);
  ApplicationScreen.colour = kDesktop;
  ApplicationScreen.frameColour = kDesktop;
  WindowShow(&ApplicationScreen);
  HookCriticalError(kCriticalErrorInstall);
  HookCtrlCFilter(kCtrlCFilterInstall);
  SetEmergencyCloser(AppScreenEmergencyClose);
}

void CloseStatusScreen() {
  StatusLineMode = 0;
  SetEmergencyCloser(nullptr);
  HookCtrlCFilter(kCtrlCFilterRestore);
  HookCriticalError(kCriticalErrorRestore);
  WindowClose(&ApplicationScreen);
  TimerRemove();
}

void AppScreenEmergencyClose() {
  if (AppScreenOpen != 0) {
    CloseAppScreen();
  } else if (StatusLineMode != 0) {
    CloseStatusScreen();
  }
}
