// The application screen: the desktop window (title row, patterned area, status row) with the
// timer hook, the keyboard filter that neutralises Ctrl-C and the critical-error handler that
// answers fail, all set up and taken down together.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "window/window.h"

// 0 while the full desktop is open (status row = row 24 of ApplicationScreen), 1 while the
// one-row status screen is (status row = its row 0).
extern int16_t StatusLineMode;
extern TextWindow ApplicationScreen;
// 1 while the handler is installed: CtrlCFilter on interrupt 09h, CriticalErrorHandler on 24h.
extern int16_t CtrlCFilterInstalled;
extern int16_t CriticalErrorInstalled;
// 1 from OpenAppScreen to CloseAppScreen.
extern int16_t AppScreenOpen;

// Opens the desktop: InitVideo(80, 25), the timer hook (divisor FFFFh: about the standard
// 18.2 ticks a second), ApplicationScreen as an unframed 80 x 25 window with save-under in
// light blue on light grey, rows 1-23 filled with the light shade (B0h), title centred on row
// 0 in black on light grey, then CriticalErrorHandler and CtrlCFilter installed.  Registers
// AppScreenEmergencyClose.
void OpenAppScreen(const char* title);
// Takes it all down in the reverse order: the two hooks, the desktop (the screen beneath it put
// back), the timer hook, RestoreVideo.
void CloseAppScreen();
// HookCtrlCFilter's and HookCriticalError's arguments, of opposite senses.
inline constexpr int16_t kCtrlCFilterInstall = 0;
inline constexpr int16_t kCtrlCFilterRestore = 1;  // any value but kCtrlCFilterInstall
inline constexpr int16_t kCriticalErrorRestore = 0;
inline constexpr int16_t kCriticalErrorInstall = 1;  // any value but kCriticalErrorRestore
// kCtrlCFilterInstall installs CtrlCFilter on interrupt 09h; any other value puts the old one
// back.  Each is done once: installing twice, or putting back what was not installed, does
// nothing.
void HookCtrlCFilter(int16_t restore);
// kCriticalErrorRestore puts the old handler of interrupt 24h back; any other value installs
// CriticalErrorHandler.  Each is done once, as HookCtrlCFilter.
void HookCriticalError(int16_t install);
// The handler of interrupt 09h: calls the handler it replaced (the BIOS stores the key), then
// turns a Ctrl+C at the head of the type-ahead buffer into a key of word 0, so that it reaches
// neither DOS nor the program as Ctrl+C.
void CtrlCFilter();
// The handler of interrupt 24h: answers "fail" (AL = 3), so that the failed DOS call returns an
// error to the program instead of asking the user.
void CriticalErrorHandler(pc::Registers* registers);
// Opens the one-row status screen instead of the desktop: the video buffer of the mode in
// force (no mode set, the screen kept), 80 x 25, the timer hook, ApplicationScreen as row 24
// with save-under, blank in light blue on light grey, and the two hooks.
void OpenStatusScreen();
// Takes it down: the hooks, the status row (the screen beneath it put back), the timer hook;
// the video mode is left alone.
void CloseStatusScreen();
// For an end of the program while its screen is open: closes the application screen or the
// status screen, whichever is open; does nothing when none is.  OpenAppScreen and
// OpenStatusScreen register it with SetEmergencyCloser (console/video.h).
void AppScreenEmergencyClose();
