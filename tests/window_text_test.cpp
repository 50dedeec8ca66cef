// Text in windows: strings placed by column codes, control characters, wrapping, scrolling,
// cutting at the edge, and the bell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/sound.h"
#include "console/timer.h"
#include "tests/golden.h"
#include "tests/window_fixture.h"

namespace {

using golden::ExpectScreen;

class WindowTextTest : public WindowTest {
 protected:
  ~WindowTextTest() override {
    for (TextWindow* win : open_) WindowClose(win);
  }
  // A window shown at once, closed at the end of the test.
  TextWindow* Open(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t style,
                   uint16_t extraFlags = 0) {
    TextWindow* win = &windows_[open_.size()];
    EXPECT_EQ(WindowInit(left, top, right, bottom, style, 1, win), 0);
    win->flags |= extraFlags;
    WindowShow(win);
    open_.insert(open_.begin(), win);
    return win;
  }
  // The inside rows of a window as the screen shows them.
  static std::vector<std::string> Inside(const TextWindow* win) {
    int f = (win->flags & Framed) != 0 ? 1 : 0;
    std::vector<std::string> rows;
    for (int row = win->top + f; row <= win->bottom - f; ++row) {
      rows.push_back(Text(win->left + f, row, win->width - 2 * f));
    }
    return rows;
  }
  // Outer row row of a window's contents, characters only.
  static std::string ContentsRow(const TextWindow* win, int row) {
    std::string text;
    for (int col = 0; col < win->width; ++col) {
      text += char(win->contents[(row * win->width + col) * 2]);
    }
    return text;
  }
  // Writes one line of a letter into each inside row, from 'a' on, without moving the cursor.
  static void Fill(TextWindow* win) {
    uint16_t flags = win->flags;
    win->flags &= uint16_t(~AutoAdvance);
    int f = (flags & Framed) != 0 ? 1 : 0;
    for (int row = 0; row < win->height - 2 * f; ++row) {
      win->cursorCol = 0;
      win->cursorRow = int16_t(row);
      WindowPutString(std::string(size_t(win->width - 2 * f), char('a' + row)).c_str(), win);
    }
    win->flags = flags;
  }
  static testing::AssertionResult CursorAt(const TextWindow* win, int col, int row) {
    if (win->cursorCol == col && win->cursorRow == row) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the cursor is at (" << win->cursorCol << ", "
                                       << win->cursorRow << "), not (" << col << ", " << row << ")";
  }

 private:
  TextWindow windows_[8];
  std::vector<TextWindow*> open_;
};

using Rows = std::vector<std::string>;

TEST_F(WindowTextTest, PrintAtColumnCodes) {
  struct Case {
    int16_t code;
    int16_t length;
    int16_t windowWidth;  // outer; framed when below 80
    int16_t column;       // inside column where the text starts
  };
  const Case cases[] = {
      {-1, 72, 80, 4}, {-1, 20, 50, 14}, {-1, 21, 50, 13}, {-3, 20, 50, 28}, {-2, 20, 50, 0},
      {-7, 20, 50, 0}, {5, 20, 50, 5},   {-1, 60, 50, 0},  {-3, 60, 50, 0},  {-1, 0, 50, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "code " << c.code << " length " << c.length << " width " << c.windowWidth);
    TextWindow win;
    int16_t style = c.windowWidth < 80 ? 2 : 0;
    ASSERT_EQ(WindowInit(0, 0, int16_t(c.windowWidth - 1), 10, style, 0, &win), 0);
    WindowShow(&win);
    std::string text;
    for (int i = 0; i < c.length; ++i) text += char('A' + i % 26);
    WindowPrintAt(c.code, 2, text.c_str(), &win);
    int f = style != 0 ? 1 : 0;
    int iw = c.windowWidth - 2 * f;
    std::string row = Text(f, 2 + f, iw);
    std::string expected =
        std::string(size_t(c.column), ' ') + text.substr(0, size_t(iw - c.column));
    expected.resize(size_t(iw), ' ');
    EXPECT_EQ(row, expected);
    if (c.length > iw) {
      EXPECT_EQ(Text(f, 3 + f, c.length - iw), text.substr(size_t(iw))) << "wraps on";
    }
    WindowClose(&win);
  }
}

TEST_F(WindowTextTest, SingleCharactersPileUpInTheLastColumnWithoutWrapAtEdge) {
  TextWindow* win = Open(10, 5, 19, 8, 1);  // inside 8 x 2
  WindowWrite("0123456789AB", win);
  EXPECT_EQ(Inside(win), (Rows{"0123456B", "        "}));
  EXPECT_TRUE(CursorAt(win, 7, 0));
}

// WindowWrite and WindowPutString write a run of characters at once, a run that wraps at the
// scroll region's end scrolling the region once by all its lines; what they show, and where
// they leave the cursor, is what the characters make one by one (WindowPutChar, the controls
// acting as they do; one-character strings), with and without AutoAdvance and WrapAtEdge, from
// any column and row, in a region of the whole inside or of part of it, scrolling or not.
TEST_F(WindowTextTest, RunsShowWhatTheirCharactersDoOneByOne) {
  const std::string long40(40, 'x'), long100 = std::string(50, 'y') + std::string(50, 'z');
  const std::string texts[] = {"ab",
                               "01234567",
                               "0123456789ABCDEF",
                               "0123456789ABCDEFGHIJKLMN",  // wraps three times from column 0
                               "0123456789ABCDEFGHIJKLMNOPQRSTU",
                               "ab\rcd\nef\tgh\bij",
                               "0123456789\r\n0123456789\r\n0123456789",
                               "abc" + long40 + "\r\n",
                               "01234567\r\n",
                               "0123456789ABCDEF\r\nab",
                               "0123456789\rab\n",
                               long100};
  enum Region { kWhole, kPart, kNoScroll };
  for (uint16_t flags : {uint16_t(AutoAdvance | WrapAtEdge), uint16_t(AutoAdvance),
                         uint16_t(WrapAtEdge), uint16_t(0)}) {
    for (Region region : {kWhole, kPart, kNoScroll}) {
      for (int16_t row : {int16_t{1}, int16_t{2}, int16_t{3}}) {
        for (int16_t col : {int16_t{0}, int16_t{3}, int16_t{7}, int16_t{8}, int16_t{-1}}) {
          for (const std::string& text : texts) {
            for (bool strings : {false, true}) {
              if (strings && ((flags & AutoAdvance) == 0 ||
                              text.find_first_of("\a\b\t\n\r") != std::string::npos)) {
                continue;
              }
              SCOPED_TRACE(testing::Message()
                           << "flags " << flags << " region " << region << " at " << col << ","
                           << row << (strings ? " string " : " ") << text);
              TextWindow windows[2];
              TextWindow* runs = &windows[0];
              TextWindow* single = &windows[1];
              ASSERT_EQ(WindowInit(0, 0, 9, 5, 1, kNoSaveUnder, runs), 0);  // inside 8 x 4
              ASSERT_EQ(WindowInit(20, 0, 29, 5, 1, kNoSaveUnder, single), 0);
              for (TextWindow* win : {runs, single}) {
                WindowShow(win);
                Fill(win);
                win->colour = 0x1E;
                if (region == kPart) WindowSetScrollRegion(2, 3, win);  // rows 1-2
                if (region == kNoScroll) win->flags &= uint16_t(~ScrollEnabled);
                win->flags = uint16_t((win->flags & ~(AutoAdvance | WrapAtEdge)) | flags);
                win->cursorCol = col;
                win->cursorRow = row;
              }
              if (strings) {
                WindowPutString(text.c_str(), runs);
              } else {
                WindowWrite(text.c_str(), runs);
              }
              for (char c : text) {
                const char one[2] = {c, '\0'};
                if (strings) {
                  WindowPutString(one, single);
                } else if (c == '\a' || c == '\b' || c == '\t' || c == '\n' || c == '\r') {
                  WindowWrite(one, single);
                } else {
                  WindowPutChar(uint8_t(c), single);
                }
              }
              EXPECT_EQ(Inside(runs), Inside(single));
              for (int r = 0; r < 6; ++r) EXPECT_EQ(ContentsRow(runs, r), ContentsRow(single, r));
              EXPECT_EQ(0, memcmp(runs->contents, single->contents, 10 * 6 * 2)) << "attributes";
              for (int r = 0; r < 6; ++r) {
                for (int c = 0; c < 10; ++c)
                  ASSERT_EQ(Attr(c, r), Attr(20 + c, r)) << c << "," << r;
              }
              EXPECT_EQ(runs->cursorCol, single->cursorCol);
              EXPECT_EQ(runs->cursorRow, single->cursorRow);
              WindowClose(single);
              WindowClose(runs);
            }
          }
        }
      }
    }
  }
}

TEST_F(WindowTextTest, WrapAtEdgeWrapsAndScrollsAtTheBottom) {
  TextWindow* win = Open(10, 5, 19, 8, 1, WrapAtEdge);
  WindowWrite("0123456789ABCDEFGHIJ", win);
  EXPECT_EQ(Inside(win), (Rows{"89ABCDEF", "GHIJ    "}));
  EXPECT_TRUE(CursorAt(win, 4, 1));
}

TEST_F(WindowTextTest, StringsWrapWheneverAutoAdvanceIsSet) {
  TextWindow* win = Open(10, 5, 19, 8, 1);
  WindowPutString("0123456789ABCDEFGHIJ", win);
  EXPECT_EQ(Inside(win), (Rows{"89ABCDEF", "GHIJ    "})) << "scrolled once";
  EXPECT_TRUE(CursorAt(win, 4, 1));
  // A string that ends exactly at the right edge leaves the cursor at the next line's start.
  WindowClear(win);
  WindowPutString("01234567", win);
  EXPECT_TRUE(CursorAt(win, 0, 1));
}

TEST_F(WindowTextTest, CarriageReturnAndLineFeedAtTheBottomScrollTheRegion) {
  TextWindow* win = Open(0, 0, 9, 4, 1);
  win->colour = 0x1F;
  WindowWrite("one\r\ntwo\r\nthree\r\n", win);
  EXPECT_EQ(Inside(win), (Rows{"two     ", "three   ", "        "}));
  EXPECT_TRUE(CursorAt(win, 0, 2));
  for (int col = 1; col <= 8; ++col) EXPECT_EQ(Attr(col, 3), 0x1F) << "blanked in its colour";
  EXPECT_EQ(Attr(1, 1), 0x1F) << "lines moved up with their colours";
  EXPECT_EQ(Char(0, 1), 0xB3) << "the frame is repainted from contents";
  // A line feed keeps the column.
  WindowWrite("ab\ncd", win);
  EXPECT_EQ(Inside(win), (Rows{"three   ", "ab      ", "  cd    "}));
}

TEST_F(WindowTextTest, WithScrollingOffTheLastRowIsOverwritten) {
  TextWindow* win = Open(0, 0, 9, 3, 1);
  win->flags &= uint16_t(~ScrollEnabled);
  WindowWrite("one\r\ntwo\r\nthree", win);
  EXPECT_EQ(Inside(win), (Rows{"one     ", "three   "}));
  EXPECT_TRUE(CursorAt(win, 5, 1));
}

TEST_F(WindowTextTest, ADesktopFillEndsAtTheLastRowWithoutScrolling) {
  TextWindow desktop;
  ASSERT_EQ(WindowInit(0, 0, 79, 24, 0, 0, &desktop), 0);
  desktop.colour = 0x79;
  WindowShow(&desktop);
  desktop.colour = 0x70;
  WindowPrintAt(-1, 0, "Kestrum", &desktop);
  desktop.colour = 0x79;
  desktop.cursorCol = 0;
  desktop.cursorRow = 1;
  WindowRepeatChar(1840, 0xB0, &desktop);
  EXPECT_TRUE(CursorAt(&desktop, 0, 24));
  ExpectScreen("window_desktop_fill");
  WindowClose(&desktop);
}

TEST_F(WindowTextTest, BackspaceBlanksTheCellToTheLeft) {
  TextWindow* win = Open(0, 0, 9, 2, 1);
  WindowWrite("abc\b", win);
  EXPECT_EQ(Inside(win)[0], "ab      ");
  EXPECT_TRUE(CursorAt(win, 2, 0));
  WindowWrite("\b\b\b", win);  // down to column 0 and beyond
  EXPECT_EQ(Inside(win)[0], "        ");
  EXPECT_TRUE(CursorAt(win, 0, 0));
  WindowWrite("x\r\b", win);
  EXPECT_EQ(Inside(win)[0], "        ") << "at column 0 the cell under the cursor";
  EXPECT_TRUE(CursorAt(win, 0, 0));
}

TEST_F(WindowTextTest, BackspaceOperationMovesLeftAndBlanksOnlyWhenDestructive) {
  TextWindow* win = Open(0, 0, 9, 2, 1);
  WindowPutString("abcdef", win);
  WindowBackspace(2, win);
  EXPECT_TRUE(CursorAt(win, 4, 0));
  EXPECT_EQ(Inside(win)[0], "abcdef  ");
  win->flags |= DestructiveBackspace;
  WindowBackspace(2, win);
  EXPECT_TRUE(CursorAt(win, 2, 0));
  EXPECT_EQ(Inside(win)[0], "ab  ef  ");
  WindowBackspace(5, win);
  EXPECT_TRUE(CursorAt(win, 0, 0));
  EXPECT_EQ(Inside(win)[0], "    ef  ");
}

TEST_F(WindowTextTest, TabsGoToTheNextStopOrTheLastColumn) {
  TextWindow* win = Open(0, 0, 21, 2, 1);  // inside width 20
  WindowWrite("a\tb", win);
  EXPECT_EQ(Inside(win)[0], "a                  b") << "a new window has no stops";
  EXPECT_TRUE(CursorAt(win, 19, 0));
  TabsEvery(8, win);
  win->cursorCol = 0;
  WindowTab(1, win);
  EXPECT_TRUE(CursorAt(win, 8, 0));
  WindowTab(1, win);
  EXPECT_TRUE(CursorAt(win, 16, 0));
  WindowTab(1, win);
  EXPECT_TRUE(CursorAt(win, 19, 0));
  WindowBackTab(1, win);
  EXPECT_TRUE(CursorAt(win, 16, 0));
  WindowBackTab(3, win);
  EXPECT_TRUE(CursorAt(win, 0, 0));
  win->cursorCol = 5;
  TabSet(win);
  win->cursorCol = 8;
  TabClear(win);
  win->cursorCol = 0;
  WindowTab(2, win);
  EXPECT_TRUE(CursorAt(win, 16, 0));
  TabsClear(win);
  win->cursorCol = 3;
  WindowBackTab(1, win);
  EXPECT_TRUE(CursorAt(win, 0, 0));
  WindowTab(0, win);
  EXPECT_TRUE(CursorAt(win, 0, 0)) << "a count below 1 does nothing";
  // Every 0: the only multiple of 0 is column 0.
  TabsEvery(0, win);
  WindowTab(1, win);
  EXPECT_TRUE(CursorAt(win, 19, 0));
  TabsEvery(-5, win);
  win->cursorCol = 0;
  WindowTab(1, win);
  EXPECT_TRUE(CursorAt(win, 5, 0));
}

TEST_F(WindowTextTest, BellSoundsOneToneAndWritesNothing) {
  TimerInstall(0xFFFF);
  TextWindow* win = Open(0, 0, 9, 2, 1);
  WindowWrite("a\ab", win);
  EXPECT_EQ(Inside(win)[0], "ab      ");
  pc.RunTicks(12);
  std::vector<rig::Tone> tones = pc.Tones();
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].divisor, 1165u) << "1024 Hz";
  EXPECT_EQ(tones[0].end - tones[0].start, 10 * rig::kTick);
  TimerRemove();
}

