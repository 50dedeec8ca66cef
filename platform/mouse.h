// The mouse driver as the program sees it: the functions 00h to 0Fh of interrupt 33h, as typed
// operations.  Positions are the driver's pixels of a virtual screen of 640 x 200 in the text
// modes (a cell is 8 x 8 pixels); buttons are bits: 0 left, 1 right, 2 middle.  The interface
// carries no host types, so a real-mode DOS implementation can stand behind it unchanged.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

inline constexpr uint8_t kIntMouse = 0x33;

inline constexpr uint16_t kMouseLeft = 0x01;
inline constexpr uint16_t kMouseRight = 0x02;
inline constexpr uint16_t kMouseMiddle = 0x04;

// 00h: resets the driver (pointer hidden, in the middle of the screen, limits the whole
// screen, counters cleared).  Answers AX: FFFFh when a driver is installed, 0 when not; BX the
// number of buttons.
uint16_t MouseDriverReset(uint16_t* buttons);
// 01h / 02h: show and hide the pointer (the driver counts: each hide needs a show to undo).
void MouseDriverShow();
void MouseDriverHide();
// 03h: button bits (BX), x (CX) and y (DX).
struct MousePosition {
  uint16_t buttons;
  uint16_t x;
  uint16_t y;
};
MousePosition MouseDriverState();
// 04h: moves the pointer (kept inside the limits).
void MouseDriverMoveTo(uint16_t x, uint16_t y);
// 05h / 06h for a button (BX: 0 left, 1 right, 2 middle): the button bits now (AX), the
// presses or releases counted since the last call for that button (BX; the count is cleared),
// and where the last one happened (CX, DX).
struct MouseButtonData {
  uint16_t buttons;
  uint16_t count;
  uint16_t x;
  uint16_t y;
};
MouseButtonData MouseDriverPressData(uint16_t button);
MouseButtonData MouseDriverReleaseData(uint16_t button);
// 07h / 08h: the horizontal and vertical limits (the driver swaps them when min > max).
void MouseDriverHorizontalLimits(uint16_t min, uint16_t max);
void MouseDriverVerticalLimits(uint16_t min, uint16_t max);
// 09h: the graphics pointer's hot spot and the address of its 64-byte mask (graphics modes
// only; a text-mode driver keeps it for later).
void MouseDriverGraphicsPointer(int16_t hotX, int16_t hotY, FarAddress masks);
// 0Ah: the text pointer: kind 0 software (a = screen mask, b = pointer mask: the cell under
// the pointer becomes (cell AND a) XOR b), 1 hardware (a, b the first and last scan line).
void MouseDriverTextPointer(uint16_t kind, uint16_t a, uint16_t b);
// 0Bh: the motion counters in mickeys since the last call (signed; cleared by the call).
struct MouseMotionCount {
  int16_t horizontal;
  int16_t vertical;
};
MouseMotionCount MouseDriverMotion();
// 0Ch: a routine of the program that the driver calls for the events in the mask (bit 0
// moved, 1 left pressed, 2 left released, 3 right pressed, 4 right released, 5 middle
// pressed, 6 middle released); mask 0 or a null routine removes it.  It receives AX the
// event bits, BX the buttons, CX x, DX y, SI and DI the last motion in mickeys.  (The DOS
// build installs none: the driver far-calls the routine, which the program's interrupt entries
// cannot take; it only removes the driver's routine.)
void MouseDriverEventHandler(uint16_t mask, RegisterHandler routine);
// 0Dh / 0Eh: light-pen emulation on and off.
void MouseDriverLightPenOn();
void MouseDriverLightPenOff();
// 0Fh: mickeys per 8 pixels, horizontally and vertically (8 and 16 after a reset).
void MouseDriverRatio(uint16_t horizontal, uint16_t vertical);

}  // namespace pc
