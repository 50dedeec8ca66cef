// The mouse layer: the mouse driver (interrupt 33h) in character cells instead of pixels.
// Columns are 8 pixels wide and rows CellHeight pixels high (console/video.h).  Only
// MouseShow, MouseHide and MouseDone look at MousePresent; the others must be used only while
// it is set.
#pragma once

#include <cstdint>

// FFFFh after MouseInit found a driver, 0 otherwise (and at start).
extern uint16_t MousePresent;

// result[0] = the driver's status (FFFFh installed, 0 not), result[1] = its buttons.
void MouseReset(uint16_t result[2]);
// Resets the driver, records whether it is present and, when it is, limits the pointer to
// the screen (ScreenCols x ScreenRows).
void MouseInit();
// Resets the driver and clears MousePresent, when present.
void MouseDone();
// Shows or hides the driver's pointer; nothing without a driver.
void MouseShow();
void MouseHide();
// state[0] = button bits, state[2] = column, state[3] = row; state[1] is left as it was.
void MouseGetState(uint16_t state[4]);
// Puts the pointer on cell col, row.
void MouseMoveTo(uint16_t col, uint16_t row);
// For button (0 left, 1 right, 2 middle): info[0] = button bits, info[1] = presses (releases)
// since the last call, info[2] = column and info[3] = row of the last one.
void MousePressInfo(uint16_t button, uint16_t info[4]);
void MouseReleaseInfo(uint16_t button, uint16_t info[4]);
// Keeps the pointer within columns min to max, or rows min to max.
void MouseColumnRange(uint16_t min, uint16_t max);
void MouseRowRange(uint16_t min, uint16_t max);
// The text pointer: kind 0 a software pointer (a, b the screen and cursor masks, ANDed with
// and then XORed into the cell under it), 1 the hardware cursor (a, b its first and last scan
// lines).
void MouseTextCursor(uint16_t kind, uint16_t a, uint16_t b);
// out[0] = horizontal, out[1] = vertical motion count since the last call.
void MouseMotion(int16_t out[2]);
// The driver's light-pen emulation on and off.
void MouseLightPenOn();
void MouseLightPenOff();
// The mickeys per 8 pixels, horizontally and vertically.
void MouseRatio(uint16_t h, uint16_t v);
