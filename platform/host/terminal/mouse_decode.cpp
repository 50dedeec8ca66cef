// Terminal mouse reports to mouse events.
#include "platform/host/terminal/mouse_decode.h"

namespace host {

namespace {

constexpr uint8_t kEsc = 0x1B;
// Longest SGR report we accept: ESC [ < and three numbers of up to five digits.
constexpr size_t kSgrMax = 3 + 3 * 5 + 3;

// Decodes the button byte of either form (without its offset).
bool FromButtonCode(unsigned code, MouseEvent* e) {
  e->modifiers = uint8_t(code & 0x1C);
  unsigned low = code & 0x03;
  if (code & 0x40) {
    if (low > 1) return false;  // horizontal wheels: not a mouse event we know
    e->kind = low == 0 ? MouseEvent::kWheelUp : MouseEvent::kWheelDown;
    e->button = 3;
    return true;
  }
  if (code & 0x80) return false;
  e->button = uint8_t(low);
  e->kind =
      (code & 0x20) ? MouseEvent::kMotion : (low == 3 ? MouseEvent::kRelease : MouseEvent::kPress);
  return true;
}

uint16_t FromOrigin1(unsigned v) {
  return uint16_t(v == 0 ? 0 : v - 1);
}

int DecodeSgr(const uint8_t* data, size_t length, MouseEvent* event) {
  unsigned numbers[3] = {0, 0, 0};
  int field = 0;
  int digits = 0;
  for (size_t i = 3; i < length; ++i) {
    if (i >= kSgrMax) return -1;
    uint8_t c = data[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 5) return -1;
      numbers[field] = numbers[field] * 10 + unsigned(c - '0');
    } else if (c == ';') {
      if (digits == 0 || field == 2) return -1;
      ++field;
      digits = 0;
    } else if (c == 'M' || c == 'm') {
      if (digits == 0 || field != 2) return -1;
      MouseEvent e;
      if (!FromButtonCode(numbers[0], &e)) return -1;
      if (c == 'm') {
        if (e.kind != MouseEvent::kPress) return -1;
        e.kind = MouseEvent::kRelease;
      }
      e.col = FromOrigin1(numbers[1]);
      e.row = FromOrigin1(numbers[2]);
      *event = e;
      return int(i + 1);
    } else {
      return -1;
    }
  }
  return 0;
}

int DecodeX10(const uint8_t* data, size_t length, MouseEvent* event) {
  if (length < 6) return 0;
  if (data[3] < 32 || data[4] < 32 || data[5] < 32) return -1;
  MouseEvent e;
  if (!FromButtonCode(unsigned(data[3] - 32), &e)) return -1;
  e.col = FromOrigin1(unsigned(data[4] - 32));
  e.row = FromOrigin1(unsigned(data[5] - 32));
  *event = e;
  return 6;
}

}  // namespace

int DecodeMouseReport(const uint8_t* data, size_t length, MouseEvent* event) {
  static const uint8_t kPrefix[3] = {kEsc, '[', 0};
  for (size_t i = 0; i < 2; ++i) {
    if (i >= length) return 0;
    if (data[i] != kPrefix[i]) return -1;
  }
  if (length < 3) return 0;
  if (data[2] == '<') return DecodeSgr(data, length, event);
  if (data[2] == 'M') return DecodeX10(data, length, event);
  return -1;
}

uint8_t MouseButtonsAfter(uint8_t buttons, const MouseEvent& event) {
  // Driver bits of the terminal's buttons 0 left, 1 middle, 2 right.
  static const uint8_t kBit[3] = {0x01, 0x04, 0x02};
  switch (event.kind) {
    case MouseEvent::kPress:
      return uint8_t(buttons | kBit[event.button]);
    case MouseEvent::kRelease:
      return event.button < 3 ? uint8_t(buttons & ~kBit[event.button]) : uint8_t(0);
    case MouseEvent::kMotion:
      // A drag says which button is held; plain motion says that none is.
      return event.button < 3 ? uint8_t(buttons | kBit[event.button]) : uint8_t(0);
    default:
      return buttons;
  }
}

}  // namespace host
