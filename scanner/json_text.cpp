// Host bytes as JSON string contents.
#include "scanner/json_text.h"

#include <cstdint>

namespace {

// Reads text[0] before looking at left, so left must be at least 1.
size_t SequenceLength(const uint8_t* text, size_t left) {
  uint8_t lead = text[0];
  size_t length;
  uint32_t min;
  uint32_t cp;
  if (lead < 0x80) return 1;
  // 80h-BFh are continuation bytes, and C0h and C1h could begin only overlong forms, so none of
  // them is taken as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, cp = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, cp = lead & 0x07u;
  } else {
    return 0;
  }
  // Checked before the loop, so that a sequence cut off by the end of the text is never read past
  // it.
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (text[i] & 0x3Fu);
  }
  // min catches overlong forms: E0 80 AF decodes to 2Fh, below 0x800, and is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// Writes exactly six characters, four from prefix and two hex digits, and returns the position
// after them.
char* Unicode(char* out, const char* prefix, uint8_t byte) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) *out++ = prefix[i];
  *out++ = kHex[byte >> 4];
  *out++ = kHex[byte & 0x0F];
  return out;
}

}  // namespace

size_t Utf8SequenceLength(const char* text, size_t left) {
  return left == 0 ? 0 : SequenceLength(reinterpret_cast<const uint8_t*>(text), left);
}

size_t TerminalSafe(const char* text, size_t length, char* out) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
  char* start = out;
  size_t i = 0;
  while (i < length) {
    uint8_t byte = in[i];
    size_t n = byte < 0x80 ? 1 : SequenceLength(in + i, length - i);
    // n is 0 only for bytes from 80h up, so the third test catches stray 80h-9Fh; the last catches
    // the same controls in UTF-8, where C2 9B becomes a single '?'.
    bool control = byte < 0x20 || byte == 0x7F || (n == 0 && byte <= 0x9F) ||
                   (n == 2 && byte == 0xC2 && in[i + 1] <= 0x9F);
    if (control) {
      *out++ = '?';
      i += n == 0 ? 1 : n;
    } else if (n == 0) {
      *out++ = static_cast<char>(byte);
      ++i;
    } else {
      for (size_t k = 0; k < n; ++k) *out++ = static_cast<char>(in[i + k]);
      i += n;
    }
  }
  return static_cast<size_t>(out - start);
}

size_t JsonEscape(const char* text, size_t length, char* out) {
  const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
  char* start = out;
  size_t i = 0;
  while (i < length) {
    uint8_t byte = in[i];
    if (byte == '"' || byte == '\\') {
      *out++ = '\\';
      *out++ = static_cast<char>(byte);
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      out = Unicode(out, "\\u00", byte);
      ++i;
    } else if (byte < 0x80) {
      *out++ = static_cast<char>(byte);
      ++i;
    } else if (size_t n = SequenceLength(in + i, length - i);
               n == 2 && byte == 0xC2 && in[i + 1] <= 0x9F) {
      // A C1 control (U+0080-U+009F) is escaped too: the text may go to a terminal.
      out = Unicode(out, "\\u00", in[i + 1]);
      i += 2;
    } else if (n != 0) {
      for (size_t k = 0; k < n; ++k) *out++ = static_cast<char>(in[i + k]);
      i += n;
    } else {
      out = Unicode(out, "\\udc", byte);
      ++i;
    }
  }
  return static_cast<size_t>(out - start);
}