TEST_F(WindowTextTest, RepeatCharWithACountBelowOneWritesNothing) {
  TextWindow* win = Open(0, 0, 9, 2, 1);
  WindowRepeatChar(0, 'x', win);
  WindowRepeatChar(-5, 'x', win);
  EXPECT_EQ(Inside(win)[0], "        ");
  EXPECT_TRUE(CursorAt(win, 0, 0));
  WindowRepeatChar(3, 'x', win);
  EXPECT_EQ(Inside(win)[0], "xxx     ");
  EXPECT_TRUE(CursorAt(win, 3, 0));
}

TEST_F(WindowTextTest, PutTextStopsAtItsLimitOrTheTextsEnd) {
  TextWindow* win = Open(0, 0, 9, 2, 1);
  WindowPutText("abcdef", 3, win);
  WindowPutText("XY", 10, win);
  EXPECT_EQ(Inside(win)[0], "abcXY   ");
}

TEST_F(WindowTextTest, RepeatDownWritesAColumn) {
  TextWindow* win = Open(0, 0, 9, 5, 1);
  win->cursorCol = 2;
  win->cursorRow = 1;
  WindowRepeatDown(3, '|', win);
  EXPECT_EQ(Inside(win), (Rows{"        ", "  |     ", "  |     ", "  |     "}));
  EXPECT_TRUE(CursorAt(win, 3, 3));
}

