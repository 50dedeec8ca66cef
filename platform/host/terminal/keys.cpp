// The terminal's key sequences decoded into PC key strokes: printable characters and controls,
// UTF-8 characters that code page 437 has, the Esc prefix and the Meta bit for Alt, and the
// cursor, editing and function keys in their xterm, VT220, rxvt and Linux-console forms.
#include "platform/host/terminal/keys.h"

#include <cstring>

#include "platform/host/cp437.h"
#include "platform/pc.h"

namespace host::term {

namespace {

constexpr uint8_t kEsc = 0x1B;

// What one step of the decoder found at the front of the bytes.
enum class Step { kKey, kNothing, kIncomplete };

struct Found {
  Step step;
  size_t length;  // bytes taken (kKey, kNothing)
  pc::KeyStroke key;
};

Found Key(size_t length, pc::KeyStroke key) {
  return Found{Step::kKey, length, key};
}
Found Nothing(size_t length) {
  return Found{Step::kNothing, length, {}};
}
Found Incomplete() {
  return Found{Step::kIncomplete, 0, {}};
}

// A named key with the modifiers of an xterm-style parameter (1 none, then 1 + a sum of 1
// Shift, 2 Alt, 4 Ctrl).  A combination the BIOS does not report is the key alone.
Found Named(size_t length, const char* name, int modifier) {
  char full[32] = "";
  int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) strcat(full, "Ctrl+");
  if (bits & 2) strcat(full, "Alt+");
  if (bits & 1) strcat(full, "Shift+");
  strncat(full, name, sizeof full - strlen(full) - 1);
  pc::KeyStroke key;
  if (pc::LookupKey(full, &key) || pc::LookupKey(name, &key)) return Key(length, key);
  return Nothing(length);
}

// Alt with a printable character, as an Esc prefix or the Meta bit gives it; Nothing when
// the BIOS has no word for it.
bool AltOf(uint8_t ch, pc::KeyStroke* key) {
  if (ch < 0x21 || ch > 0x7E) return false;
  char name[8] = "Alt+";
  name[4] = char(ch);
  name[5] = '\0';
  return pc::LookupKey(name, key) != 0;
}

const char* FunctionKey(int n) {
  static const char* const kNames[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                       "F7", "F8", "F9", "F10", "F11", "F12"};
  return n >= 1 && n <= 12 ? kNames[n - 1] : nullptr;
}

// The keys of "Esc [ n ~" (VT220, rxvt, the Linux console).
const char* TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return "Home";
    case 2:
      return "Ins";
    case 3:
      return "Del";
    case 4:
    case 8:
      return "End";
    case 5:
      return "PgUp";
    case 6:
      return "PgDn";
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(n - 11);
    case 23:
    case 24:
      return FunctionKey(n - 12);
    default:
      return nullptr;
  }
}

// The key of a final byte shared by the CSI and SS3 forms: arrows, Home, End, F1-F4.
const char* FinalKey(uint8_t final) {
  switch (final) {
    case 'A':
      return "Up";
    case 'B':
      return "Down";
    case 'C':
      return "Right";
    case 'D':
      return "Left";
    case 'H':
      return "Home";
    case 'F':
      return "End";
    case 'P':
      return "F1";
    case 'Q':
      return "F2";
    case 'R':
      return "F3";
    case 'S':
      return "F4";
    default:
      return nullptr;
  }
}

// The parameters of a control sequence: up to two numbers separated by ';'.
struct Params {
  int value[2] = {0, 0};
  int count = 0;             // numbers given
  bool privateMark = false;  // '<', '=', '>' or '?': a report, never a key
};

