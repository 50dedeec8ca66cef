// Dialogs, shadows and buttons as the screen shows them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/video.h"
#include "platform/host/machine/emulator.h"
#include "platform/video.h"
#include "tests/rig.h"
#include "tests/window_fixture.h"
#include "widgets/dialog.h"

namespace {

struct Cell {
  uint8_t ch;
  uint8_t attr;
  bool operator==(const Cell&) const = default;
};

void PrintTo(const Cell& c, std::ostream* os) {
  char text[16];
  snprintf(text, sizeof text, "{%02X %02X}", c.ch, c.attr);
  *os << text;
}

Cell At(int col, int row) {
  host::emu::Display d = host::emu::PeekDisplay();
  const uint8_t* p = d.cells + (row * d.columns + col) * 2;
  return Cell{p[0], p[1]};
}

// A screen on which every cell differs from its neighbours: a shadow's characters must be
// those that were there.
Cell Background(int col, int row) {
  return Cell{uint8_t('A' + (col * 7 + row * 3) % 26), uint8_t(0x10 | ((col + row) % 15 + 1))};
}

class Widgets : public WindowTest {
 protected:
  void SetUp() override {
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) {
        Cell c = Background(col, row);
        pc::WriteCell(pc::AddressPlus(VideoBuffer, uint16_t((row * 80 + col) * 2)),
                      uint16_t(c.ch | (c.attr << 8)));
      }
    }
  }
};

struct Rect {
  int left, top, right, bottom;
  bool Holds(int col, int row) const {
    return col >= left && col <= right && row >= top && row <= bottom;
  }
};

// Outside the window, a shadow is the window's rectangle moved towards its corner; there it
// shows the background's characters in its own attribute, and everywhere else the background
// is untouched.
void ExpectShadow(const Rect& window, const Rect& moved, uint8_t attr) {
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      if (window.Holds(col, row)) continue;
      Cell expected = Background(col, row);
      if (moved.Holds(col, row)) expected.attr = attr;
      ASSERT_EQ(At(col, row), expected) << col << "," << row;
    }
  }
}

TEST_F(Widgets, AShadowFallsTowardsItsCornerAndKeepsTheCharacters) {
  const Rect window = {20, 15, 50, 21};
  struct Case {
    int16_t kind, dx, dy;
    Rect moved;
  };
  const Case cases[] = {
      {2, 2, 1, {22, 16, 52, 22}},  // columns 51-52 of rows 16-22, columns 22-50 of row 22
      {7, 2, 1, {22, 16, 52, 22}},  // any other kind falls to the lower right
      {-1, 2, 1, {22, 16, 52, 22}}, {0, 2, 1, {18, 14, 48, 20}}, {1, 2, 1, {22, 14, 52, 20}},
      {3, 2, 1, {18, 16, 48, 22}},  {2, 1, 1, {21, 16, 51, 22}},
  };
  const std::string before = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TextWindow win = {};
    DialogOpen(&win, 20, 15, 50, 21, nullptr, -1, 0, 7);
    ShadowAttach(&win, c.kind, c.dx, c.dy, 0x08);
    ExpectShadow(window, c.moved, 0x08);
    DialogClose(&win);
    EXPECT_TRUE(ScreenIs(before));
    EXPECT_EQ(win.shadow, nullptr);
  }
}

TEST_F(Widgets, ASecondShadowChangesNothingAndDetachWithoutOneNeither) {
  TextWindow win = {};
  DialogOpen(&win, 20, 15, 50, 21, nullptr, -1, 0, 7);
  const std::string unshadowed = Snapshot();
  ShadowDetach(&win);
  EXPECT_TRUE(ScreenIs(unshadowed));
  ShadowAttach(&win, 2, 2, 1, 0x08);
  const std::string shadowed = Snapshot();
  TextWindow* strip = win.shadow;
  ShadowAttach(&win, 0, 3, 3, 0x4F);
  EXPECT_TRUE(ScreenIs(shadowed));
  EXPECT_EQ(win.shadow, strip);
  ShadowDetach(&win);
  EXPECT_TRUE(ScreenIs(unshadowed));
  DialogClose(&win);
}

