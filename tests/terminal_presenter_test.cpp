// The terminal presenter's drawing, colours and glyphs: the bytes a terminal is sent, with
// its capability strings written as readable tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/terminal/colours.h"
#include "platform/host/terminal/glyphs.h"
#include "platform/host/terminal/presenter.h"

namespace {

using host::term::AttributeBytes;
using host::term::AttributeCaps;
using host::term::ColourDepth;
using host::term::DrawFrame;
using host::term::Presenter;

// A capability "{X%d}" with its parameter put in.
std::string Expand(const char* cap, int parameter) {
  // The first "%d" alone is replaced; a capability without one comes back unchanged.
  // Expand("{F%d}", 11) gives "{F11}".
  std::string s(cap);
  size_t at = s.find("%d");
  if (at != std::string::npos) s.replace(at, 2, std::to_string(parameter));
  return s;
}

// Rows and columns count from 0, so the bottom right cell of an 80 x 25 screen is "<24,79>".
std::string Move(int row, int column) {
  return "<" + std::to_string(row) + "," + std::to_string(column) + ">";
}

AttributeCaps Caps() {
  AttributeCaps c;
  c.sgr0 = "{0}";
  c.bold = "{B}";
  c.blink = "{K}";
  c.rev = "{R}";
  c.smul = "{U}";
  c.setaf = "{F%d}";
  c.setab = "{G%d}";
  return c;
}

// An 80 x 25 screen of two-byte cells, character then attribute. d.cells points into the vector's
// own storage, so a copied Screen would still show the first one's cells, and resizing the vector
// could leave the pointer dangling.
struct Screen {
  std::vector<uint8_t> cells = std::vector<uint8_t>(80 * 25 * 2);
  host::emu::Display d{};
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    d.mode = 3, d.rows = 25, d.columns = 80, d.cells = cells.data(), d.cursorVisible = false;
  }
  void Put(int row, int col, uint8_t ch, uint8_t attr) {
    cells[size_t(row * 80 + col) * 2] = ch;
    cells[size_t(row * 80 + col) * 2 + 1] = attr;
    // The serial goes up with the cells. Tests that change just the cursor or the terminal's size
    // leave it alone, and DrawFrame must notice those changes all the same.
    ++d.serial;
  }
};

class PresenterTest : public testing::Test {
 protected:
  void SetUp() override {
    host::term::TerminalStrings s;
    s.clear = "{CLR}";
    s.cursorHide = "{HIDE}";
    s.cursorShow = "{SHOW}";
    s.lineDrawingOn = "{ACS}";
    s.lineDrawingOff = "{/ACS}";
    s.plain = "{0}";
    s.moveTo = Move;
    SetUpPresenter(&p, s, true, nullptr, ColourDepth::k16, Caps(), Expand);
  }
  Presenter p;
  Screen screen;
};

TEST_F(PresenterTest, SendsOnlyTheCellsThatChanged) {
  std::string first = DrawFrame(&p, screen.d);
  EXPECT_EQ(first.rfind("{0}{CLR}", 0), 0u) << "a first frame clears the terminal";
  EXPECT_EQ(DrawFrame(&p, screen.d), "") << "an unchanged screen sends nothing";
  screen.Put(5, 10, 'X', 0x1E);
  screen.Put(5, 11, 'Y', 0x1E);
  screen.Put(5, 13, 'Z', 0x1E);
  screen.Put(24, 79, 0xC9, 0x4F);
  // X and Y are neighbours and share one move. Column 12 did not change, so Z needs a move of its
  // own, but its attribute is still in force and is not sent again. The last {0} leaves the
  // terminal with plain attributes.
  EXPECT_EQ(DrawFrame(&p, screen.d),
            "<5,10>{0}{F11}{G4}XY<5,13>Z<24,79>{0}{F15}{G1}\xE2\x95\x94{0}");
  EXPECT_EQ(DrawFrame(&p, screen.d), "");
}