// Reads parameter and intermediate bytes from at; answers the index of the final byte, or n
// when the bytes end first.  *broken tells a byte that cannot be in a sequence, at the index.
size_t ReadParams(const uint8_t* b, size_t at, size_t n, Params* p, bool* broken) {
  *broken = false;
  for (; at < n; ++at) {
    uint8_t c = b[at];
    if (c >= '0' && c <= '9') {
      if (p->count == 0) p->count = 1;
      if (p->count <= 2) {
        int& v = p->value[p->count - 1];
        if (v < 1000) v = v * 10 + (c - '0');
      }
    } else if (c == ';' || c == ':') {
      if (p->count == 0) p->count = 1;
      ++p->count;
    } else if (c >= '<' && c <= '?') {
      p->privateMark = true;
    } else if (c >= 0x20 && c <= 0x2F) {
      // intermediate bytes: nothing this decoder knows has them
      p->privateMark = true;
    } else if (c >= 0x40 && c <= 0x7E) {
      return at;
    } else {
      *broken = true;
      return at;
    }
  }
  return n;
}

// Esc [ ... : the cursor, editing and function keys; replies and unknown keys give nothing.
Found Csi(const uint8_t* b, size_t n) {
  // The Linux console's F1-F5: Esc [ [ A to Esc [ [ E.
  if (n >= 3 && b[2] == '[') {
    if (n == 3) return Incomplete();
    if (b[3] >= 'A' && b[3] <= 'E') return Named(4, FunctionKey(b[3] - 'A' + 1), 1);
    return Nothing(3);
  }
  Params p;
  bool broken;
  size_t at = ReadParams(b, 2, n, &p, &broken);
  if (broken) return Nothing(at);  // a broken sequence: drop it, keep the byte that broke it
  if (at == n) return Incomplete();
  size_t length = at + 1;
  uint8_t final = b[at];
  if (p.privateMark || p.count > 2) return Nothing(length);
  int modifier = p.count == 2 ? p.value[1] : 1;
  if (final == '~') {
    const char* name = TildeKey(p.value[0]);
    return name != nullptr ? Named(length, name, modifier) : Nothing(length);
  }
  if (final == 'Z') return Named(length, "Shift+Tab", 1);
  // A cursor position report looks like Shift+F3 with parameters; F3 comes without them.
  if (final == 'R' && p.count != 0) return Nothing(length);
  const char* name = FinalKey(final);
  if (name == nullptr || (p.count == 2 && p.value[0] > 1)) return Nothing(length);
  return Named(length, name, modifier);
}

// Esc O ... : the cursor keys in application mode, F1-F4, the keypad in application mode.
Found Ss3(const uint8_t* b, size_t n) {
  Params p;
  bool broken;
  size_t at = ReadParams(b, 2, n, &p, &broken);
  if (broken) return Nothing(at);
  if (at == n) return Incomplete();
  size_t length = at + 1;
  uint8_t final = b[at];
  if (p.privateMark) return Nothing(length);
  int modifier = p.count > 0 ? p.value[p.count > 2 ? 1 : p.count - 1] : 1;
  if (const char* name = FinalKey(final)) return Named(length, name, modifier);
  if (final == 'M') return Key(length, pc::KeyForChar('\r'));
  // The keypad's characters: Esc O j (*) to Esc O y (9), Esc O X (=).
  static const char kKeypad[] = "*+,-./0123456789";
  if (final >= 'j' && final <= 'y')
    return Key(length, pc::KeyForChar(uint8_t(kKeypad[final - 'j'])));
  if (final == 'X') return Key(length, pc::KeyForChar('='));
  return Nothing(length);
}

// The code page 437 byte that shows a Unicode character, 0 when there is none.
uint8_t Cp437Of(uint32_t code) {
  if (code >= 0x20 && code < 0x7F) return uint8_t(code);
  for (int c = 0x80; c < 0x100; ++c) {
    if (Cp437ToUnicode(uint8_t(c)) == code) return uint8_t(c);
  }
  return 0;
}

Found Utf8(const uint8_t* b, size_t n) {
  uint8_t lead = b[0];
  size_t length;
  uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return Nothing(1);
  }
  for (size_t k = 1; k < length; ++k) {
    if (k >= n) return Incomplete();
    if ((b[k] & 0xC0) != 0x80) return Nothing(k);
    code = code << 6 | (b[k] & 0x3F);
  }
  uint8_t ch = Cp437Of(code);
  if (ch == 0) return Nothing(length);
  return Key(length, pc::KeyForChar(ch));
}

