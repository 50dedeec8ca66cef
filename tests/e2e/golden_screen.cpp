// Golden screens.
#include "tests/e2e/golden_screen.h"

#include <cstdio>
#include <sstream>

#include "platform/host/terminal_glyphs.h"

namespace e2e {

namespace {

std::string Utf8(uint16_t u) {
  std::string s;
  if (u < 0x80) {
    s += char(u);
  } else if (u < 0x800) {
    s += char(0xC0 | u >> 6), s += char(0x80 | (u & 0x3F));
  } else {
    // For example 2588h becomes E2 96 88: the top 4 bits, then two groups of 6.
    s += char(0xE0 | u >> 12), s += char(0x80 | ((u >> 6) & 0x3F)), s += char(0x80 | (u & 0x3F));
  }
  return s;
}

}  // namespace

// Cells come as pairs, the character at 2 * i and its attribute at 2 * i + 1. They are split into
// a Screen so that both formatters write the same layout.
std::string FormatCells(const uint8_t* cells, int rows, int columns) {
  Screen s;
  s.rows = rows;
  s.columns = columns;
  for (int i = 0; i < rows * columns; ++i) {
    s.text.push_back(Utf8(host::term::ScreenCharacter(cells[2 * i])));
    s.attribute.push_back(cells[2 * i + 1]);
  }
  return FormatScreen(s);
}

std::string FormatScreen(const Screen& screen) {
  std::string out;
  for (int r = 0; r < screen.rows; ++r) out += screen.Row(r) + "\n";
  out += "\n";
  for (int r = 0; r < screen.rows; ++r) {
    for (int c = 0; c < screen.columns; ++c) {
      char hex[3];
      snprintf(hex, sizeof hex, "%02X", screen.attribute[size_t(r) * screen.columns + c]);
      out += hex;
    }
    out += "\n";
  }
  return out;
}

// Fills a local Screen and copies it out at the end, so a false answer leaves *screen as it was.
bool ParseGolden(const std::string& text, Screen* screen) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  size_t blank = 0;
  while (blank < lines.size() && !lines[blank].empty()) ++blank;
  int rows = int(blank);
  // 25 rows need at least 51 lines: 25 of text, the empty one and 25 of attributes. This check
  // also keeps the lines[...] accesses below in range.
  if (rows == 0 || lines.size() < size_t(2 * rows + 1)) return false;
  Screen s;
  s.rows = rows;
  // The width comes from the attributes, at two digits a cell (160 digits are 80 columns), because
  // a text row's byte length varies with its characters.
  s.columns = int(lines[blank + 1].size() / 2);
  for (int r = 0; r < rows; ++r) {
    const std::string& l = lines[r];
    int cells = 0;
    for (size_t i = 0; i < l.size();) {
      unsigned char c = static_cast<unsigned char>(l[i]);
      // The lead byte tells how many bytes the character has, so each cell gets one whole
      // character.
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      s.text.push_back(l.substr(i, len));
      i += len;
      ++cells;
    }
    if (cells != s.columns) return false;
    const std::string& a = lines[blank + 1 + r];
    if (a.size() != size_t(2 * s.columns)) return false;
    for (int c = 0; c < s.columns; ++c) {
      s.attribute.push_back(uint8_t(std::stoi(a.substr(2 * c, 2), nullptr, 16)));
    }
  }
  *screen = s;
  return true;
}

std::string CompareScreens(const Screen& want, const Screen& got, bool mono) {
  // A larger terminal is accepted: only its top left part, the size of want, is compared.
  if (want.rows > got.rows || want.columns > got.columns) {
    return "the terminal is " + std::to_string(got.columns) + " x " + std::to_string(got.rows);
  }
  std::string out;
  int differences = 0;
  for (int r = 0; r < want.rows; ++r) {
    for (int c = 0; c < want.columns; ++c) {
      // Each screen is indexed by its own width, as the two may differ.
      size_t w = size_t(r) * want.columns + c, g = size_t(r) * got.columns + c;
      uint8_t wa = want.attribute[w], ga = got.attribute[g];
      // Only the expected attribute is converted; the seen one is compared as it stands.
      if (mono) wa = MonochromeLook(wa);
      if (want.text[w] == got.text[g] && wa == ga) continue;
      // Counting goes on after the eighth line, so 20 differing cells give eight lines and then
      // "20 cells differ".
      if (++differences <= 8) {
        char line[160];
        snprintf(line, sizeof line,
                 "row %d column %d: want \"%s\" %02X, terminal shows \"%s\" %02X\n", r, c,
                 want.text[w].c_str(), wa, got.text[g].c_str(), ga);
        out += line;
      }
    }
  }
  if (differences > 8) out += std::to_string(differences) + " cells differ\n";
  // An empty result means equal, so the screen dump is added only after a difference.
  if (!out.empty()) {
    out += "the terminal shows:\n";
    for (int r = 0; r < want.rows; ++r) out += got.Row(r).substr(0) + "\n";
  }
  return out;
}

}  // namespace e2e