// A window whose inside starts at screen (11, 6).
class Buttons : public Widgets {
 protected:
  void SetUp() override {
    Widgets::SetUp();
    DialogOpen(&win_, 10, 5, 40, 11, nullptr, -1, 0, 7);
    win_.cursorCol = 5;
    win_.cursorRow = 1;
  }
  void TearDown() override {
    EXPECT_EQ(win_.colour, 0x70);
    EXPECT_EQ(win_.cursorCol, 5);
    EXPECT_EQ(win_.cursorRow, 1);
    DialogClose(&win_);
  }
  // The cells of inside row row from inside column first to last.
  std::vector<Cell> Row(int row, int first, int last) {
    std::vector<Cell> cells;
    for (int col = first; col <= last; ++col) cells.push_back(At(11 + col, 6 + row));
    return cells;
  }
  TextWindow win_ = {};
};

// Cells from a text and a string of attribute letters, one for each character: w window
// (70h), b button shadow (70h too: black on the window's light grey), y yellow on blue (1Eh),
// r light red on blue (1Ch), g light grey on blue (17h), h hidden (77h, grey on grey).
std::vector<Cell> Cells(const char* text, const char* attrs) {
  std::vector<Cell> cells;
  for (size_t i = 0; text[i] != '\0'; ++i) {
    uint8_t attr = 0;
    switch (attrs[i]) {
      case 'w':
      case 'b':
        attr = 0x70;
        break;
      case 'y':
        attr = 0x1E;
        break;
      case 'r':
        attr = 0x1C;
        break;
      case 'g':
        attr = 0x17;
        break;
      case 'h':
        attr = 0x77;
        break;
      default:
        ADD_FAILURE() << "attribute letter " << attrs[i];
    }
    cells.push_back(Cell{uint8_t(text[i]), attr});
  }
  return cells;
}

TEST_F(Buttons, ShowTheirLabelHotKeyAndShadow) {
  struct Case {
    void (*draw)(int16_t, int16_t, const char*, TextWindow*);
    const char* row3;
  };
  const Case cases[] = {
      {ButtonNormal, "wyryyyyyybw"},
      {ButtonFocused, "wrrrrrrrrbw"},
      {ButtonGrey, "wggggggggbw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row3);
    c.draw(2, 3, " Accept ", &win_);
    EXPECT_EQ(Row(3, 1, 11), Cells("  Accept \xDC ", c.row3));
    EXPECT_EQ(Row(4, 1, 11), Cells("  \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF ", "wwbbbbbbbbw"));
  }
}

TEST_F(Buttons, APressedButtonMovesRightOverItsShadowAndPauses) {
  ButtonNormal(2, 3, " Accept ", &win_);
  uint64_t before = pc.Now();
  ButtonPress(2, 3, " Accept ", &win_);
  EXPECT_EQ(pc.Now() - before, host::emu::CyclesForMilliseconds(300));
  EXPECT_EQ(Row(3, 1, 12), Cells("   Accept \xDC ", "whrrrrrrrrhw"));
  EXPECT_EQ(Row(4, 1, 12), Cells("  \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF  ", "wwhhhhhhhhww"));
}

TEST_F(Widgets, ADialogsTitleIsCentredOrLeftOutWhenTooLong) {
  TextWindow win = {};
  DialogOpen(&win, 10, 5, 19, 8, "Four", -1, 0, 7);  // 10 wide: the title from column 3
  EXPECT_EQ(At(13, 5), (Cell{'F', 0x7F}));
  EXPECT_EQ(At(10, 5), (Cell{0xC9, 0x7F}));
  EXPECT_EQ(At(11, 6), (Cell{' ', 0x70}));
  DialogClose(&win);
  DialogOpen(&win, 10, 5, 19, 8, "Nine char", -1, 0, 7);
  for (int col = 11; col < 19; ++col) EXPECT_EQ(At(col, 5), (Cell{0xCD, 0x7F})) << col;
  DialogClose(&win);
}

}  // namespace