// Without AutoAdvance, or from a column where it does not fit, text is cut at the window's
// right edge: nothing lands past it, on the screen or in contents.
TEST_F(WindowTextTest, TextThatDoesNotFitIsCutAtTheRightEdge) {
  FillPattern();
  std::string before = Snapshot();
  // The bottom-right corner of the screen: contents ends with the window's last cell.
  TextWindow* corner = Open(70, 24, 79, 24, 0);
  corner->flags &= uint16_t(~AutoAdvance);
  WindowPrintAt(5, 0, "0123456789012345678901234567890123456789", corner);
  EXPECT_EQ(Text(70, 24, 10), "     01234");
  EXPECT_EQ(ContentsRow(corner, 0), "     01234");
  EXPECT_TRUE(CursorAt(corner, 5, 0));

  TextWindow* framed = Open(10, 5, 19, 8, 1);
  framed->flags &= uint16_t(~AutoAdvance);
  WindowPrintAt(3, 0, "abcdefghijk", framed);
  EXPECT_EQ(Text(10, 6, 10), "\xB3   abcde\xB3") << "the frame stays";
  EXPECT_EQ(ContentsRow(framed, 1), "\xB3   abcde\xB3");
  EXPECT_EQ(Text(10, 7, 10), "\xB3        \xB3") << "nothing on the next row";
  WindowPutString("XYZ", framed);
  EXPECT_EQ(Inside(framed)[0], "   XYZde") << "the cursor did not move";

  // With AutoAdvance a cursor outside the window writes nothing and stays.
  framed->flags |= AutoAdvance;
  for (int16_t col : {int16_t{8}, int16_t{40}}) {
    WindowPrintAt(col, 1, "outside", framed);
    EXPECT_TRUE(CursorAt(framed, col, 1));
    WindowPutChar('!', framed);
    WindowWrite("again", framed);
  }
  for (int16_t row : {int16_t{2}, int16_t{-1}, int16_t{100}})
    WindowPrintAt(0, row, "outside", framed);
  EXPECT_EQ(Inside(framed)[1], "        ");
  EXPECT_EQ(Text(10, 8, 10), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
  for (int col = 20; col < 80; ++col) {
    for (int row = 5; row <= 8; ++row) {
      ASSERT_EQ(Char(col, row), uint8_t(before[size_t(row * 80 + col) * 2])) << col << "," << row;
    }
  }
}

TEST_F(WindowTextTest, ScrollUpAndDownMoveOnlyTheRegion) {
  TextWindow* win = Open(0, 0, 5, 5, 0);  // 6 x 6, unframed
  Fill(win);
  WindowSetScrollRegion(2, 5, win);  // rows 1-4
  EXPECT_TRUE(CursorAt(win, 0, 1));
  WindowScroll(0, win);
  EXPECT_EQ(Inside(win), (Rows{"aaaaaa", "cccccc", "dddddd", "eeeeee", "      ", "ffffff"}));
  WindowScroll(1, win);
  WindowScroll(1, win);
  EXPECT_EQ(Inside(win), (Rows{"aaaaaa", "      ", "      ", "cccccc", "dddddd", "ffffff"}));
  WindowScroll(2, win);  // not a direction
  win->flags &= uint16_t(~ScrollEnabled);
  WindowScroll(0, win);
  EXPECT_EQ(Inside(win), (Rows{"aaaaaa", "      ", "      ", "cccccc", "dddddd", "ffffff"}));
  win->flags |= ScrollEnabled;
  // A reverse line feed at the region's top scrolls down; elsewhere it moves up.
  win->cursorRow = 2;
  WindowReverseLineFeed(3, win);
  EXPECT_TRUE(CursorAt(win, 0, 1));
  EXPECT_EQ(Inside(win), (Rows{"aaaaaa", "      ", "      ", "      ", "      ", "ffffff"}));
  // Line feeds below the region do not scroll it, and stop at the window's last row.
  win->cursorRow = 5;
  WindowLineFeed(3, win);
  EXPECT_TRUE(CursorAt(win, 0, 5));
}

TEST_F(WindowTextTest, ScrollRegionAndCursorPositionsAreOneBasedAndChecked) {
  TextWindow* win = Open(0, 0, 11, 6, 1);  // inside 10 x 5
  struct Region {
    int16_t first, last;
    bool taken;
  };
  const Region regions[] = {{1, 5, true},  {2, 4, true},  {0, 3, false}, {3, 2, false},
                            {2, 6, false}, {6, 6, false}, {5, 5, true}};
  for (const Region& r : regions) {
    win->scrollTop = 0;
    win->scrollBottom = 5;
    win->cursorCol = 7;
    win->cursorRow = 3;
    WindowSetScrollRegion(r.first, r.last, win);
    SCOPED_TRACE(testing::Message() << r.first << "-" << r.last);
    EXPECT_EQ(win->scrollTop, r.taken ? r.first - 1 : 0);
    EXPECT_EQ(win->scrollBottom, r.taken ? r.last : 5);
    EXPECT_EQ(win->cursorCol, r.taken ? 0 : 7);
  }
  WindowSetCursor(2, 3, win);
  EXPECT_TRUE(CursorAt(win, 2, 1));
  WindowSetCursor(-4, 0, win);
  EXPECT_TRUE(CursorAt(win, 0, 0));
  WindowSetCursor(5, 10, win);
  EXPECT_TRUE(CursorAt(win, 9, 4));
  WindowSetCursor(6, 1, win);
  EXPECT_TRUE(CursorAt(win, 9, 4)) << "outside: the cursor stays";
  WindowSetCursor(1, 11, win);
  EXPECT_TRUE(CursorAt(win, 9, 4));
  WindowCursorLeft(4, win);
  EXPECT_TRUE(CursorAt(win, 5, 4));
  WindowCursorLeft(0, win);
  EXPECT_TRUE(CursorAt(win, 4, 4));
  WindowCursorLeft(9, win);
  EXPECT_TRUE(CursorAt(win, 0, 4));
  WindowCursorRight(3, win);
  EXPECT_TRUE(CursorAt(win, 3, 4));
  WindowCursorRight(-2, win);
  EXPECT_TRUE(CursorAt(win, 4, 4));
  WindowCursorRight(100, win);
  EXPECT_TRUE(CursorAt(win, 9, 4));
}

TEST_F(WindowTextTest, ClearOperationsAroundTheCursor) {
  struct Case {
    const char* name;
    void (*clear)(TextWindow*);
    Rows rows;
  };
  auto blank3 = [](TextWindow* w) { WindowBlank(3, w); };
  auto blank9 = [](TextWindow* w) { WindowBlank(9, w); };
  const Case cases[] = {
      {"line", WindowClearLine, {"aaaaaa", "bbbbbb", "      ", "dddddd", "eeeeee"}},
      {"to end of line", WindowClearToEol, {"aaaaaa", "bbbbbb", "cc    ", "dddddd", "eeeeee"}},
      {"to start of line", WindowClearToBol, {"aaaaaa", "bbbbbb", "  cccc", "dddddd", "eeeeee"}},
      {"to end", WindowClearToEnd, {"aaaaaa", "bbbbbb", "cc    ", "      ", "eeeeee"}},
      {"to top", WindowClearToTop, {"aaaaaa", "      ", "  cccc", "dddddd", "eeeeee"}},
      {"region", WindowClearRegion, {"aaaaaa", "      ", "      ", "      ", "eeeeee"}},
      {"blank", blank3, {"aaaaaa", "bbbbbb", "cc   c", "dddddd", "eeeeee"}},
      {"blank over a line's end", blank9, {"aaaaaa", "bbbbbb", "cc    ", "     d", "eeeeee"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextWindow win;
    ASSERT_EQ(WindowInit(0, 0, 5, 4, 0, 0, &win), 0);
    WindowShow(&win);
    Fill(&win);
    win.scrollTop = 1;
    win.scrollBottom = 4;  // rows 1-3
    win.cursorCol = 2;
    win.cursorRow = 2;
    uint16_t flags = win.flags;
    c.clear(&win);
    EXPECT_EQ(Inside(&win), c.rows);
    EXPECT_TRUE(CursorAt(&win, 2, 2));
    EXPECT_EQ(win.flags, flags);
    WindowClose(&win);
  }
}

TEST_F(WindowTextTest, ShiftCharsInsertsAndDeletesInTheCursorLine) {
  TextWindow* win = Open(0, 0, 9, 3, 1);  // inside 8 x 2
  win->colour = 0x1E;
  WindowPutString("abcdefgh", win);
  win->cursorCol = 2;
  win->cursorRow = 0;
  WindowShiftChars(1, '.', 2, win);
  EXPECT_EQ(Inside(win)[0], "abefgh..");
  EXPECT_EQ(Attr(8, 1), 0x1E);
  WindowShiftChars(0, '_', 3, win);
  EXPECT_EQ(Inside(win)[0], "ab___efg");
  WindowShiftChars(1, '#', 7, win);  // six cells from the cursor: fewer than 7
  EXPECT_EQ(Inside(win)[0], "ab___efg");
  WindowShiftChars(1, '#', 6, win);
  EXPECT_EQ(Inside(win)[0], "ab######");
  EXPECT_EQ(ContentsRow(win, 1),
            "\xB3"
            "ab######"
            "\xB3");
  EXPECT_EQ(Char(0, 1), 0xB3) << "the frame is repainted as it was";
  EXPECT_TRUE(CursorAt(win, 2, 0));
}

TEST_F(WindowTextTest, ShiftLinesInsertsAndDeletesInTheRegion) {
  TextWindow* win = Open(0, 0, 3, 4, 0);  // 4 x 5
  Fill(win);
  win->scrollTop = 0;
  win->scrollBottom = 4;  // rows 0-3; e stays outside
  win->cursorCol = 1;
  win->cursorRow = 1;
  win->colour = 0x2F;
  WindowShiftLines(1, '+', 2, win);
  EXPECT_EQ(Inside(win), (Rows{"aaaa", "++++", "++++", "bbbb", "eeee"}));
  EXPECT_EQ(Attr(0, 1), 0x2F);
  WindowShiftLines(0, '-', 1, win);
  EXPECT_EQ(Inside(win), (Rows{"aaaa", "++++", "bbbb", "----", "eeee"}));
  WindowShiftLines(0, '-', 4, win);  // three rows from the cursor to the region's end
  EXPECT_EQ(Inside(win), (Rows{"aaaa", "++++", "bbbb", "----", "eeee"}));
  win->cursorRow = 4;  // below the region
  WindowShiftLines(1, '!', 1, win);
  EXPECT_EQ(Inside(win), (Rows{"aaaa", "++++", "bbbb", "----", "eeee"}));
  EXPECT_TRUE(CursorAt(win, 1, 4));
}

// Whichever way a scroll reaches the screen (the rows already there moved, or the whole window
// repainted), the screen ends showing the window exactly as its contents hold it, and no cell
// outside it changes; drawing by another window, or a screen cleared by a mode set, is painted
// over by the next scroll, as by a repaint from contents.
TEST_F(WindowTextTest, ScrolledWindowsShowTheirContentsCellForCell) {
  struct Case {
    int16_t left, top, right, bottom, style;
  };
  // A framed window narrower than the screen, and an unframed one of whole screen rows.
  for (const Case& c : {Case{4, 3, 40, 12, 2}, Case{0, 14, 79, 22, 0}}) {
    SCOPED_TRACE(c.style);
    FillPattern();
    const std::string before = Snapshot();
    TextWindow win;
    ASSERT_EQ(WindowInit(c.left, c.top, c.right, c.bottom, c.style, 0, &win), 0);
    win.flags |= WrapAtEdge;
    WindowShow(&win);
    auto shown = [&win, &before](const char* step) {
      SCOPED_TRACE(step);
      for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
          bool inside = col >= win.left && col <= win.right && row >= win.top && row <= win.bottom;
          size_t at = inside ? size_t(((row - win.top) * win.width + col - win.left) * 2)
                             : size_t((row * 80 + col) * 2);
          uint8_t ch = inside ? win.contents[at] : uint8_t(before[at]);
          uint8_t attr = inside ? win.contents[at + 1] : uint8_t(before[at + 1]);
          ASSERT_EQ(Char(col, row), ch) << col << "," << row;
          ASSERT_EQ(Attr(col, row), attr) << col << "," << row;
        }
      }
    };
    // Lines of several colours, each longer than the inside is wide: every line wraps and
    // scrolls the window more than once.
    char line[160];
    for (int i = 0; i < 30; ++i) {
      win.colour = int16_t(0x10 + i % 7 * 0x11);
      snprintf(line, sizeof line, "line %02d %s\r\n", i,
               std::string(size_t(40 + i), char('a' + i % 26)).c_str());
      WindowWrite(line, &win);
    }
    shown("lines written");
    // A smaller scroll region: lines inserted and deleted, scrolls down and up.
    WindowSetScrollRegion(2, 6, &win);
    win.cursorRow = 2;
    WindowShiftLines(kScrollDown, '+', 2, &win);
    WindowShiftLines(kScrollUp, '-', 1, &win);
    WindowScroll(kScrollDown, &win);
    WindowReverseLineFeed(4, &win);
    WindowScroll(kScrollUp, &win);
    WindowWrite("last\r\n", &win);
    shown("region moved");
    // Another window drawn over part of this one, its cells left on the screen: the next
    // scroll paints this one over them.
    TextWindow over;
    ASSERT_EQ(WindowInit(int16_t(c.left + 10), int16_t(c.top + 2), int16_t(c.left + 26),
                         int16_t(c.top + 6), 1, kNoSaveUnder, &over),
              0);
    WindowShow(&over);
    WindowClose(&over);
    WindowScroll(kScrollUp, &win);
    shown("scrolled over another window");
    // A mode set clears the screen behind the engine's back.
    RestoreVideo();
    WindowScroll(kScrollDown, &win);
    for (int row = win.top; row <= win.bottom; ++row) {
      for (int col = win.left; col <= win.right; ++col) {
        size_t at = size_t(((row - win.top) * win.width + col - win.left) * 2);
        ASSERT_EQ(Char(col, row), win.contents[at]) << "after a mode set " << col << "," << row;
        ASSERT_EQ(Attr(col, row), win.contents[at + 1]) << col << "," << row;
      }
    }
    WindowClose(&win);
  }
}

TEST_F(WindowTextTest, CellsUnderTheCursor) {
  TextWindow* win = Open(0, 0, 9, 2, 1);
  win->colour = 0x1E;
  WindowPutString("abc", win);
  win->cursorCol = 1;
  EXPECT_EQ(WindowCharAt(win), 'b');
  EXPECT_EQ(WindowAttrAt(win), 0x1E);
  WindowPutCharKeepBg('X', win);
  EXPECT_TRUE(CursorAt(win, 1, 0));
  EXPECT_EQ(Char(2, 1), 'X');
  EXPECT_EQ(Attr(2, 1), 0x10) << "black on the cell's blue";
  win->cursorCol = 20;
  EXPECT_EQ(WindowCharAt(win), 0) << "outside the window";
}

}  // namespace
