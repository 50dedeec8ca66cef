// The window engine's windows on the screen: their rectangles, showing, closing and moving
// them, frames and titles, the monochrome mapping, and windows whose buffers could not be had.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/golden.h"
#include "tests/window_fixture.h"

namespace {

using golden::ExpectScreen;

TEST_F(WindowTest, RectanglesAreClampedToTheScreen) {
  struct Case {
    int16_t left, top, right, bottom, style;
    int16_t wantLeft, wantTop, wantRight, wantBottom;
  };
  // The last case shows how the minimum size is met where there is room: a framed 2 x 1 window at
  // (10, 5) grows right and down to (12, 7). At the screen's corner there is none, so left and top
  // step back instead, from (79, 24) to (77, 22). The third and fourth cases have no frame, so a
  // single cell is enough for them.
  const Case cases[] = {
      {-5, -5, 200, 200, 2, 0, 0, 79, 24},
      {79, 24, 79, 24, 2, 77, 22, 79, 24},  // a framed window keeps 3 x 3 cells
      {10, 5, 5, 2, 0, 10, 5, 10, 5},       // right and bottom before left and top: 1 x 1
      {79, 24, 100, 100, 0, 79, 24, 79, 24},
      {10, 5, 11, 5, 1, 10, 5, 12, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom
                                    << " style " << c.style);
    TextWindow win;
    ASSERT_EQ(WindowInit(c.left, c.top, c.right, c.bottom, c.style, 1, &win), 0);
    EXPECT_EQ(win.left, c.wantLeft);
    EXPECT_EQ(win.top, c.wantTop);
    EXPECT_EQ(win.right, c.wantRight);
    EXPECT_EQ(win.bottom, c.wantBottom);
    // Right and bottom are the last cells inside the window, not the first ones beyond it, hence
    // the + 1.
    EXPECT_EQ(win.width, c.wantRight - c.wantLeft + 1);
    EXPECT_EQ(win.height, c.wantBottom - c.wantTop + 1);
    WindowClose(&win);
  }
}

TEST_F(WindowTest, AFreshWindowHasTheDefaultsAndDrawsNothing) {
  std::string before = Snapshot();
  TextWindow win;
  // A record on the stack holds whatever was there before. Filling it with a non-zero byte makes a
  // field that WindowInit forgets to set show up below, above all a pointer that ought to be null.
  memset(&win, 0xA5, sizeof win);
  ASSERT_EQ(WindowInit(10, 5, 29, 9, 2, 1, &win), 0);
  EXPECT_EQ(win.colour, 0x4E);
  EXPECT_EQ(win.frameColour, 0x4F);
  EXPECT_EQ(win.titleColumn, -1);
  EXPECT_EQ(win.title, nullptr);
  EXPECT_EQ(win.shadow, nullptr);
  EXPECT_EQ(win.cursorCol, 0);
  EXPECT_EQ(win.cursorRow, 0);
  EXPECT_EQ(win.scrollTop, 0);
  // The region's end equals the number of inside rows: rows 5 to 9 are 5, less 2 for the frame.
  // The unframed window below has 4 rows and gets 4.
  EXPECT_EQ(win.scrollBottom, 3);
  // The whole word is compared, so a flag that is set without being asked for, such as
  // UseCoverMask, fails too.
  EXPECT_EQ(win.flags, AutoAdvance | ScrollEnabled | Framed | SaveUnder);
  EXPECT_EQ(win.frameStyle, 2);
  // Never shown, it has nothing to put back: closing it leaves the screen alone.
  WindowClose(&win);
  EXPECT_TRUE(ScreenIs(before));

  // Only saveUnder = 1 asks for the screen to be saved; an unframed window's region is its
  // whole height.
  ASSERT_EQ(WindowInit(0, 0, 9, 3, 0, 2, &win), 0);
  EXPECT_EQ(win.flags, AutoAdvance | ScrollEnabled);
  EXPECT_EQ(win.scrollBottom, 4);
  WindowClose(&win);
  EXPECT_TRUE(ScreenIs(before));
}

TEST_F(WindowTest, FramedWindowWithItsTitle) {
  TextWindow win;
  // The window is 20 wide and the title 4 characters long, so centring starts it at column (20 -
  // 4) / 2 = 8, after the corner and seven line characters.
  ASSERT_EQ(WindowInit(30, 10, 49, 14, 2, 1, &win), 0);
  win.title = " Hi ";
  WindowShow(&win);
  EXPECT_EQ(win.cursorCol, 0);
  EXPECT_EQ(win.cursorRow, 0);
  // ╔═══════ Hi ═══════╗ over ║ blanks ║ and ╚═…═╝, frame and title in 4Fh, inside 4Eh.
  ExpectScreen("window_frame_style2_title");
  EXPECT_EQ(win.colour, 0x4E) << "the frame colour was only borrowed";
  EXPECT_EQ(win.flags, AutoAdvance | ScrollEnabled | Framed | SaveUnder);
  WindowClose(&win);
}

TEST_F(WindowTest, ATitleIsDrawnOnlyWhenItFitsBetweenTheCorners) {
  TextWindow win;
  ASSERT_EQ(WindowInit(0, 0, 9, 2, 1, 1, &win), 0);
  win.title = "12345678";  // exactly width - 2
  WindowShow(&win);
  // The literal is in pieces because a hex escape takes in every hex digit that follows it:
  // written in one piece, the 1 after \xDA would become part of the escape.
  EXPECT_EQ(Text(0, 0, 10),
            "\xDA"
            "12345678"
            "\xBF");
  win.title = "123456789";
  // Showing the window again redraws the whole top row. The title is now 9 characters for 8
  // places, so plain frame line replaces the old title and no shortened one appears.
  WindowShow(&win);
  EXPECT_EQ(Text(0, 0, 10), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  WindowClose(&win);
}

TEST_F(WindowTest, TitleColumnsCountOverTheOuterWidth) {
  struct Case {
    int16_t column;
    const char* row;  // the top row of a 12-wide style 1 window with title "ab"
  };
  // Zero and above is a column counted from the window's left edge, corner included; the negative
  // values are positions to work out. In a width of 12 with a 2-character title, -1 centres it at
  // (12 - 2) / 2 = 5, -2 puts it at column 0 and -3 at 12 - 2 = 10, over the right corner. The
  // literals are split so that the hex escapes do not take in the letters a and b.
  const Case cases[] = {
      {-1,
       "\xDA\xC4\xC4\xC4\xC4"
       "ab"
       "\xC4\xC4\xC4\xC4\xBF"},
      {-2, "ab\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF"},  // over the corner
      {-3,
       "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
       "ab"},
      {3,
       "\xDA\xC4\xC4"
       "ab"
       "\xC4\xC4\xC4\xC4\xC4\xC4\xBF"},
      // From column 11 the title runs into the window's edge and is cut there.
      {11,
       "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
       "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    TextWindow win;
    ASSERT_EQ(WindowInit(20, 3, 31, 5, 1, 1, &win), 0);
    win.title = "ab";
    win.titleColumn = c.column;
    WindowShow(&win);
    EXPECT_EQ(Text(20, 3, 12), c.row);
    // Column 32 is the first one right of the window, where the b of the title started at column
    // 11 would land if it were not cut. The cell must still be the fresh screen's blank in
    // attribute 07h.
    EXPECT_EQ(Char(32, 3), 0x20) << "nothing beyond the window";
    EXPECT_EQ(Attr(32, 3), 0x07);
    WindowClose(&win);
  }
}

TEST_F(WindowTest, EveryFrameStyle) {
  TextWindow wins[5];
  for (int16_t style = 1; style <= 5; ++style) {
    TextWindow& win = wins[style - 1];
    // Each window is 14 wide in a step of 16, so two columns stay free between neighbours and the
    // fifth ends at column 77, still on the screen.
    int16_t left = int16_t((style - 1) * 16);
    ASSERT_EQ(WindowInit(left, 2, int16_t(left + 13), 7, style, 0, &win), 0);
    win.colour = 0x1E;
    win.frameColour = int16_t(0x10 + style + 8);
    win.title = " Style ";
    win.titleColumn = -2;
    WindowShow(&win);
    WindowPrintAt(-1, 1, "text", &win);
  }
  ExpectScreen("window_frame_styles");
  for (TextWindow& win : wins) WindowClose(&win);
}

TEST_F(WindowTest, ShowThenCloseGivesTheScreenBackByteForByte) {
  FillPattern();
  std::string before = Snapshot();
  TextWindow win;
  ASSERT_EQ(WindowInit(5, 3, 40, 12, 2, 1, &win), 0);
  win.title = " Title ";
  WindowShow(&win);
  WindowWrite("Some text\r\nand more", &win);
  // Without this check the test would also pass if showing and writing drew nothing at all.
  EXPECT_NE(Snapshot(), before);
  WindowClose(&win);
  EXPECT_TRUE(ScreenIs(before));
}

TEST_F(WindowTest, WithoutSaveUnderTheWindowStaysAfterClose) {
  FillPattern();
  TextWindow win;
  ASSERT_EQ(WindowInit(5, 3, 14, 5, 0, 0, &win), 0);
  WindowShow(&win);
  WindowPutString("stays", &win);
  WindowClose(&win);
  // The blanks after the text come from WindowShow, which cleared the inside over the pattern; the
  // text alone would leave pattern characters in columns 10 to 14.
  EXPECT_EQ(Text(5, 3, 10), "stays     ");
  EXPECT_EQ(Attr(5, 3), 0x4E);
}

TEST_F(WindowTest, OverlappingWindowsClosedInReverseOrder) {
  FillPattern();
  std::string before = Snapshot();
  TextWindow first;
  TextWindow second;
  ASSERT_EQ(WindowInit(5, 3, 40, 12, 2, 1, &first), 0);
  WindowShow(&first);
  WindowPutString("first window", &first);
  std::string withFirst = Snapshot();
  // The two windows share columns 30 to 40 of rows 8 to 12. There the second window saves cells of
  // the first, not of the pattern, which is why it has to be closed first: closed last, it would
  // put pieces of the first window back on the screen.
  ASSERT_EQ(WindowInit(30, 8, 60, 20, 1, 1, &second), 0);
  second.colour = 0x70;
  WindowShow(&second);
  WindowPutString("second window", &second);
  WindowClose(&second);
  EXPECT_TRUE(ScreenIs(withFirst));
  WindowClose(&first);
  EXPECT_TRUE(ScreenIs(before));
}

TEST_F(WindowTest, AStripThatSavedTheScreenWithoutBeingShownPutsItBackOnClose) {
  // The way a shadow strip is drawn: the screen into contents, the screen into saveBuffer,
  // contents (darkened by its owner) back onto the screen; closing puts the screen back.
  FillPattern();
  std::string before = Snapshot();
  TextWindow strip;
  ASSERT_EQ(WindowInit(20, 10, 21, 15, 0, 1, &strip), 0);
  WindowCopyScreen(0, 0, &strip);
  // Both copies from the screen must come before the copy back to it. Taken after that, saveBuffer
  // would hold the darkened cells, and closing would leave the shadow behind.
  WindowCopyScreen(0, 1, &strip);
  // A cell is two bytes, character then attribute, so the odd bytes change the colour of the
  // strip's 12 cells and leave their characters alone.
  for (int i = 0; i < strip.width * strip.height; ++i) strip.contents[i * 2 + 1] = 0x08;
  WindowCopyScreen(1, 0, &strip);
  EXPECT_EQ(Char(20, 10), uint8_t(before[(10 * 80 + 20) * 2])) << "characters kept";
  EXPECT_EQ(Attr(21, 15), 0x08);
  // WindowShow was never called, so closing has to go by the copy made into saveBuffer. A window
  // that was neither shown nor copied puts nothing back.
  WindowClose(&strip);
  EXPECT_TRUE(ScreenIs(before));
}

TEST_F(WindowTest, AFrameStyleBeyondTheTableDrawsNoFrame) {
  FillPattern();
  std::string before = Snapshot();
  // These are neither 0, which means no frame, nor one of the styles 1 to 5.
  for (int16_t style : {int16_t{6}, int16_t{9}, int16_t{-1}}) {
    TextWindow win;
    ASSERT_EQ(WindowInit(10, 10, 19, 14, style, 1, &win), 0);
    EXPECT_NE(win.flags & Framed, 0);
    win.title = "t";
    WindowShow(&win);
    EXPECT_EQ(Char(10, 10), uint8_t(before[(10 * 80 + 10) * 2])) << style;
    // The window still counts as framed, so its inside is the 8 columns from 11 and only that is
    // cleared. The ring around it keeps the background, as the corner cell shows.
    EXPECT_EQ(Text(11, 11, 8), "        ");
    WindowClose(&win);
    EXPECT_TRUE(ScreenIs(before));
  }
}

TEST_F(WindowTest, MonochromeMapping) {
  struct Case {
    CellAttr attr, mono;
  };
  // In the monochrome modes the blink and intensity bits (80h and 08h) are kept. A light grey
  // background stays, with black on it: 79h gives 78h. Any other background turns black with light
  // grey characters: 1Eh has the intensity bit and gives 0Fh, 17h has not and gives 07h, and even
  // 00h becomes the visible 07h.
  const Case cases[] = {{0x79, 0x78}, {0x70, 0x70}, {0x1E, 0x0F}, {0x4F, 0x0F}, {0x4E, 0x0F},
                        {0x07, 0x07}, {0x17, 0x07}, {0xF0, 0xF0}, {0x8C, 0x8F}, {0x00, 0x07}};
  // Colour mode comes last, so VideoMode is 3 again for the InverseAttr checks after the loop.
  for (uint16_t mode : {uint16_t{2}, uint16_t{7}, uint16_t{3}}) {
    VideoMode = mode;
    for (const Case& c : cases) {
      EXPECT_EQ(MapAttr(c.attr), mode == 3 ? c.attr : c.mono)
          << "mode " << mode << " attr " << int(c.attr);
    }
  }
  // Foreground and background change places: 4Eh has background 4 and foreground 6 plus intensity,
  // which gives 64h.
  EXPECT_EQ(InverseAttr(0x4E), 0x64) << "the intensity bit is dropped";
  EXPECT_EQ(InverseAttr(0x1F), 0x71);
  EXPECT_EQ(InverseAttr(0xF0), 0x0F) << "blink becomes intensity";
}

TEST_F(WindowTest, MonochromeScreenShowsMappedCells) {
  UseScreen(7);
  TextWindow win;
  ASSERT_EQ(WindowInit(0, 0, 9, 2, 1, 1, &win), 0);
  win.frameColour = 0x79;
  WindowShow(&win);
  WindowPutString("mono", &win);
  EXPECT_EQ(Attr(0, 0), 0x78);
  EXPECT_EQ(Attr(1, 1), 0x0F);
  EXPECT_EQ(Attr(8, 1), 0x0F);
  EXPECT_EQ(win.colour, 0x4E) << "the window keeps its own colour";
  // contents is indexed by outer coordinates, frame included, so the first inside cell of this
  // 10-wide window is row 1, column 1.
  EXPECT_EQ(win.contents[(1 * 10 + 1) * 2 + 1], 0x0F) << "contents holds what the screen shows";
  WindowClose(&win);
}

TEST_F(WindowTest, MoveTakesTheWindowAndPutsTheScreenBack) {
  FillPattern();
  std::string before = Snapshot();
  TextWindow win;
  ASSERT_EQ(WindowInit(2, 2, 11, 5, 1, 1, &win), 0);
  WindowShow(&win);
  WindowPutString("moving", &win);
  std::string shown = Snapshot();
  WindowMove(40, 10, &win);
  EXPECT_EQ(win.left, 40);
  EXPECT_EQ(win.top, 10);
  EXPECT_EQ(win.right, 49);
  EXPECT_EQ(win.bottom, 13);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 10; ++col) {
      // Characters at the new place are compared with the window as it stood before the move, and
      // those at the old place with the pattern. The two rectangles do not overlap, so every cell
      // has one expected value. Attributes are compared after closing, over the whole screen.
      EXPECT_EQ(Char(40 + col, 10 + row), uint8_t(shown[size_t((2 + row) * 80 + 2 + col) * 2]));
      EXPECT_EQ(Char(2 + col, 2 + row), uint8_t(before[size_t((2 + row) * 80 + 2 + col) * 2]));
    }
  }
  WindowClose(&win);
  EXPECT_TRUE(ScreenIs(before));
}

TEST_F(WindowTest, AWindowMovedPartlyOffTheScreenDrawsOnlyItsCellsOnTheScreen) {
  FillPattern();
  std::string before = Snapshot();
  TextWindow win;
  ASSERT_EQ(WindowInit(0, 0, 9, 3, 1, 1, &win), 0);
  WindowShow(&win);
  WindowMove(75, 23, &win);  // columns 75-84, rows 23-26
  EXPECT_EQ(Text(75, 23, 5), "\xDA\xC4\xC4\xC4\xC4");
  EXPECT_EQ(Text(75, 24, 5), "\xB3    ");
  // Nothing wrapped onto the next row's start, or onto the top of the screen.
  EXPECT_TRUE(Snapshot().substr(0, 2 * 80 * 23 + 2 * 75) == before.substr(0, 2 * 80 * 23 + 2 * 75));
  // Unlike WindowInit, a move does not clamp. Of the 10 x 4 window only outer columns 5 to 9 of
  // rows 2 and 3 are on the screen now, at columns 0 to 4 of rows 0 and 1: the end of the last
  // inside row, then the right half of the bottom frame.
  WindowMove(-5, -2, &win);
  EXPECT_EQ(Text(0, 0, 5), "    \xB3");
  EXPECT_EQ(Text(0, 1, 5), "\xC4\xC4\xC4\xC4\xD9");
  // From row 23 to the end the screen is as before, so the cells the window covered at its first
  // overhanging place were put back when it left.
  EXPECT_TRUE(Snapshot().substr(2 * 80 * 23) == before.substr(2 * 80 * 23));
  WindowClose(&win);
  EXPECT_TRUE(ScreenIs(before));
}

TEST_F(WindowTest, CoverMaskKeepsCoveredCellsOffTheScreen) {
  FillPattern();
  std::string before = Snapshot();
  TextWindow win;
  ASSERT_EQ(WindowInit(10, 10, 19, 12, 0, 1, &win), 0);
  WindowShow(&win);
  // The mask has one byte for each outer cell, row by row, and counts only while UseCoverMask is
  // set. With the window at (10, 10), this cell is screen (13, 11).
  win.coverMask[1 * 10 + 3] = 1;  // outer (3, 1)
  win.flags |= UseCoverMask;
  win.cursorRow = 1;
  WindowPutString("abcdefghij", &win);
  EXPECT_EQ(Text(10, 11, 3), "abc");
  EXPECT_EQ(Char(13, 11), ' ') << "covered: the blank of WindowShow stays on the screen";
  EXPECT_EQ(Text(14, 11, 6), "efghij");
  EXPECT_EQ(win.contents[(1 * 10 + 3) * 2], 'd') << "contents still written";
  // Copies pass over the covered cell too, both ways.
  pc::WriteCell(pc::AddressPlus(VideoBuffer, (11 * 80 + 13) * 2), 0x1234);
  // The cell just written holds the character 34h. Had the copy read it, contents would now hold
  // that instead of the d.
  WindowCopyScreen(0, 0, &win);
  EXPECT_EQ(win.contents[(1 * 10 + 3) * 2], 'd');
  // With the flag off the mask is ignored, so the repaint brings out the d that contents had kept
  // all along. The flag goes back on before the close, which then has to pass over the cell again.
  win.flags &= uint16_t(~UseCoverMask);
  WindowRepaintRow(1, &win);
  EXPECT_EQ(Char(13, 11), 'd');
  win.flags |= UseCoverMask;
  WindowClose(&win);
  EXPECT_EQ(Char(13, 11), 'd') << "the covered cell is not put back either";
  EXPECT_EQ(Char(14, 11), uint8_t(before[(11 * 80 + 14) * 2]));
}

TEST_F(WindowTest, RepaintRowAndColumnComeFromContents) {
  TextWindow win;
  ASSERT_EQ(WindowInit(0, 0, 4, 2, 0, 0, &win), 0);
  WindowShow(&win);
  // The characters go straight into contents and not through a drawing call, so the screen stays
  // blank until a repaint. The 5 x 3 window holds a to o: row 1 is f to j, and column 4 is e, j,
  // o.
  for (int i = 0; i < 15; ++i) win.contents[i * 2] = uint8_t('a' + i);
  WindowRepaintRow(1, &win);
  EXPECT_EQ(Text(0, 0, 5), "     ");
  EXPECT_EQ(Text(0, 1, 5), "fghij");
  WindowRepaintColumn(4, &win);
  EXPECT_EQ(Char(4, 0), 'e');
  EXPECT_EQ(Char(4, 2), 'o');
  EXPECT_EQ(Char(3, 2), ' ');
  WindowRepaintRow(3, &win);  // not a row of the window
  WindowRepaintColumn(-1, &win);
  WindowClose(&win);
}

// An allocator that fails from its failAt-th call on.
int allocations = 0;
int failAt = 0;
// It takes calloc's arguments so that it can stand in for it in WindowAllocate. With failAt at 3,
// calls 1 and 2 succeed and every later one returns null; the count must be set back to 0 before
// each use.
void* FailingAllocate(size_t count, size_t size) {
  return ++allocations >= failAt ? nullptr : calloc(count, size);
}

class FailedWindowTest : public WindowTest {
 protected:
  // WindowAllocate is global, so it is put back here even when a test ends early; otherwise later
  // tests could get no buffers.
  ~FailedWindowTest() override { WindowAllocate = calloc; }
};

TEST_F(FailedWindowTest, EveryOperationOnAWindowWithoutBuffersIsHarmless) {
  FillPattern();
  std::string before = Snapshot();
  // Round 0 takes the zeroed record; rounds 1 to 4 let the first, second, third or fourth
  // allocation of WindowInit fail. Whichever it is, all four pointers must end up null, including
  // those whose allocation had succeeded.
  for (int fail = 0; fail <= 4; ++fail) {
    SCOPED_TRACE(fail);
    TextWindow win;
    if (fail == 0) {
      memset(&win, 0, sizeof win);  // a zeroed record, never initialised
    } else {
      allocations = 0;
      failAt = fail;
      WindowAllocate = FailingAllocate;
      EXPECT_EQ(WindowInit(5, 5, 30, 12, 2, 1, &win), -1);
      WindowAllocate = calloc;
      EXPECT_EQ(win.contents, nullptr);
      EXPECT_EQ(win.saveBuffer, nullptr);
      EXPECT_EQ(win.coverMask, nullptr);
      EXPECT_EQ(win.tabStops, nullptr);
    }
    win.title = "title";
    WindowShow(&win);
    WindowFrame(&win);
    WindowClear(&win);
    WindowCopyScreen(1, 1, &win);
    WindowCopyScreen(0, 0, &win);
    WindowPutChar('x', &win);
    WindowPutString("text", &win);
    WindowPrintAt(-1, 2, "centred", &win);
    WindowWrite("a\tb\r\nc\bd", &win);
    WindowRepeatChar(100, '*', &win);
    WindowRepeatDown(10, '|', &win);
    WindowPutCharKeepBg('k', &win);
    // With no contents to read from, both the character and the attribute come back as 0.
    EXPECT_EQ(WindowCharAt(&win), 0);
    EXPECT_EQ(WindowAttrAt(&win), 0);
    WindowLineFeed(40, &win);
    WindowReverseLineFeed(40, &win);
    WindowScroll(0, &win);
    WindowScroll(1, &win);
    WindowHDivider(1, 1, &win);
    WindowVDivider(1, 0, &win);
    WindowRepaintRow(0, &win);
    WindowRepaintColumn(0, &win);
    WindowClearLine(&win);
    WindowClearToEol(&win);
    WindowClearToBol(&win);
    WindowClearToEnd(&win);
    WindowClearToTop(&win);
    WindowClearRegion(&win);
    WindowBlank(10, &win);
    TabsEvery(8, &win);
    TabSet(&win);
    TabClear(&win);
    TabsClear(&win);
    WindowTab(3, &win);
    WindowBackTab(3, &win);
    WindowShiftChars(1, ' ', 1, &win);
    WindowShiftLines(1, ' ', 1, &win);
    WindowBackspace(2, &win);
    WindowMove(0, 0, &win);
    // Closing must be repeatable: the second call finds a record that is already closed and still
    // returns 0.
    EXPECT_EQ(WindowClose(&win), 0);
    EXPECT_EQ(WindowClose(&win), 0);
    EXPECT_TRUE(ScreenIs(before));
    // The record can be initialised again.
    ASSERT_EQ(WindowInit(5, 5, 30, 12, 2, 1, &win), 0);
    WindowShow(&win);
    WindowClose(&win);
    EXPECT_TRUE(ScreenIs(before));
  }
}

TEST_F(WindowTest, FlagStackLosesPushesWhenFullAndPopsZeroWhenEmpty) {
  // The words run from 1, so none of them can be mistaken for the 0 that stands for a lost or
  // missing one.
  for (int i = 0; i < kFlagStackSize; ++i) FlagPush(uint16_t(i + 1));
  FlagPush(0xBEEF);
  FlagPush(0xCAFE);
  EXPECT_EQ(FlagStackDepth, kFlagStackSize);
  // Drawing with the stack full writes nothing beyond it, and leaves the words in it alone.
  TextWindow win;
  // Whatever these calls push now is lost and popped again as 0, so pushes and pops still pair up
  // and the stored words stay as they were.
  ASSERT_EQ(WindowInit(0, 0, 9, 2, 1, 1, &win), 0);
  WindowShow(&win);
  EXPECT_EQ(Char(0, 0), 0xDA);
  WindowWrite("text\r\n\r\n\r\n", &win);
  WindowClose(&win);
  // Pops answer pushes in reverse order, the lost ones included: the first two stand for CAFEh and
  // BEEFh and give 0, and only then do the stored words come back, the last first.
  EXPECT_EQ(FlagPop(), 0) << "lost";
  EXPECT_EQ(FlagPop(), 0) << "lost";
  for (int i = kFlagStackSize; i > 0; --i) ASSERT_EQ(FlagPop(), i);
  // Popping an empty stack must leave the depth at 0 and not take it below, or the next push would
  // go to the wrong place.
  EXPECT_EQ(FlagPop(), 0) << "empty";
  EXPECT_EQ(FlagStackDepth, 0);
  FlagPush(7);
  EXPECT_EQ(FlagPop(), 7) << "still works after popping an empty stack";
}

}  // namespace
