// Dividers: lines across and down a window that join its frame and each other.
#include <gtest/gtest.h>

#include "tests/golden.h"
#include "tests/window_fixture.h"

namespace {

using golden::ExpectScreen;

TEST_F(WindowTest, DividersJoinTheFrameAndCrossEachOther) {
  TextWindow wins[4];
  const int16_t styles[4] = {1, 2, 3, 0};
  for (int i = 0; i < 4; ++i) {
    TextWindow& win = wins[i];
    int16_t left = int16_t(i * 20);
    ASSERT_EQ(WindowInit(left, 1, int16_t(left + 17), 9, styles[i], 1, &win), 0);
    win.colour = 0x1E;
    win.frameColour = 0x1B;
    WindowShow(&win);
    WindowPrintAt(0, 0, "text", &win);
    win.cursorCol = 3;
    win.cursorRow = 1;
    uint16_t flags = win.flags;
    WindowHDivider(2, 1, &win);               // single, drawn first
    WindowVDivider(8, int16_t(i % 2), &win);  // down across it: double in styles 1 and 3
    WindowHDivider(5, 0, &win);               // double, across the vertical line
    EXPECT_EQ(win.flags, flags);
    EXPECT_EQ(win.colour, 0x1E);
    EXPECT_EQ(win.cursorCol, 3);
    EXPECT_EQ(win.cursorRow, 1);
  }
  // Style 1: ├─╫─┤ and ╞═╬═╡ with ╥ and ╨ at the ends of a double line down.
  // Style 2: ╟─┼─╢ and ╠═╪═╣ with ╤ and ╧.  Style 3: █ ends kept, ▀ and ▄ kept.
  // No frame: the lines run to the window's edges.
  ExpectScreen("window_dividers");
  for (int i = 3; i >= 0; --i) WindowClose(&wins[i]);
}

TEST_F(WindowTest, DividersOutsideTheWindowDrawNothing) {
  TextWindow win;
  ASSERT_EQ(WindowInit(0, 0, 9, 4, 1, 1, &win), 0);
  WindowShow(&win);
  std::string shown = Snapshot();
  for (int16_t at : {int16_t{-2}, int16_t{4}, int16_t{100}}) WindowHDivider(at, 1, &win);
  for (int16_t at : {int16_t{-2}, int16_t{9}, int16_t{100}}) WindowVDivider(at, 1, &win);
  EXPECT_TRUE(ScreenIs(shown));
  WindowHDivider(-1, 1, &win);  // the top frame row itself
  EXPECT_EQ(Text(0, 0, 10), "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
  WindowClose(&win);
}

}  // namespace
