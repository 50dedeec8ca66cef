// The characters of the screen as a terminal shows them: every code page 437 character as its
// Unicode character in UTF-8; on a terminal that is not UTF-8, the line drawing in the
// terminal's own line-drawing set (terminfo's acsc) and the rest as the nearest ASCII.
#pragma once

#include <cstdint>
#include <string>

namespace host::term {

struct Glyphs {
  std::string bytes[256];  // what to send for each character
  bool lineDrawing[256];   // sent inside the line-drawing set (smacs ... rmacs)
  // Symbols that some terminals draw two cells wide (as emoji): the cursor is put in its place
  // again after one.
  bool mayBeWide[256];
};

// The glyphs for a terminal: UTF-8 ones, or the line-drawing set given by acsc (nullptr:
// none) and ASCII.  A glyph never holds a control byte.
void BuildGlyphs(bool utf8, const char* acsc, Glyphs* out);

// The Unicode character that a code page 437 byte shows as on the screen: unlike text on the
// console, the screen has a glyph for every byte, the controls included.
uint16_t ScreenCharacter(uint8_t ch);

}  // namespace host::term
