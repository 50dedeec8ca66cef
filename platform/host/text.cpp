// Host paths for the screen: UTF-8 to code page 437; paths on disk images as DOS shows them.
#include "platform/text.h"

#include <cstdint>
#include <cstring>

#include "platform/host/cp437.h"
#include "platform/host/dos/fat_drives.h"

namespace platform {

namespace {

// The code page 437 byte that shows a code point, or 0 when there is none.  Bytes below 20h
// and 7Fh show glyphs on the PC's screen but are controls to the window engine and terminals,
// so only 20h-7Eh and 80h-FFh are answered.
uint8_t Cp437ForCodePoint(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return uint8_t(cp);
  if (cp < 0xA0 || cp > 0xFFFF) return 0;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    if (host::Cp437ToUnicode(uint8_t(byte)) == cp) return uint8_t(byte);
  }
  return 0;
}

// Decodes one UTF-8 character at text: its length in bytes (1 for a byte that starts no valid
// sequence) and its code point, or -1 for an invalid sequence.
size_t DecodeUtf8(const uint8_t* text, int32_t* cp) {
  uint8_t lead = text[0];
  *cp = -1;
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  size_t length;
  uint32_t value;
  uint32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 1;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 1;  // the terminator included
    value = (value << 6) | (text[i] & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  *cp = int32_t(value);
  return length;
}

}  // namespace

namespace {

// Whether the eight bytes of w are all printable ASCII (20h to 7Eh).
bool AllPrintable(uint64_t w) {
  constexpr uint64_t kHigh = 0x8080808080808080u;
  return (w & kHigh) == 0 && ((w + 0x6060606060606060u) & kHigh) == kHigh &&
         ((w + 0x0101010101010101u) & kHigh) == 0;
}

}  // namespace

size_t PathForDisplay(const char* path, char* out, size_t size) {
  if (size == 0) return 0;
  // A path on a disk image's drive shows as DOS shows it: "A:\GAMES\PAC.COM", in the code
  // page 437 of the volume's names.
  if (long shown = host::image::DisplayPath(path, out, size); shown >= 0) return size_t(shown);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path);
  const uint8_t* const end = p + strlen(path);
  size_t n = 0;
  while (*p != 0 && n + 1 < size) {
    // Printable ASCII, most of every path, shows as itself: eight bytes looked at together
    // while that many are left.
    const size_t most = size_t(end - p) < size - 1 - n ? size_t(end - p) : size - 1 - n;
    size_t run = 0;
    while (run + 8 <= most) {
      uint64_t w;
      memcpy(&w, p + run, 8);
      if (!AllPrintable(w)) break;
      run += 8;
    }
    while (run < most && p[run] >= 0x20 && p[run] < 0x7F) ++run;
    memcpy(out + n, p, run);
    n += run;
    p += run;
    if (*p == 0 || n + 1 >= size) break;
    int32_t cp;
    p += DecodeUtf8(p, &cp);
    uint8_t shown = cp >= 0 ? Cp437ForCodePoint(uint32_t(cp)) : 0;
    out[n++] = shown != 0 ? char(shown) : kDisplayStandIn;
  }
  out[n] = '\0';
  return n;
}

}  // namespace platform
