// The mouse layer over the driver's typed operations.
#include "console/mouse.h"

#include "console/video.h"
#include "platform/mouse.h"

uint16_t MousePresent = 0;

namespace {

uint16_t ToColumn(uint16_t x) {
  return uint16_t(x / 8u);
}

uint16_t ToRow(uint16_t y) {
  // A CellHeight of 0 would divide by zero, so 8 stands in for it.
  uint16_t h = CellHeight != 0 ? CellHeight : 8;
  return uint16_t(y / h);
}

}  // namespace

void MouseReset(uint16_t result[2]) {
  uint16_t buttons = 0;
  result[0] = pc::MouseDriverReset(&buttons);
  result[1] = buttons;
}

void MouseInit() {
  uint16_t result[2];
  MouseReset(result);
  // Keeps the driver's status word itself, so tests elsewhere are for nonzero, not for 1.
  MousePresent = result[0];
  if (MousePresent != 0) {
    // The limits are computed once from the present ScreenCols, ScreenRows and CellHeight, so the
    // video set-up must come first, and a later change of rows does not move them.
    MouseColumnRange(0, uint16_t(ScreenCols - 1));
    MouseRowRange(0, uint16_t(ScreenRows - 1));
  }
}

void MouseDone() {
  if (MousePresent == 0) return;
  uint16_t result[2];
  MouseReset(result);
  MousePresent = 0;
}

void MouseShow() {
  if (MousePresent != 0) pc::MouseDriverShow();
}

void MouseHide() {
  if (MousePresent != 0) pc::MouseDriverHide();
}

void MouseGetState(uint16_t state[4]) {
  pc::MousePosition p = pc::MouseDriverState();
  state[0] = p.buttons;
  state[2] = ToColumn(p.x);
  state[3] = ToRow(p.y);
}

void MouseMoveTo(uint16_t col, uint16_t row) {
  // The pointer lands on the cell's top left pixel: column 10, row 5 at height 8 is 80, 40.
  pc::MouseDriverMoveTo(uint16_t(col * 8u), uint16_t(row * CellHeight));
}

namespace {

// Shared by presses and releases; slots 0, 2 and 3 mean the same as in MouseGetState, and slot 1
// holds the count.
void FillInfo(const pc::MouseButtonData& d, uint16_t info[4]) {
  info[0] = d.buttons;
  info[1] = d.count;
  info[2] = ToColumn(d.x);
  info[3] = ToRow(d.y);
}

}  // namespace

void MousePressInfo(uint16_t button, uint16_t info[4]) {
  FillInfo(pc::MouseDriverPressData(button), info);
}

void MouseReleaseInfo(uint16_t button, uint16_t info[4]) {
  FillInfo(pc::MouseDriverReleaseData(button), info);
}

void MouseColumnRange(uint16_t min, uint16_t max) {
  // The upper limit is the first pixel of column max, which ToColumn still turns into max: 79
  // gives 632, and 632 / 8 is 79.
  pc::MouseDriverHorizontalLimits(uint16_t(min * 8u), uint16_t(max * 8u));
}

void MouseRowRange(uint16_t min, uint16_t max) {
  pc::MouseDriverVerticalLimits(uint16_t(min * CellHeight), uint16_t(max * CellHeight));
}

void MouseTextCursor(uint16_t kind, uint16_t a, uint16_t b) {
  pc::MouseDriverTextPointer(kind, a, b);
}

void MouseMotion(int16_t out[2]) {
  pc::MouseMotionCount m = pc::MouseDriverMotion();
  out[0] = m.horizontal;
  out[1] = m.vertical;
}

void MouseLightPenOn() {
  pc::MouseDriverLightPenOn();
}

void MouseLightPenOff() {
  pc::MouseDriverLightPenOff();
}

void MouseRatio(uint16_t h, uint16_t v) {
  pc::MouseDriverRatio(h, v);
}
