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

void OpenAppScreen(const char* title);
void CloseAppScreen();
// HookCtrlCFilter's and HookCriticalError's arguments, of opposite senses.
inline constexpr int16_t kCtrlCFilterInstall = 0;
inline constexpr int16_t kCtrlCFilterRestore = 1;  // any value but kCtrlCFilterInstall
inline constexpr int16_t kCriticalErrorRestore = 0;
inline constexpr int16_t kCriticalErrorInstall = 1;  // any value but kCriticalErrorRestore
// restore = 0 installs CtrlCFilter on interrupt 09h; any other value puts the old one back.
void HookCtrlCFilter(int16_t restore);
// install != 0 installs CriticalErrorHandler on interrupt 24h; 0 puts the old one back.
void HookCriticalError(int16_t install);
void CtrlCFilter();
void CriticalErrorHandler(pc::Registers* registers);
void OpenStatusScreen();
void CloseStatusScreen();
// For an end of the program while its screen is open: closes the application screen or the
// status screen, whichever is open; does nothing when none is.  OpenAppScreen and
// OpenStatusScreen register it with SetEmergencyCloser (console/video.h).
void AppScreenEmergencyClose();
