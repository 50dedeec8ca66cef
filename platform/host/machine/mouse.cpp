// The emulated PC's mouse driver (interrupt 33h): a pointer in pixels of the text screen's
// virtual 640 x (8 x rows) screen, fed by the reports of a mouse source, with the press and
// release counts, motion counters and text pointer masks of a DOS mouse M().mouse.
#include "platform/mouse.h"
#include "platform/host/machine/machine.h"

namespace host::emu {

namespace {


// Eight pixels a row: 25 rows make 200.
uint16_t ScreenHeight() {
  uint8_t rows = M().textRows;
  return uint16_t(rows * 8);
}

uint16_t Clamp(uint16_t v, uint16_t lo, uint16_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Must follow whatever changes the position or the limits, since readers of the position do not
// clamp it again.
void KeepInside() {
  M().mouse.x = Clamp(M().mouse.x, M().mouse.minX, M().mouse.maxX);
  M().mouse.y = Clamp(M().mouse.y, M().mouse.minY, M().mouse.maxY);
}

// The state function 00h leaves; the source stays as it is.
void ResetDriver() {
  bool attached = M().mouse.attached;
  // The serial is carried over and raised, not restarted at 0, so that whoever compares serials
  // notices the reset.
  uint64_t serial = M().mouse.serial + 1;
  M().mouse = MouseDriver{};
  M().mouse.attached = attached;
  // The default limit of 199 fits 25 rows only; with 50 rows this gives 399, and the pointer
  // starts at row pixel 200.
  M().mouse.maxY = uint16_t(ScreenHeight() - 1);
  M().mouse.x = 320;
  M().mouse.y = uint16_t(ScreenHeight() / 2);
  M().mouse.serial = serial;
}

void Changed() {
  ++M().mouse.serial;
}

}  // namespace

void ResetMouse() {
  M().mouse = MouseDriver{};
  ResetDriver();
  M().mouse.attached = false;
}

// Only the flag changes: position, counts, limits and show level survive a source that goes and
// comes back.
void SetMouseSource(bool attached) {
  M().mouse.attached = attached;
  Changed();
}

bool MouseSourceAttached() {
  return M().mouse.attached;
}

// Turns one report into driver state by comparing it with the previous one: position first, then
// button edges, then the program's event routine. A report that comes while no source is attached
// is dropped.
void MouseAtPixel(uint16_t x, uint16_t y, uint8_t buttons) {
  Service();
  if (!M().mouse.attached) return;
  uint16_t oldX = M().mouse.x, oldY = M().mouse.y;
  M().mouse.x = x;
  M().mouse.y = y;
  KeepInside();
  M().mouse.moveX += int32_t(x) - int32_t(oldX);
  M().mouse.moveY += int32_t(y) - int32_t(oldY);
  // Event bits: 01h is movement, then each button has a pair for press and release: 02h and 04h
  // for the left, 08h and 10h for the right, 20h and 40h for the middle.
  uint16_t events = (M().mouse.x != oldX || M().mouse.y != oldY) ? 0x01 : 0;
  for (int b = 0; b < kMouseButtons; ++b) {
    uint16_t bit = uint16_t(1 << b);
    bool was = (M().mouse.buttons & bit) != 0;
    bool now = (buttons & bit) != 0;
    if (now && !was) {
      // The position stored with the count is the one already held inside the limits.
      M().mouse.presses[b] = {uint16_t(M().mouse.presses[b].count + 1), M().mouse.x, M().mouse.y};
      events |= uint16_t(0x02 << (2 * b));
    } else if (!now && was) {
      M().mouse.releases[b] = {uint16_t(M().mouse.releases[b].count + 1), M().mouse.x, M().mouse.y};
      events |= uint16_t(0x04 << (2 * b));
    }
  }
  // Stored only after the loop, which needs the old buttons to find what changed.
  M().mouse.buttons = buttons & 0x07;
  Changed();
  // The routine runs inside the report, after the state is complete, and only when an event it
  // asked for occurred; ax carries just those events.
  if (M().mouse.eventRoutine != nullptr && (events & M().mouse.eventMask) != 0) {
    pc::Registers r = {};
    r.ax = uint16_t(events & M().mouse.eventMask);
    r.bx = M().mouse.buttons;
    r.cx = M().mouse.x;
    r.dx = M().mouse.y;
    // The motion is scaled but not cleared here, so it keeps adding up over successive events
    // until MouseDriverMotion reads it or the driver is reset.
    r.si = uint16_t(int16_t(M().mouse.moveX * M().mouse.ratioX / 8));
    r.di = uint16_t(int16_t(M().mouse.moveY * M().mouse.ratioY / 8));
    M().mouse.eventRoutine(&r);
  }
}

void MouseReported(uint16_t col, uint16_t row, uint8_t buttons) {
  MouseAtPixel(uint16_t(col * 8), uint16_t(row * 8), buttons);
}

MousePointer PeekMousePointer() {
  MousePointer p;
  p.shown = M().mouse.attached && M().mouse.showLevel >= 0;
  // Eight pixels to a cell: x 639 is column 79.
  p.col = uint8_t(M().mouse.x / 8);
  p.row = uint8_t(M().mouse.y / 8);
  p.kind = M().mouse.pointerKind;
  p.screenMask = M().mouse.screenMask;
  p.pointerMask = M().mouse.pointerMask;
  p.serial = M().mouse.serial;
  return p;
}

}  // namespace host::emu

namespace pc {

using host::emu::M;

// With a mouse, answers FFFFh and three buttons, and puts the driver back to its defaults, which
// hides the pointer and drops the event routine. Without one it answers 0 and changes no mouse
// state.
uint16_t MouseDriverReset(uint16_t* buttons) {
  host::emu::Service();
  if (!M().mouse.attached) {
    *buttons = 0;
    return 0;
  }
  host::emu::ResetDriver();
  *buttons = 3;
  return 0xFFFF;
}

// The level stops at 0, so extra shows are not saved up, while each hide takes one show to undo:
// after two hides from 0 (level -2), the pointer returns at the second show.
void MouseDriverShow() {
  host::emu::Service();
  if (!M().mouse.attached) return;
  if (M().mouse.showLevel < 0) ++M().mouse.showLevel;
  host::emu::Changed();
}

void MouseDriverHide() {
  host::emu::Service();
  if (!M().mouse.attached) return;
  --M().mouse.showLevel;
  host::emu::Changed();
}

MousePosition MouseDriverState() {
  host::emu::Service();
  if (!M().mouse.attached) return MousePosition{0, 0, 0};
  return MousePosition{M().mouse.buttons, M().mouse.x, M().mouse.y};
}

// A move by the program is neither counted as motion nor reported to the event routine.
void MouseDriverMoveTo(uint16_t x, uint16_t y) {
  host::emu::Service();
  if (!M().mouse.attached) return;
  M().mouse.x = x;
  M().mouse.y = y;
  host::emu::KeepInside();
  host::emu::Changed();
}

namespace {

// Reading clears the count but keeps the position, so a second read without a new press or release
// answers 0 with the same place. An unknown button gets the current button state and zeros.
MouseButtonData TakeCount(host::emu::MouseButtonCount* counts, uint16_t button) {
  host::emu::Service();
  if (!M().mouse.attached) return MouseButtonData{0, 0, 0, 0};
  if (button >= host::emu::kMouseButtons) return MouseButtonData{M().mouse.buttons, 0, 0, 0};
  host::emu::MouseButtonCount c = counts[button];
  counts[button].count = 0;
  return MouseButtonData{M().mouse.buttons, c.count, c.x, c.y};
}

void Limits(uint16_t min, uint16_t max, uint16_t* lo, uint16_t* hi) {
  // Clamp needs the lower bound first, so limits given as 500 and 100 are stored as 100 and 500.
  if (min > max) {
    uint16_t t = min;
    min = max;
    max = t;
  }
  *lo = min;
  *hi = max;
  // A pointer now outside the new limits is pulled in at once.
  host::emu::KeepInside();
  host::emu::Changed();
}

}  // namespace

MouseButtonData MouseDriverPressData(uint16_t button) {
  return TakeCount(M().mouse.presses, button);
}

MouseButtonData MouseDriverReleaseData(uint16_t button) {
  return TakeCount(M().mouse.releases, button);
}

void MouseDriverHorizontalLimits(uint16_t min, uint16_t max) {
  host::emu::Service();
  if (M().mouse.attached) Limits(min, max, &M().mouse.minX, &M().mouse.maxX);
}

void MouseDriverVerticalLimits(uint16_t min, uint16_t max) {
  host::emu::Service();
  if (M().mouse.attached) Limits(min, max, &M().mouse.minY, &M().mouse.maxY);
}

// Accepted without effect: no graphics pointer is kept.
void MouseDriverGraphicsPointer(int16_t, int16_t, FarAddress) {
  host::emu::Service();
}

void MouseDriverTextPointer(uint16_t kind, uint16_t a, uint16_t b) {
  host::emu::Service();
  if (!M().mouse.attached) return;
  // Any kind but 0 is stored as 1, the hardware pointer.
  M().mouse.pointerKind = kind == 0 ? 0 : 1;
  M().mouse.screenMask = a;
  M().mouse.pointerMask = b;
  host::emu::Changed();
}

MouseMotionCount MouseDriverMotion() {
  host::emu::Service();
  if (!M().mouse.attached) return MouseMotionCount{0, 0};
  // Pixels become mickeys at the ratio per 8 pixels: at the default ratios, 16 pixels across give
  // 16 and 16 pixels down give 32.
  MouseMotionCount m = {int16_t(M().mouse.moveX * M().mouse.ratioX / 8),
                        int16_t(M().mouse.moveY * M().mouse.ratioY / 8)};
  M().mouse.moveX = 0;
  M().mouse.moveY = 0;
  return m;
}

void MouseDriverEventHandler(uint16_t mask, RegisterHandler routine) {
  host::emu::Service();
  if (!M().mouse.attached) return;
  // A null routine or a zero mask clears both fields, so either one removes the handler.
  M().mouse.eventMask = routine != nullptr ? mask : 0;
  M().mouse.eventRoutine = mask != 0 ? routine : nullptr;
}

// Unlike most calls here, the light pen switches take effect without a mouse attached too.
void MouseDriverLightPenOn() {
  host::emu::Service();
  M().mouse.lightPen = true;
}

void MouseDriverLightPenOff() {
  host::emu::Service();
  M().mouse.lightPen = false;
}

// A zero in either ratio leaves both as they were. As motion is stored in pixels and scaled when
// read, a new ratio also applies to motion already gathered.
void MouseDriverRatio(uint16_t horizontal, uint16_t vertical) {
  host::emu::Service();
  if (!M().mouse.attached || horizontal == 0 || vertical == 0) return;
  M().mouse.ratioX = horizontal;
  M().mouse.ratioY = vertical;
}

}  // namespace pc