TEST_F(PresenterTest, CursorShownWhereTheBiosHasItAndHiddenBelowTheLastRow) {
  DrawFrame(&p, screen.d);
  screen.d.cursorVisible = true, screen.d.cursorRow = 3, screen.d.cursorCol = 4;
  EXPECT_EQ(DrawFrame(&p, screen.d), "<3,4>{SHOW}");
  screen.Put(0, 0, 'A', 0x07);
  EXPECT_EQ(DrawFrame(&p, screen.d), "{HIDE}<0,0>{0}{F7}{G0}A{0}<3,4>{SHOW}")
      << "hidden while drawing, back where it was";
  // Row 25 is the first one below a screen whose rows run from 0 to 24.
  screen.d.cursorVisible = false, screen.d.cursorRow = 25;
  EXPECT_EQ(DrawFrame(&p, screen.d), "{HIDE}");
}

TEST_F(PresenterTest, TooSmallATerminalShowsANoticeUntilResized) {
  p.terminalRows = 20, p.terminalColumns = 60;
  EXPECT_EQ(DrawFrame(&p, screen.d),
            "{0}{CLR}{HIDE}<0,0>Kestrum needs a terminal of 80 x 25; this one is 60 x 20.");
  screen.Put(1, 1, 'Q', 0x07);
  // The serial has risen, yet the notice stays as it is. The Q put here must still turn up in the
  // full redraw after the resize, behind the blank of column 0.
  EXPECT_EQ(DrawFrame(&p, screen.d), "") << "the program goes on underneath";
  p.terminalRows = 30, p.terminalColumns = 100;
  std::string redraw = DrawFrame(&p, screen.d);
  EXPECT_EQ(redraw.rfind("{0}{CLR}", 0), 0u);
  EXPECT_NE(redraw.find("<1,0> Q"), std::string::npos) << redraw.substr(0, 200);
}

TEST_F(PresenterTest, CursorPutInPlaceAgainAfterASymbolThatMayBeWide) {
  DrawFrame(&p, screen.d);
  screen.Put(3, 0, 0x03, 0x07);
  screen.Put(3, 1, 'a', 0x07);
  screen.Put(3, 2, 0xB0, 0x07);
  screen.Put(3, 3, 'b', 0x07);
  // The heart is followed by a move to column 1 although that is the next cell: a terminal that
  // draws it two columns wide would otherwise put the rest of the row out of place. The shade gets
  // no such move. The literal is split before "b" because b is a hex digit and would be taken into
  // the \x91 escape.
  EXPECT_EQ(DrawFrame(&p, screen.d),
            "<3,0>{0}{F7}{G0}\xE2\x99\xA5<3,1>a\xE2\x96\x91"
            "b{0}");
}

TEST_F(PresenterTest, LastCellNotWrittenWhereItWouldScroll) {
  p.strings.lastCellScrolls = true;
  DrawFrame(&p, screen.d);
  screen.Put(24, 78, 'a', 0x07);
  screen.Put(24, 79, 'b', 0x07);
  // The b for the bottom right cell is held back, since writing there would scroll the whole
  // screen; its neighbour is still drawn.
  EXPECT_EQ(DrawFrame(&p, screen.d), "<24,78>{0}{F7}{G0}a{0}");
}

TEST_F(PresenterTest, LineDrawingSetAroundItsCharactersOnly) {
  host::term::TerminalStrings s = p.strings;
  SetUpPresenter(&p, s, false, "llkkqqxxmmjj", ColourDepth::k16, Caps(), Expand);
  DrawFrame(&p, screen.d);
  const char* row = "\xC9\xCD\xBB-x\xDA";
  for (int i = 0; row[i] != '\0'; ++i) screen.Put(2, i, uint8_t(row[i]), 0x07);
  // Double and single corners both become l. The set is switched off before "-x" because an x sent
  // with it on would come out as a vertical line.
  EXPECT_EQ(DrawFrame(&p, screen.d), "<2,0>{0}{F7}{G0}{ACS}lqk{/ACS}-x{ACS}l{/ACS}{0}");
}

