// The PC keyboard's key words, the one table of them.
#include "platform/keys.h"

#include <cstddef>
#include <cstring>

#include "platform/pc.h"

namespace pc {

namespace {

constexpr uint16_t kNone = 0xFFFF;  // the BIOS reports no key for this combination

// One key of the keyboard: its name and the words it gives alone and with Shift, Ctrl or Alt
// held, as service 16h/00h reports them.
struct KeyRow {
  const char* name;
  uint16_t plain;
  uint16_t shift;
  uint16_t ctrl;
  uint16_t alt;
};

#define LETTER(ch, scan) \
  { #ch, (scan << 8) | #ch[0], (scan << 8) | (#ch[0] - 32), (scan << 8) | (#ch[0] - 96), scan << 8 }

constexpr KeyRow kKeys[] = {
    LETTER(a, 0x1E),
    LETTER(b, 0x30),
    LETTER(c, 0x2E),
    LETTER(d, 0x20),
    LETTER(e, 0x12),
    LETTER(f, 0x21),
    LETTER(g, 0x22),
    LETTER(h, 0x23),
    LETTER(i, 0x17),
    LETTER(j, 0x24),
    LETTER(k, 0x25),
    LETTER(l, 0x26),
    LETTER(m, 0x32),
    LETTER(n, 0x31),
    LETTER(o, 0x18),
    LETTER(p, 0x19),
    LETTER(q, 0x10),
    LETTER(r, 0x13),
    LETTER(s, 0x1F),
    LETTER(t, 0x14),
    LETTER(u, 0x16),
    LETTER(v, 0x2F),
    LETTER(w, 0x11),
    LETTER(x, 0x2D),
    LETTER(y, 0x15),
    LETTER(z, 0x2C),
    {"1", 0x0231, 0x0221, kNone, 0x7800},
    {"2", 0x0332, 0x0340, 0x0300, 0x7900},
    {"3", 0x0433, 0x0423, kNone, 0x7A00},
    {"4", 0x0534, 0x0524, kNone, 0x7B00},
    {"5", 0x0635, 0x0625, kNone, 0x7C00},
    {"6", 0x0736, 0x075E, 0x071E, 0x7D00},
    {"7", 0x0837, 0x0826, kNone, 0x7E00},
    {"8", 0x0938, 0x092A, kNone, 0x7F00},
    {"9", 0x0A39, 0x0A28, kNone, 0x8000},
    {"0", 0x0B30, 0x0B29, kNone, 0x8100},
    {"-", 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {"=", 0x0D3D, 0x0D2B, kNone, 0x8300},
    {"[", 0x1A5B, 0x1A7B, 0x1A1B, kNone},
    {"]", 0x1B5D, 0x1B7D, 0x1B1D, kNone},
    {";", 0x273B, 0x273A, kNone, kNone},
    {"'", 0x2827, 0x2822, kNone, kNone},
    {"`", 0x2960, 0x297E, kNone, kNone},
    {"\\", 0x2B5C, 0x2B7C, 0x2B1C, kNone},
    {",", 0x332C, 0x333C, kNone, kNone},
    {".", 0x342E, 0x343E, kNone, kNone},
    {"/", 0x352F, 0x353F, kNone, kNone},
    {"Space", 0x3920, 0x3920, 0x3920, 0x3920},
    {"Esc", 0x011B, 0x011B, 0x011B, kNone},
    {"Backspace", 0x0E08, 0x0E08, 0x0E7F, kNone},
    {"Tab", 0x0F09, 0x0F00, kNone, kNone},
    {"Enter", 0x1C0D, 0x1C0D, 0x1C0A, kNone},
    {"F1", 0x3B00, 0x5400, 0x5E00, 0x6800},
    {"F2", 0x3C00, 0x5500, 0x5F00, 0x6900},
    {"F3", 0x3D00, 0x5600, 0x6000, 0x6A00},
    {"F4", 0x3E00, 0x5700, 0x6100, 0x6B00},
    {"F5", 0x3F00, 0x5800, 0x6200, 0x6C00},
    {"F6", 0x4000, 0x5900, 0x6300, 0x6D00},
    {"F7", 0x4100, 0x5A00, 0x6400, 0x6E00},
    {"F8", 0x4200, 0x5B00, 0x6500, 0x6F00},
    {"F9", 0x4300, 0x5C00, 0x6600, 0x7000},
    {"F10", 0x4400, 0x5D00, 0x6700, 0x7100},
    // F11 and F12 exist only on the enhanced keyboard; these are its words for them.
    {"F11", 0x8500, 0x8700, 0x8900, 0x8B00},
    {"F12", 0x8600, 0x8800, 0x8A00, 0x8C00},
    {"Home", 0x4700, 0x4700, 0x7700, kNone},
    {"Up", 0x4800, 0x4800, kNone, kNone},
    {"PgUp", 0x4900, 0x4900, 0x8400, kNone},
    {"Left", 0x4B00, 0x4B00, 0x7300, kNone},
    {"Right", 0x4D00, 0x4D00, 0x7400, kNone},
    {"End", 0x4F00, 0x4F00, 0x7500, kNone},
    {"Down", 0x5000, 0x5000, kNone, kNone},
    {"PgDn", 0x5100, 0x5100, 0x7600, kNone},
    {"Ins", 0x5200, 0x5200, kNone, kNone},
    {"Del", 0x5300, 0x5300, kNone, kNone},
};

#undef LETTER

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Consumes a modifier ("Ctrl+") at the front of *name.
bool TakeModifier(const char** name, const char* modifier) {
  size_t n = strlen(modifier);
  // "Ctrl++" names Ctrl with the "+" key, so a modifier needs something after it.
  if (strlen(*name) <= n || !EqualNoCase(*name, modifier, n)) return false;
  *name += n;
  return true;
}

}  // namespace

int16_t LookupKey(const char* name, KeyStroke* key) {
  if (name == nullptr) return 0;
  uint8_t held = 0;
  for (bool more = true; more;) {
    more = false;
    if (TakeModifier(&name, "Ctrl+")) held |= kShiftCtrl, more = true;
    if (TakeModifier(&name, "Alt+")) held |= kShiftAlt, more = true;
    if (TakeModifier(&name, "Shift+")) held |= kShiftLeft, more = true;
  }
  if (held == kShiftCtrl && EqualNoCase(name, "Break", 6)) {
    *key = {kKeyCtrlBreak, kShiftCtrl};
    return 1;
  }
  if (strcmp(name, " ") == 0) name = "Space";
  const KeyRow* row = nullptr;
  size_t length = strlen(name);
  if (length == 1) {
    // One character: the key whose plain or shifted word types it; after Ctrl or Alt a
    // letter names its key whatever its case.
    char ch = name[0];
    if ((held & (kShiftCtrl | kShiftAlt)) != 0) ch = LowerAscii(ch);
    for (const KeyRow& r : kKeys) {
      if (r.name[1] != '\0') continue;
      if ((r.plain & 0xFF) == static_cast<uint8_t>(ch)) {
        row = &r;
      } else if ((r.shift & 0xFF) == static_cast<uint8_t>(ch)) {
        row = &r;
        held |= kShiftLeft;
      }
      if (row != nullptr) break;
    }
  } else {
    for (const KeyRow& r : kKeys) {
      if (strlen(r.name) == length && EqualNoCase(r.name, name, length)) {
        row = &r;
        break;
      }
    }
  }
  if (row == nullptr) return 0;
  uint16_t word;
  if ((held & kShiftCtrl) && (held & kShiftAlt)) {
    word = kNone;
  } else if (held & kShiftCtrl) {
    word = row->ctrl;
  } else if (held & kShiftAlt) {
    word = row->alt;
  } else if (held & kShiftLeft) {
    word = row->shift;
  } else {
    word = row->plain;
  }
  if (word == kNone) return 0;
  *key = {word, held};
  return 1;
}

KeyStroke KeyForChar(uint8_t ch) {
  if (ch >= 0x80) return {ch, 0};
  if (ch == 0) return {0x0300, kShiftCtrl};  // Ctrl+2 types NUL
  for (const KeyRow& r : kKeys) {
    if ((r.plain & 0xFF) == ch) return {r.plain, 0};
  }
  for (const KeyRow& r : kKeys) {
    if ((r.shift & 0xFF) == ch) return {r.shift, kShiftLeft};
  }
  for (const KeyRow& r : kKeys) {
    if (r.ctrl != kNone && (r.ctrl & 0xFF) == ch) return {r.ctrl, kShiftCtrl};
  }
  return {ch, 0};  // not reached for ASCII: every code has a key above
}

}  // namespace pc
