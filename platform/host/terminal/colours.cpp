// Attribute bytes to terminal attributes and colours.
#include "platform/host/terminal/colours.h"

#include <cstdio>

namespace host::term {

namespace {

// Turns a PC attribute byte into the bytes that make a terminal show it. AttributeBytes resets the
// terminal, splits the byte into foreground, background and blink, then picks colour numbers or
// RGB values by colour depth. The 256-colour numbers come from a table built at compile time by
// comparing this palette with the terminal's cube and greys.
constexpr uint32_t kVga[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The standard 256-colour palette's entries 16-255: a 6x6x6 cube and 24 greys.
constexpr uint32_t Palette256(int index) {
  if (index >= 232) {
    uint32_t v = uint32_t(8 + 10 * (index - 232));
    return v << 16 | v << 8 | v;
  }
  constexpr uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  int i = index - 16;
  // The index is 16 + 36 * red + 6 * green + blue, each a level from 0 to 5: 130 leaves 114, so
  // levels 3, 1, 0 and colour 175, 95, 0.
  return kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 | kLevels[i % 6];
}

constexpr int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int x = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    d += x * x;
  }
  // The squared distance is enough, since only the order of distances matters.
  return d;
}

// The palette entry nearest to each of the sixteen colours, found by the compiler.
struct Nearest {
  uint8_t index[16];
};
constexpr Nearest FindNearest() {
  Nearest n{};
  for (int cga = 0; cga < 16; ++cga) {
    const uint32_t want = kVga[cga];
    int best = 16;
    for (int i = 17; i < 256; ++i) {
      // The strict comparison keeps the lowest index on a tie. For 0xAA5500 the result is 130, at
      // distance 25 + 100 + 0.
      if (Distance(Palette256(i), want) < Distance(Palette256(best), want)) best = i;
    }
    n.index[cga] = uint8_t(best);
  }
  return n;
}
constexpr Nearest kNearest = FindNearest();

}  // namespace

uint32_t VgaColour(uint8_t cga) {
  return kVga[cga & 15];
}

uint8_t AnsiColour(uint8_t cga) {
  // Green and intensity (0x0A) stay in place while bits 0 and 2 trade: 1 becomes 4, and 6 becomes
  // 3.
  return uint8_t((cga & 0x0A) | (cga & 1) << 2 | (cga & 4) >> 2);
}

uint8_t Xterm256Colour(uint8_t cga) {
  return kNearest.index[cga & 15];
}

std::string AttributeBytes(uint8_t attr, ColourDepth depth, const AttributeCaps& caps,
                           std::string (*expand)(const char* cap, int parameter)) {
  std::string out;
  auto add = [&](const char* cap) {
    if (cap != nullptr) out += expand(cap, 0);
  };
  // The reset comes first because it would wipe out whatever was set before it.
  add(caps.sgr0);
  uint8_t fg = attr & 0x0F;
  uint8_t bg = (attr >> 4) & 0x07;
  if (attr & 0x80) add(caps.blink);
  if (depth == ColourDepth::kMonochrome) {
    // The monochrome adapter: black on light grey is reverse, blue (on black) underlines,
    // black on black shows nothing, the intensity bit is bold; all else is normal.
    if (fg & 8) add(caps.bold);
    // The intensity bit is masked off here, so 0x78 is bold and reverse, and 0x09 is bold and
    // underlined.
    if (bg == 7 && (fg & 7) == 0) {
      add(caps.rev);
    } else if (bg == 0 && (fg & 7) == 1) {
      add(caps.smul);
    }
    return out;
  }
  switch (depth) {
    case ColourDepth::k8:
      // Only eight colour numbers exist here, so bold carries the intensity: 0x1E gives bold,
      // foreground 3 and background 4.
      if (fg & 8) add(caps.bold);
      if (caps.setaf) out += expand(caps.setaf, AnsiColour(fg & 7));
      if (caps.setab) out += expand(caps.setab, AnsiColour(bg));
      break;
    case ColourDepth::k16:
      if (caps.setaf) out += expand(caps.setaf, AnsiColour(fg));
      if (caps.setab) out += expand(caps.setab, AnsiColour(bg));
      break;
    case ColourDepth::k256:
      if (caps.setaf) out += expand(caps.setaf, Xterm256Colour(fg));
      if (caps.setab) out += expand(caps.setab, Xterm256Colour(bg));
      break;
    case ColourDepth::kTrueColour: {
      // The longest result is two sequences of 19 characters and the terminator, 39 bytes in all.
      char buf[48];
      uint32_t f = VgaColour(fg), b = VgaColour(bg);
      snprintf(buf, sizeof buf, "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um", f >> 16, (f >> 8) & 0xFF,
               f & 0xFF, b >> 16, (b >> 8) & 0xFF, b & 0xFF);
      out += buf;
      break;
    }
    case ColourDepth::kMonochrome:
      break;
  }
  return out;
}

}  // namespace host::term
