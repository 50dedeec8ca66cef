// The golden screen format: every character and attribute survives the text and comes back.
#include "tests/golden.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A screen holding all 256 characters and all 256 attributes.
golden::Cells EveryCell() {
  golden::Cells cells{};
  // The character wraps round every 256 cells. As 7 is odd, i * 7 also takes all 256 values in
  // that span, but in another order: cell 37 has character 25h and attribute 03h.
  for (int i = 0; i < 2000; ++i) {
    cells[size_t(i) * 2] = uint8_t(i) != 0 ? uint8_t(i) : 0x20;  // 00h reads back as 20h
    cells[size_t(i) * 2 + 1] = uint8_t(i * 7);
  }
  return cells;
}

TEST(GoldenFormat, EveryCharacterIsOneVisibleGlyphOfItsOwn) {
  std::set<std::string> glyphs;
  // Starts at 1 because 00h shares the space with 20h.
  for (int b = 1; b < 256; ++b) {
    std::string glyph = golden::Glyph(uint8_t(b));
    SCOPED_TRACE(b);
    ASSERT_FALSE(glyph.empty());
    if (glyph.size() == 1) {
      EXPECT_GE(glyph[0], 0x20) << "a control character";
      EXPECT_LT(glyph[0], 0x7F) << "DEL";
    }
    // ByteOfGlyph can give back the right byte only while no two bytes share a glyph.
    EXPECT_TRUE(glyphs.insert(glyph).second) << "two characters share a glyph";
  }
  EXPECT_EQ(golden::Glyph(0x00), " ");
  EXPECT_EQ(golden::Glyph(0x01), "\u263A");
  EXPECT_EQ(golden::Glyph(0x07), "\u2022");
  EXPECT_EQ(golden::Glyph(0x0D), "\u266A");
  EXPECT_EQ(golden::Glyph(0x1F), "\u25BC");
  EXPECT_EQ(golden::Glyph(0x7F), "\u2302");
  EXPECT_EQ(golden::Glyph(0xB0), "\u2591");
  EXPECT_EQ(golden::Glyph(0xC9), "\u2554");
}

TEST(GoldenFormat, CellsComeBackFromTheirText) {
  golden::Cells cells = EveryCell();
  std::string text = golden::Format(cells);
  golden::Cells back{};
  std::string error;
  ASSERT_TRUE(golden::Parse(text, &back, &error)) << error;
  EXPECT_TRUE(back == cells);

  // The layout: 25 lines of glyphs, a blank line, 25 of high digits, a blank line, 25 of low.
  golden::Cells window{};
  for (size_t i = 0; i < 2000; ++i) window[i * 2] = ' ', window[i * 2 + 1] = 0x07;
  window[(3 * 80 + 2) * 2] = 0xC9;
  window[(3 * 80 + 2) * 2 + 1] = 0x4E;
  std::string lines = golden::Format(window);
  std::string blank(80, ' ');
  std::string expected;
  // Two spaces, the corner and 77 more spaces make 80 columns, though the line is 82 bytes long.
  for (int row = 0; row < 25; ++row)
    expected += row == 3 ? "  \u2554" + blank.substr(3) + "\n" : blank + "\n";
  expected += "\n";
  for (int row = 0; row < 25; ++row)
    expected += row == 3 ? "004" + std::string(77, '0') + "\n" : std::string(80, '0') + "\n";
  expected += "\n";
  for (int row = 0; row < 25; ++row)
    expected += row == 3 ? "77E" + std::string(77, '7') + "\n" : std::string(80, '7') + "\n";
  EXPECT_EQ(lines, expected);
}

TEST(GoldenFormat, TrailingBlanksMayBeStrippedAndLowerCaseDigitsRead) {
  golden::Cells cells{};
  // ABh has a letter for both digits, so both hex blocks are really read in lower case below.
  for (size_t i = 0; i < 2000; ++i) cells[i * 2] = ' ', cells[i * 2 + 1] = 0xAB;
  cells[0] = 'x';
  std::string text = golden::Format(cells);
  std::string stripped;
  size_t start = 0;
  // Format ends each line with a newline, so find succeeds on every turn. Rows without the x
  // become empty lines, which Parse must pad to 80 spaces.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    for (char& c : line) c = c == 'A' ? 'a' : c == 'B' ? 'b' : c;
    stripped += line + "\n";
    start = end + 1;
  }
  golden::Cells back{};
  std::string error;
  ASSERT_TRUE(golden::Parse(stripped, &back, &error)) << error;
  EXPECT_TRUE(back == cells);
}

TEST(GoldenFormat, TextThatIsNotAScreenIsRefusedWithAReason) {
  std::string good = golden::Format(EveryCell());
  struct Case {
    std::string text;
    const char* reason;
  };
  std::string longRow = good;
  longRow.insert(good.find('\n'), "x");
  std::string badGlyph = good;
  // The first character is the space that EveryCell puts in place of 00h, a single byte, so
  // replacing one byte swaps one whole character.
  badGlyph.replace(0, 1, "\u00E3");  // ã is not in code page 437
  std::string badDigit = good;
  // The first double newline ends the glyph block, so two bytes on is the first high digit.
  badDigit[good.find("\n\n") + 2] = 'G';
  std::string noGap = good;
  // Puts x on the empty line without changing the number of lines, so the gap check is what
  // refuses it.
  noGap.replace(good.find("\n\n"), 2, "\nx\n");
  // Cutting 82 bytes takes the last line, its newline and the one before, leaving 76 lines. The
  // last case starts a three-byte character, but the next byte is the lead of the following glyph.
  const Case cases[] = {
      {"", "lines"},
      {good.substr(0, good.size() - 82), "lines"},
      {longRow, "more than 80"},
      {badGlyph, "not a code page 437 glyph"},
      {badDigit, "not a hex digit"},
      {noGap, "must be empty"},
      {std::string(good).replace(0, 1, "\xE2\x94"), "glyph"},
  };
  for (const Case& c : cases) {
    golden::Cells cells{};
    std::string error;
    EXPECT_FALSE(golden::Parse(c.text, &cells, &error)) << c.reason;
    // The reason is checked too, so a text refused for some other cause does not pass.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
