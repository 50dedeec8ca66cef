// Video set-up: the text mode, the screen's size and address, the hardware cursor, and the
// null Ctrl-C and Ctrl-Break handler installed while the program's screen is open.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// Console state, filled by InitVideo and read by the window engine for every cell.
// 2, 7 or 3 (3 also for any other mode found at start).
extern uint16_t VideoMode;
extern uint8_t ScreenCols;
extern uint8_t ScreenRows;
// The address of the screen's first cell.
extern pc::FarAddress VideoBuffer;
// The cell height in pixels, for the mouse layer's row conversion.
extern uint16_t CellHeight;
// Where CursorHide found the hardware cursor.
extern uint16_t SavedCursorCol;
extern uint16_t SavedCursorRow;
// 1 while NullBreakHandler is the handler of interrupts 23h and 1Bh (from InitVideo to
// RestoreVideo).
extern int16_t BreakHandlerInstalled;

void InitVideo(int16_t cols, int16_t rows);
void InitVideoMode(int16_t mode, int16_t cols, int16_t rows);
void RestoreVideo();
void WindowGotoXY(int16_t col, int16_t row);
void CursorHide();
void CursorRestore();
// CursorShape's shapes.
inline constexpr int16_t kCursorUnderline = 0;
inline constexpr int16_t kCursorHalfBlock = 1;
inline constexpr int16_t kCursorFullBlock = 2;
void CursorShape(int16_t shape);
// Sets VideoBuffer: the hardware buffer of VideoMode, or the one a multitasker names instead.
void ProbeMultitasker();
// The handler of interrupts 23h and 1Bh: does nothing.
void NullBreakHandler();

// For an end of the program while its screen may be open (a fatal error): runs the closer
// that the screen's owner registered (the application screen's), or else RestoreVideo when
// the video set-up is still in force, so that every vector the program took is put back and
// the mode set again before a message is written.  Does nothing when nothing is open.
void ScreenEmergencyClose();
// The routine ScreenEmergencyClose runs; null for none.
void SetEmergencyCloser(void (*closer)());
