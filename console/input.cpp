// Waiting for a key or a mouse press, over the keyboard and the mouse layer.
#include "console/input.h"

#include "console/keyboard.h"
#include "console/mouse.h"
#include "platform/pc.h"

InputEvent InputState = {};

namespace {

// The tick clock at the last look at the mouse.
uint32_t lastMouseLook = 0;

}  // namespace

int16_t PollInput() {
  if (pc::BiosKeyAvailable(nullptr) != 0) {
    InputState.kind = kInputKey;
    GetKey();
    InputState.key = LastKey;
    InputState.shift = ShiftState;
    return 1;
  }
  if (MousePresent == 0) return 0;
  uint32_t now = pc::TickClock();
  int32_t since = int32_t(now - lastMouseLook);
  if (since >= 0 && since <= 2) return 0;
  lastMouseLook = now;
  for (uint16_t button = 0; button < 3; ++button) {
    uint16_t info[4];
    MousePressInfo(button, info);
    if (info[1] == 0) continue;
    uint16_t presses = info[1];
    if (presses == 1) {
      // A second press within four ticks makes the press a two-press click.
      WaitTicks(4);
      uint16_t again[4];
      MousePressInfo(button, again);
      presses = uint16_t(presses + again[1]);
    }
    InputState.kind = kInputMouse;
    InputState.mouseCol = info[2];
    InputState.mouseRow = info[3];
    InputState.button = uint8_t(button);
    InputState.presses = uint8_t(presses > 255 ? 255 : presses);
    return 1;
  }
  return 0;
}

void WaitInput() {
  do {
    if (IdleHook != nullptr) IdleHook();
  } while (PollInput() == 0);
}
