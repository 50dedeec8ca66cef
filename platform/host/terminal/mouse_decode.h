// Terminal mouse reports (xterm's SGR form, ESC [ < b ; x ; y M or m, and the older X10 form,
// ESC [ M b x y with each byte offset by 32) turned into mouse events.  Pure functions: the
// terminal presenter keeps the button state between reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct MouseEvent {
  enum Kind : uint8_t { kPress, kRelease, kMotion, kWheelUp, kWheelDown };
  Kind kind;
  // 0 left, 1 middle, 2 right; 3 for an X10 release (which does not say) and for motion
  // without a button.
  uint8_t button;
  uint16_t col;  // cells from 0
  uint16_t row;
  uint8_t modifiers;  // 4 Shift, 8 Meta, 16 Ctrl, as the terminal reports them
};

// The bytes of one report at the start of data: their number with *event filled, 0 when data
// is the beginning of a report that has not all arrived yet, -1 when data does not begin with
// a mouse report (or with a malformed one).
int DecodeMouseReport(const uint8_t* data, size_t length, MouseEvent* event);

// The driver's button bits (1 left, 2 right, 4 middle) after an event.
uint8_t MouseButtonsAfter(uint8_t buttons, const MouseEvent& event);

}  // namespace host