// One key (or nothing) from the front of n > 0 bytes.
Found DecodeOne(const KeyDecoder& d, const uint8_t* b, size_t n) {
  uint8_t c = b[0];
  if (c == kEsc) {
    if (n == 1) return Incomplete();
    uint8_t next = b[1];
    if (next == '[') return Csi(b, n);
    if (next == 'O') return Ss3(b, n);
    pc::KeyStroke key;
    if (AltOf(next, &key)) return Key(2, key);
    return Key(1, pc::KeyStroke{pc::kKeyEsc, 0});  // Esc, then the next byte by itself
  }
  if (c == 0x7F) return Key(1, pc::KeyStroke{pc::kKeyBackspace, 0});
  if (c < 0x80) return Key(1, pc::KeyForChar(c));
  if (d.utf8) return Utf8(b, n);
  // The Meta bit: Alt with the character.
  pc::KeyStroke key;
  if (AltOf(c & 0x7F, &key)) return Key(1, key);
  return Nothing(1);
}

// What held-back bytes mean when no more came: a lone Esc is the key, Esc and '[' or 'O' is
// Alt with that key; anything longer was a sequence cut short and gives nothing.
size_t Settle(const uint8_t* b, size_t n, pc::KeyStroke* out) {
  if (n == 0 || b[0] != kEsc) return 0;
  if (n == 1) {
    out[0] = pc::KeyStroke{pc::kKeyEsc, 0};
    return 1;
  }
  if (n == 2) {
    if (AltOf(b[1], &out[0])) return 1;
    out[0] = pc::KeyStroke{pc::kKeyEsc, 0};
    out[1] = pc::KeyForChar(b[1]);
    return 2;
  }
  return 0;
}

}  // namespace

size_t DecodeKeys(KeyDecoder* d, const uint8_t* bytes, size_t count, bool timedOut,
                  pc::KeyStroke* out) {
  size_t produced = 0;
  size_t pos = 0;  // into the pending bytes, then into bytes
  // The bytes seen as one run: the pending ones, then the new ones.  A step looks at no more
  // than kMaxPendingBytes of them, as many as can be held back between two reads, so that
  // what a run of bytes means never depends on how the reads split it: a sequence that is
  // not finished within them is too long, in one read or in many.
  uint8_t window[kMaxPendingBytes];
  size_t total = d->pendingCount + count;
  auto at = [&](size_t i) {
    return i < d->pendingCount ? d->pending[i] : bytes[i - d->pendingCount];
  };
  while (pos < total) {
    size_t n = total - pos < sizeof window ? total - pos : sizeof window;
    for (size_t k = 0; k < n; ++k) window[k] = at(pos + k);
    if (d->discarding) {
      // The rest of a sequence too long to be a key: up to its final byte.
      uint8_t c = window[0];
      if (c >= 0x20 && c <= 0x7E) {
        ++pos;
        if (c >= 0x40) d->discarding = false;
        continue;
      }
      d->discarding = false;
    }
    Found f = DecodeOne(*d, window, n);
    if (f.step == Step::kIncomplete) {
      if (n >= kMaxPendingBytes) {
        // Too long to be a key: an escape sequence is dropped to its end, anything else
        // (a UTF-8 character cannot be this long) byte by byte.
        f = Nothing(window[0] == kEsc ? 2 : 1);
        d->discarding = window[0] == kEsc;
      } else if (timedOut) {
        produced += Settle(window, n, out + produced);
        pos = total;
        break;
      } else {
        uint8_t keep[kMaxPendingBytes];
        memcpy(keep, window, n);
        memcpy(d->pending, keep, n);
        d->pendingCount = n;
        return produced;
      }
    }
    if (f.step == Step::kKey) out[produced++] = f.key;
    pos += f.length;
  }
  d->pendingCount = 0;
  return produced;
}

}  // namespace host::term
