// Code page 437 characters to the bytes a terminal shows them with.
#include "platform/host/terminal/glyphs.h"

#include "platform/host/cp437.h"

namespace host::term {

namespace {

// The nearest ASCII character of each code page 437 character.
constexpr char kAscii[257] =
    " OO****.#oomfdd*><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--24!<>###|++++++|+++++"
    "+++++-+++++++=++++++++++++###||#"
    "aBGpSsutFTOd8fen=+><()/~o..Vn2# ";

// The line-drawing set's character (VT100 names) for a code page 437 character, 0 for none.
// Double and mixed lines take the single line of the same shape.
char Vt100LineDrawing(uint8_t ch) {
  // The cases go by shape: straight lines, the four corners, the four tees and the cross, then
  // shades, symbols and arrows. Each answer is a name to look up in acsc, not the byte to send.
  switch (ch) {
    case 0xC4:
    case 0xCD:
      return 'q';
    case 0xB3:
    case 0xBA:
      return 'x';
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
      return 'l';
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7:
      return 'k';
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3:
      return 'm';
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD:
      return 'j';
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
      return 't';
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
      return 'u';
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return 'w';
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return 'v';
    case 0xC5:
    case 0xCE:
    case 0xD8:
    case 0xD7:
      return 'n';
    // The lightest shade has a name of its own; the two denser ones share one.
    case 0xB0:
      return 'h';
    case 0xB1:
    case 0xB2:
      return 'a';
    case 0xDB:
      return '0';
    case 0xF8:
      return 'f';
    case 0xF1:
      return 'g';
    case 0xF9:
    case 0xFA:
      return '~';
    case 0xF3:
      return 'y';
    case 0xF2:
      return 'z';
    case 0xE3:
      return '{';
    case 0x9C:
      return '}';
    case 0x04:
      return '`';
    case 0x18:
      return '-';
    case 0x19:
      return '.';
    case 0x1A:
      return '+';
    case 0x1B:
      return ',';
    default:
      return 0;
  }
}

}  // namespace

uint16_t ScreenCharacter(uint8_t ch) {
  // These five bytes get their pictures here, whatever Cp437ToUnicode answers for them; byte 0
  // shows as a blank.
  switch (ch) {
    case 0x00:
      return 0x0020;
    case 0x07:
      return 0x2022;
    case 0x08:
      return 0x25D8;
    case 0x0A:
      return 0x25D9;
    case 0x0D:
      return 0x266A;
    default:
      return Cp437ToUnicode(ch);
  }
}

// Every entry of all three arrays is written, so a Glyphs can be filled again without clearing it.
// With utf8 set, acsc is not looked at.
void BuildGlyphs(bool utf8, const char* acsc, Glyphs* out) {
  for (int c = 0; c < 256; ++c) {
    uint8_t ch = uint8_t(c);
    out->lineDrawing[c] = false;
    out->mayBeWide[c] = utf8 && (c < 0x20 || c == 0x7F);
    if (utf8) {
      uint16_t u = ScreenCharacter(ch);
      char b[3];
      size_t n;
      // A 16-bit character needs at most three bytes of UTF-8. Byte 0x07 is U+2022, which takes
      // the last branch and becomes E2 80 A2.
      if (u < 0x80) {
        b[0] = char(u), n = 1;
      } else if (u < 0x800) {
        b[0] = char(0xC0 | u >> 6), b[1] = char(0x80 | (u & 0x3F)), n = 2;
      } else {
        b[0] = char(0xE0 | u >> 12), b[1] = char(0x80 | ((u >> 6) & 0x3F));
        b[2] = char(0x80 | (u & 0x3F)), n = 3;
      }
      out->bytes[c].assign(b, n);
      continue;
    }
    // The ASCII character goes in first and stays unless the search below finds a usable
    // line-drawing byte.
    out->bytes[c].assign(1, kAscii[c]);
    char want = Vt100LineDrawing(ch);
    if (want == 0 || acsc == nullptr) continue;
    // acsc is a run of pairs, a VT100 name and then the terminal's own byte for it. Testing both
    // characters ends the loop before an odd one left at the end.
    for (const char* p = acsc; p[0] != '\0' && p[1] != '\0'; p += 2) {
      // A pair whose byte is not printable ASCII is passed over, which keeps control bytes out of
      // the glyphs; the search then goes on, and the first usable pair wins.
      if (p[0] == want && uint8_t(p[1]) >= 0x20 && uint8_t(p[1]) < 0x7F) {
        out->bytes[c].assign(1, p[1]);
        // The byte means the line only inside the line-drawing set, so the flag must be set
        // together with it; outside the set it would show as an ordinary character.
        out->lineDrawing[c] = true;
        break;
      }
    }
  }
}

}  // namespace host::term
