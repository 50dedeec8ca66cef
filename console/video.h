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
// Counts the video set-ups (InitVideo, InitVideoMode) and RestoreVideo: each may set a mode,
// which clears the screen, or change its rows, so that the window engine knows the cells it
// put on the screen before one may be gone.
extern uint16_t VideoSetups;
// 1 while NullBreakHandler is the handler of interrupts 23h and 1Bh (from InitVideo to
// RestoreVideo).
extern int16_t BreakHandlerInstalled;

// Prepares the text screen for the window engine.  VideoMode becomes the mode found (2 or 7
// kept, any other mode 3); in mode 3 the BIOS sets the mode again (clearing the screen), or,
// for rows above 25, loads the ROM's 8 x 8 font; modes 2 and 7 keep the screen as it is.
// ScreenCols = cols, ScreenRows = the BIOS's rows (25, 43 or 50; anything else counts as 25),
// CellHeight 8, VideoBuffer set by ProbeMultitasker.  Then hides the hardware cursor
// (CursorHide), turns DOS's Ctrl-Break checking off and installs NullBreakHandler on
// interrupts 23h and 1Bh (once: a second call keeps the vectors first saved).
void InitVideo(int16_t cols, int16_t rows);
// InitVideo, but sets BIOS mode mode instead of the mode 3 and font steps, and takes
// ScreenCols and ScreenRows from cols and rows.
void InitVideoMode(int16_t mode, int16_t cols, int16_t rows);
// Sets VideoMode again (which clears the screen), puts back the vectors of interrupts 23h and
// 1Bh and DOS's Ctrl-Break checking as they were found (when InitVideo took them), and removes
// the timer hook if it is still installed.
void RestoreVideo();
// Puts the hardware cursor at screen column col, row row (page 0).
void WindowGotoXY(int16_t col, int16_t row);
// Remembers where the hardware cursor is (SavedCursorCol, SavedCursorRow) and moves it below
// the last row, out of sight.
void CursorHide();
// Puts the hardware cursor back where CursorHide found it.
void CursorRestore();
// CursorShape's shapes.
inline constexpr int16_t kCursorUnderline = 0;
inline constexpr int16_t kCursorHalfBlock = 1;
inline constexpr int16_t kCursorFullBlock = 2;
// Sets the hardware cursor's scan lines for shape: lines 6-7, 4-7 or 1-7 of the colour cell
// (mode 3), 9-10, 6-10 or 1-10 of the cell of modes 2 and 7.  Other values do nothing.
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
