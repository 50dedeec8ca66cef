// The mouse driver's functions of platform/mouse.h over interrupt 33h.  Without a driver the
// vector may be null (DOS before 6 leaves it so): the functions then do nothing and the reset
// answers "not installed".
#include "platform/mouse.h"

#include "platform/dos/machine.h"

namespace pc {

namespace {

bool DriverThere() {
  return dosm::PeekWord(0, kIntMouse * 4) != 0 || dosm::PeekWord(0, kIntMouse * 4 + 2) != 0;
}

Registers Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r = dosm::CallRegisters(ax, bx, cx, dx);
  if (DriverThere()) dosm::Interrupt(kIntMouse, &r);
  return r;
}

}  // namespace

uint16_t MouseDriverReset(uint16_t* buttons) {
  Registers r = Call(0x0000);
  // Without a driver AX comes back as it went in: 0, not installed.
  *buttons = r.ax == 0xFFFF ? r.bx : 0;
  return r.ax == 0xFFFF ? 0xFFFF : 0;
}

void MouseDriverShow() {
  Call(0x0001);
}

void MouseDriverHide() {
  Call(0x0002);
}

MousePosition MouseDriverState() {
  Registers r = Call(0x0003);
  return MousePosition{r.bx, r.cx, r.dx};
}

void MouseDriverMoveTo(uint16_t x, uint16_t y) {
  Call(0x0004, 0, x, y);
}

MouseButtonData MouseDriverPressData(uint16_t button) {
  if (!DriverThere()) return MouseButtonData{0, 0, 0, 0};
  Registers r = Call(0x0005, button);
  return MouseButtonData{r.ax, r.bx, r.cx, r.dx};
}

MouseButtonData MouseDriverReleaseData(uint16_t button) {
  if (!DriverThere()) return MouseButtonData{0, 0, 0, 0};
  Registers r = Call(0x0006, button);
  return MouseButtonData{r.ax, r.bx, r.cx, r.dx};
}

void MouseDriverHorizontalLimits(uint16_t min, uint16_t max) {
  Call(0x0007, 0, min, max);
}

void MouseDriverVerticalLimits(uint16_t min, uint16_t max) {
  Call(0x0008, 0, min, max);
}

void MouseDriverGraphicsPointer(int16_t hotX, int16_t hotY, FarAddress masks) {
  Registers r = {};
  r.ax = 0x0009;
  r.bx = uint16_t(hotX);
  r.cx = uint16_t(hotY);
  r.dx = masks.offset;
  r.es = masks.segment;
  r.ds = dosm::DataSegment();
  if (DriverThere()) dosm::Interrupt(kIntMouse, &r);
}

void MouseDriverTextPointer(uint16_t kind, uint16_t a, uint16_t b) {
  Call(0x000A, kind, a, b);
}

MouseMotionCount MouseDriverMotion() {
  if (!DriverThere()) return MouseMotionCount{0, 0};
  Registers r = Call(0x000B);
  return MouseMotionCount{int16_t(r.cx), int16_t(r.dx)};
}

// The driver calls an event routine with a far call, which the program's interrupt entries
// (they end with a return from interrupt) cannot take: on DOS no routine is installed, and any
// the driver had is removed.
void MouseDriverEventHandler(uint16_t, RegisterHandler) {
  Registers r = {};
  r.ax = 0x000C;
  r.ds = dosm::DataSegment();
  if (DriverThere()) dosm::Interrupt(kIntMouse, &r);
}

void MouseDriverLightPenOn() {
  Call(0x000D);
}

void MouseDriverLightPenOff() {
  Call(0x000E);
}

void MouseDriverRatio(uint16_t horizontal, uint16_t vertical) {
  Call(0x000F, 0, horizontal, vertical);
}

}  // namespace pc
