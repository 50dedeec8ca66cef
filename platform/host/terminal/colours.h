// Text-cell attributes as a terminal shows them: the colour adapter's attribute byte
// (foreground with its intensity bit in bits 0-3, background in bits 4-6, blink in bit 7, the
// colour numbers in the CGA's blue-green-red order) turned into the terminal's own colour
// numbers (red-green-blue order), the VGA palette where the terminal has 256 colours or true
// colour, bold where it has only 8; and the monochrome adapter's attributes as normal,
// reverse, bold, underline and blink.
#pragma once

#include <cstdint>
#include <string>

namespace host::term {

enum class ColourDepth { kMonochrome, k8, k16, k256, kTrueColour };

// The terminal's capability strings for attributes, as terminfo gives them (nullptr: the
// terminal has none).  setaf and setab take the colour number as their parameter.
struct AttributeCaps {
  const char* sgr0 = nullptr;
  const char* bold = nullptr;
  const char* blink = nullptr;
  const char* rev = nullptr;
  const char* smul = nullptr;
  const char* setaf = nullptr;
  const char* setab = nullptr;
};

// The colour a CGA colour number (0-15) has on a VGA, as 0xRRGGBB.
uint32_t VgaColour(uint8_t cga);
// The terminal's ANSI colour number (0-15) for a CGA colour number: bits 0 and 2 swapped.
uint8_t AnsiColour(uint8_t cga);
// The entry of the 256-colour palette (16-255, which terminals do not re-theme) nearest to
// a CGA colour's VGA colour.
uint8_t Xterm256Colour(uint8_t cga);

// The bytes that show attribute attr, starting from the terminal's plain attributes (sgr0 is
// part of them).  The expansion of capability strings with parameters is the caller's
// (expand: a capability and its parameter to the bytes to send).
std::string AttributeBytes(uint8_t attr, ColourDepth depth, const AttributeCaps& caps,
                           std::string (*expand)(const char* cap, int parameter));

}  // namespace host::term
