// Waiting for input from the keyboard and the mouse at once: the next key or mouse press,
// whichever comes first, as the toolkit's editing widgets take them.
#pragma once

#include <cstdint>

#include "console/keyboard.h"

// InputEvent's kinds.
inline constexpr uint8_t kInputKey = 0;
inline constexpr uint8_t kInputMouse = 1;

// What PollInput found last.
struct InputEvent {
  uint8_t kind;  // kInputKey or kInputMouse (a press)
  KeyCode key;
  uint16_t shift;
  uint16_t mouseCol;
  uint16_t mouseRow;
  uint8_t presses;
  uint8_t button;  // 0 left, 1 right, 2 middle
};
extern InputEvent InputState;

// Looks once for input: a key waiting in the BIOS buffer is read (GetKey) and recorded as a key;
// otherwise, with a mouse present and not more often than every third tick, a press of any
// button since the last look is recorded as a mouse press (a second press within four ticks of
// a first makes a two-press click).  Answers 1 when something was found and recorded in
// InputState, else 0.
int16_t PollInput();
// Until PollInput finds something: IdleHook when set, then PollInput.
void WaitInput();