// Colours: the CGA's blue-green-red numbers become the terminal's red-green-blue ones.
TEST(TerminalColours, EachDepthShowsTheAttributeItsOwnWay) {
  // Attribute bits 0-2 are the foreground, 3 brightness, 4-6 the background and 7 blinking. Red
  // and blue trade places: in 0x1E the foreground 14 is bright + red + green, 8 + 1 + 2 = 11 for
  // the terminal, and background 1, blue, becomes 4. With 256 colours the cube is 16 + 36r + 6g +
  // b, so brown is 16 + 108 + 6 = 130.
  struct {
    uint8_t attr;
    ColourDepth depth;
    const char* bytes;
  } const kCases[] = {
      {0x1E, ColourDepth::k16, "{0}{F11}{G4}"},      // yellow on blue
      {0x4F, ColourDepth::k16, "{0}{F15}{G1}"},      // white on red
      {0x36, ColourDepth::k16, "{0}{F3}{G6}"},       // brown on cyan
      {0x9E, ColourDepth::k16, "{0}{K}{F11}{G4}"},   // bit 7 blinks
      {0x1E, ColourDepth::k8, "{0}{B}{F3}{G4}"},     // bright is bold
      {0x06, ColourDepth::k256, "{0}{F130}{G16}"},   // brown AA5500h
      {0x78, ColourDepth::k256, "{0}{F240}{G248}"},  // dark grey on light grey
      {0x1F, ColourDepth::k256, "{0}{F231}{G19}"},   // white on blue
      {0x07, ColourDepth::kMonochrome, "{0}"},
      {0x70, ColourDepth::kMonochrome, "{0}{R}"},
      {0x0F, ColourDepth::kMonochrome, "{0}{B}"},
      {0x01, ColourDepth::kMonochrome, "{0}{U}"},
      {0x87, ColourDepth::kMonochrome, "{0}{K}"},
      {0x06, ColourDepth::kTrueColour, "{0}\x1b[38;2;170;85;0m\x1b[48;2;0;0;0m"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(AttributeBytes(c.attr, c.depth, Caps(), Expand), c.bytes)
        << std::hex << int(c.attr) << " depth " << int(c.depth);
  }
}

// Every character of the screen is shown by printable bytes only, so nothing on the screen
// (a file name among it) can reach the terminal as a control.
TEST(TerminalGlyphs, EveryCharacterIsPrintableAndDistinctInUtf8) {
  host::term::Glyphs utf8, ascii;
  host::term::BuildGlyphs(true, nullptr, &utf8);
  host::term::BuildGlyphs(false, "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", &ascii);
  for (int c = 0; c < 256; ++c) {
    for (const host::term::Glyphs* g : {&utf8, &ascii}) {
      const std::string& b = g->bytes[c];
      // An empty glyph would pass the byte loop below without a single check.
      ASSERT_FALSE(b.empty()) << c;
      for (char byte : b) {
        // Where char is signed, a UTF-8 byte such as 0xE2 is negative and would fail the
        // comparison with 0x20.
        unsigned char x = static_cast<unsigned char>(byte);
        EXPECT_TRUE(x >= 0x20 && x != 0x7F) << "character " << c;
        if (g == &ascii) {
          EXPECT_LT(x, 0x7F) << "character " << c;
        }
      }
    }
    // Taking d below c compares each pair once. Characters 0x00 and 0x20 are left out, so they may
    // share a blank glyph.
    for (int d = 0; d < c; ++d) {
      if (c != 0x20 && d != 0x20 && c != 0 && d != 0) {
        EXPECT_NE(utf8.bytes[c], utf8.bytes[d]) << c << " and " << d;
      }
    }
  }
  EXPECT_EQ(utf8.bytes[0xB0], "\xE2\x96\x91");  // the desktop's shade
  EXPECT_EQ(utf8.bytes[0x01], "\xE2\x98\xBA");
  EXPECT_EQ(utf8.bytes[0x0D], "\xE2\x99\xAA");
  // Without UTF-8 an accented letter falls back to its base letter, sent as ordinary text. The
  // double corner becomes l, which is a corner only while the line drawing set is on, hence the
  // flag checked below.
  EXPECT_EQ(ascii.bytes[0x82], "e");
  EXPECT_EQ(ascii.bytes[0xC9], "l");
  EXPECT_TRUE(ascii.lineDrawing[0xC9]);
  EXPECT_FALSE(ascii.lineDrawing[0x82]);
}

}  // namespace
