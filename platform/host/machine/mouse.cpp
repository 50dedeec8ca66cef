// The emulated PC's mouse driver (interrupt 33h): a pointer in pixels of the text screen's
// virtual 640 x (8 x rows) screen, fed by the reports of a mouse source, with the press and
// release counts, motion counters and text pointer masks of a DOS mouse driver.
#include "platform/mouse.h"
#include "platform/host/machine/machine.h"

namespace host::emu {

namespace {

constexpr int kButtons = 3;
constexpr uint16_t kDefaultScreenMask = 0x77FF;
constexpr uint16_t kDefaultPointerMask = 0x7700;

struct ButtonCount {
  uint16_t count;
  uint16_t x;
  uint16_t y;
};

struct Driver {
  bool attached = false;
  int16_t showLevel = -1;  // shown at 0
  uint16_t x = 0, y = 0;
  uint16_t buttons = 0;
  uint16_t minX = 0, maxX = 639, minY = 0, maxY = 199;
  ButtonCount presses[kButtons] = {};
  ButtonCount releases[kButtons] = {};
  // Pixels moved since the last motion read, kept in eighths of a mickey's pixel step.
  int32_t moveX = 0, moveY = 0;
  uint16_t ratioX = 8, ratioY = 16;
  uint16_t pointerKind = 0;
  uint16_t screenMask = kDefaultScreenMask, pointerMask = kDefaultPointerMask;
  bool lightPen = true;
  uint16_t eventMask = 0;
  pc::RegisterHandler eventRoutine = nullptr;
  uint64_t serial = 0;
};

Driver driver;

uint16_t ScreenHeight() {
  uint8_t rows = M().textRows;
  return uint16_t(rows * 8);
}

uint16_t Clamp(uint16_t v, uint16_t lo, uint16_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

void KeepInside() {
  driver.x = Clamp(driver.x, driver.minX, driver.maxX);
  driver.y = Clamp(driver.y, driver.minY, driver.maxY);
}

// The state function 00h leaves; the source stays as it is.
void ResetDriver() {
  bool attached = driver.attached;
  uint64_t serial = driver.serial + 1;
  driver = Driver{};
  driver.attached = attached;
  driver.maxY = uint16_t(ScreenHeight() - 1);
  driver.x = 320;
  driver.y = uint16_t(ScreenHeight() / 2);
  driver.serial = serial;
}

void Changed() {
  ++driver.serial;
}

}  // namespace

void ResetMouse() {
  driver = Driver{};
  ResetDriver();
  driver.attached = false;
}

void SetMouseSource(bool attached) {
  driver.attached = attached;
  Changed();
}

bool MouseSourceAttached() {
  return driver.attached;
}

void MouseAtPixel(uint16_t x, uint16_t y, uint8_t buttons) {
  Service();
  if (!driver.attached) return;
  uint16_t oldX = driver.x, oldY = driver.y;
  driver.x = x;
  driver.y = y;
  KeepInside();
  driver.moveX += int32_t(x) - int32_t(oldX);
  driver.moveY += int32_t(y) - int32_t(oldY);
  uint16_t events = (driver.x != oldX || driver.y != oldY) ? 0x01 : 0;
  for (int b = 0; b < kButtons; ++b) {
    uint16_t bit = uint16_t(1 << b);
    bool was = (driver.buttons & bit) != 0;
    bool now = (buttons & bit) != 0;
    if (now && !was) {
      driver.presses[b] = {uint16_t(driver.presses[b].count + 1), driver.x, driver.y};
      events |= uint16_t(0x02 << (2 * b));
    } else if (!now && was) {
      driver.releases[b] = {uint16_t(driver.releases[b].count + 1), driver.x, driver.y};
      events |= uint16_t(0x04 << (2 * b));
    }
  }
  driver.buttons = buttons & 0x07;
  Changed();
  if (driver.eventRoutine != nullptr && (events & driver.eventMask) != 0) {
    pc::Registers r = {};
    r.ax = uint16_t(events & driver.eventMask);
    r.bx = driver.buttons;
    r.cx = driver.x;
    r.dx = driver.y;
    r.si = uint16_t(int16_t(driver.moveX * driver.ratioX / 8));
    r.di = uint16_t(int16_t(driver.moveY * driver.ratioY / 8));
    driver.eventRoutine(&r);
  }
}

void MouseReported(uint16_t col, uint16_t row, uint8_t buttons) {
  MouseAtPixel(uint16_t(col * 8), uint16_t(row * 8), buttons);
}

MousePointer PeekMousePointer() {
  MousePointer p;
  p.shown = driver.attached && driver.showLevel >= 0;
  p.col = uint8_t(driver.x / 8);
  p.row = uint8_t(driver.y / 8);
  p.kind = driver.pointerKind;
  p.screenMask = driver.screenMask;
  p.pointerMask = driver.pointerMask;
  p.serial = driver.serial;
  return p;
}

}  // namespace host::emu

namespace pc {

using host::emu::driver;

uint16_t MouseDriverReset(uint16_t* buttons) {
  host::emu::Service();
  if (!driver.attached) {
    *buttons = 0;
    return 0;
  }
  host::emu::ResetDriver();
  *buttons = 3;
  return 0xFFFF;
}

void MouseDriverShow() {
  host::emu::Service();
  if (!driver.attached) return;
  if (driver.showLevel < 0) ++driver.showLevel;
  host::emu::Changed();
}

void MouseDriverHide() {
  host::emu::Service();
  if (!driver.attached) return;
  --driver.showLevel;
  host::emu::Changed();
}

MousePosition MouseDriverState() {
  host::emu::Service();
  if (!driver.attached) return MousePosition{0, 0, 0};
  return MousePosition{driver.buttons, driver.x, driver.y};
}

void MouseDriverMoveTo(uint16_t x, uint16_t y) {
  host::emu::Service();
  if (!driver.attached) return;
  driver.x = x;
  driver.y = y;
  host::emu::KeepInside();
  host::emu::Changed();
}

namespace {

MouseButtonData TakeCount(host::emu::ButtonCount* counts, uint16_t button) {
  host::emu::Service();
  if (!driver.attached) return MouseButtonData{0, 0, 0, 0};
  if (button >= host::emu::kButtons) return MouseButtonData{driver.buttons, 0, 0, 0};
  host::emu::ButtonCount c = counts[button];
  counts[button].count = 0;
  return MouseButtonData{driver.buttons, c.count, c.x, c.y};
}

void Limits(uint16_t min, uint16_t max, uint16_t* lo, uint16_t* hi) {
  if (min > max) {
    uint16_t t = min;
    min = max;
    max = t;
  }
  *lo = min;
  *hi = max;
  host::emu::KeepInside();
  host::emu::Changed();
}

}  // namespace

MouseButtonData MouseDriverPressData(uint16_t button) {
  return TakeCount(driver.presses, button);
}

MouseButtonData MouseDriverReleaseData(uint16_t button) {
  return TakeCount(driver.releases, button);
}

void MouseDriverHorizontalLimits(uint16_t min, uint16_t max) {
  host::emu::Service();
  if (driver.attached) Limits(min, max, &driver.minX, &driver.maxX);
}

void MouseDriverVerticalLimits(uint16_t min, uint16_t max) {
  host::emu::Service();
  if (driver.attached) Limits(min, max, &driver.minY, &driver.maxY);
}

void MouseDriverGraphicsPointer(int16_t, int16_t, FarAddress) {
  host::emu::Service();
}

void MouseDriverTextPointer(uint16_t kind, uint16_t a, uint16_t b) {
  host::emu::Service();
  if (!driver.attached) return;
  driver.pointerKind = kind == 0 ? 0 : 1;
  driver.screenMask = a;
  driver.pointerMask = b;
  host::emu::Changed();
}

MouseMotionCount MouseDriverMotion() {
  host::emu::Service();
  if (!driver.attached) return MouseMotionCount{0, 0};
  MouseMotionCount m = {int16_t(driver.moveX * driver.ratioX / 8),
                        int16_t(driver.moveY * driver.ratioY / 8)};
  driver.moveX = 0;
  driver.moveY = 0;
  return m;
}

void MouseDriverEventHandler(uint16_t mask, RegisterHandler routine) {
  host::emu::Service();
  if (!driver.attached) return;
  driver.eventMask = routine != nullptr ? mask : 0;
  driver.eventRoutine = mask != 0 ? routine : nullptr;
}

void MouseDriverLightPenOn() {
  host::emu::Service();
  driver.lightPen = true;
}

void MouseDriverLightPenOff() {
  host::emu::Service();
  driver.lightPen = false;
}

void MouseDriverRatio(uint16_t horizontal, uint16_t vertical) {
  host::emu::Service();
  if (!driver.attached || horizontal == 0 || vertical == 0) return;
  driver.ratioX = horizontal;
  driver.ratioY = vertical;
}

}  // namespace pc
