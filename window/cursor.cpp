// Moving a window's cursor: lines, tabs and tab stops, single cells, absolute positions, the
// scroll region, and backspacing.
#include "window/engine.h"
#include "window/window.h"

namespace {

// Moves the cursor by changing cursorCol and cursorRow, which count from 0 inside the frame; cells
// change only when a line move scrolls or a destructive backspace blanks. WindowSetCursor and
// WindowSetScrollRegion take positions from 1 and convert them. Tab stops are one byte per column:
// the tab setters write them once HasBuffers holds, and WindowTab and WindowBackTab read them
// through TabStopAt, which answers false outside the inside or without an array. The public
// functions do nothing for a null window.
bool TabStopAt(const TextWindow* win, int16_t col) {
  return win->tabStops != nullptr && col >= 0 && col < engine::InsideWidth(win) &&
         col < win->width + 4 && win->tabStops[col] != 0;
}

}  // namespace

void WindowLineFeed(int16_t count, TextWindow* win) {
  if (win == nullptr) return;
  if (count < 1) count = 1;
  for (; count > 0; --count) engine::NextLine(win);
}

void WindowReverseLineFeed(int16_t count, TextWindow* win) {
  if (win == nullptr) return;
  if (count < 1) count = 1;
  // On the region's first row the text scrolls down and the row stays; elsewhere the cursor
  // climbs, stopping at row 0. No column is set here, whereas NextLine goes to the start of a
  // line.
  for (; count > 0; --count) {
    if (win->cursorRow == win->scrollTop) {
      WindowScroll(kScrollDown, win);
    } else if (win->cursorRow > 0) {
      win->cursorRow = int16_t(win->cursorRow - 1);
    }
  }
}

void WindowTab(int16_t count, TextWindow* win) {
  if (win == nullptr) return;
  int16_t last = int16_t(engine::InsideWidth(win) - 1);
  for (; count > 0; --count) {
    // The first step leaves a stop the cursor already stands on; without it a second tab would not
    // move. With stops every 8, column 8 goes to 9 and then on to 16. With no stop ahead the last
    // column is the end.
    if (win->cursorCol < last) win->cursorCol = int16_t(win->cursorCol + 1);
    while (win->cursorCol < last && !TabStopAt(win, win->cursorCol)) {
      win->cursorCol = int16_t(win->cursorCol + 1);
    }
  }
}

void WindowBackTab(int16_t count, TextWindow* win) {
  if (win == nullptr) return;
  for (; count > 0; --count) {
    // The same first step to the left: column 16 goes back to 8, and so does column 10.
    if (win->cursorCol > 0) win->cursorCol = int16_t(win->cursorCol - 1);
    while (win->cursorCol > 0 && !TabStopAt(win, win->cursorCol)) {
      win->cursorCol = int16_t(win->cursorCol - 1);
    }
  }
}

void TabsClear(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  for (int16_t col = 0; col < win->width + 4; ++col) win->tabStops[col] = 0;
}

void TabsEvery(int16_t n, TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  TabsClear(win);
  // The multiples of n; of 0 there is only 0 itself.
  int32_t step = n < 0 ? -int32_t(n) : int32_t(n);
  int16_t iw = engine::InsideWidth(win);
  for (int16_t col = 0; col < iw; ++col) {
    // Testing step for 0 first keeps the remainder from dividing by zero.
    win->tabStops[col] = step == 0 ? col == 0 : col % step == 0;
  }
}

void TabSet(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  if (win->cursorCol >= 0 && win->cursorCol < engine::InsideWidth(win)) {
    win->tabStops[win->cursorCol] = 1;
  }
}

void TabClear(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  if (win->cursorCol >= 0 && win->cursorCol < engine::InsideWidth(win)) {
    win->tabStops[win->cursorCol] = 0;
  }
}

void WindowCursorLeft(int16_t count, TextWindow* win) {
  if (win == nullptr) return;
  if (count < 1) count = 1;
  win->cursorCol = win->cursorCol > count ? int16_t(win->cursorCol - count) : int16_t(0);
}

void WindowCursorRight(int16_t count, TextWindow* win) {
  if (win == nullptr) return;
  if (count < 1) count = 1;
  // Added in 32 bits, because column 70 plus a count of 32767 would not fit in 16.
  int32_t col = int32_t(win->cursorCol) + count;
  int32_t last = engine::InsideWidth(win) - 1;
  win->cursorCol = int16_t(col < last ? col : last);
}

void WindowSetCursor(int16_t row, int16_t col, TextWindow* win) {
  if (win == nullptr) return;
  if (row < 1) row = 1;
  if (col < 1) col = 1;
  // Both positions must fit or the cursor stays where it was; values below 1 have already become
  // 1.
  if (row <= engine::InsideHeight(win) && col <= engine::InsideWidth(win)) {
    win->cursorCol = int16_t(col - 1);
    win->cursorRow = int16_t(row - 1);
  }
}

void WindowSetScrollRegion(int16_t first, int16_t last, TextWindow* win) {
  if (win == nullptr) return;
  int16_t ih = engine::InsideHeight(win);
  if (first < 1 || first > ih || last < first || last > ih) return;
  // The region is kept as a first row from 0 and an end row not included: 3 to 10 becomes
  // scrollTop 2 and scrollBottom 10, rows 2 to 9.
  win->scrollTop = int16_t(first - 1);
  win->scrollBottom = last;
  win->cursorCol = 0;
  win->cursorRow = win->scrollTop;
}

void WindowBackspace(int16_t count, TextWindow* win) {
  if (win == nullptr) return;
  for (; count > 0; --count) {
    // Column 0 is a stop: the cursor does not climb to the line above.
    if (win->cursorCol <= 0) continue;
    win->cursorCol = int16_t(win->cursorCol - 1);
    if ((win->flags & DestructiveBackspace) != 0) {
      // The blank goes into the cell just stepped onto; with AutoAdvance on, writing it would move
      // the cursor right again.
      engine::PushFlag(win, AutoAdvance);
      win->flags &= uint16_t(~AutoAdvance);
      WindowPutChar(' ', win);
      engine::PopFlag(win, AutoAdvance);
    }
  }
}
