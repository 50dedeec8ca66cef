// Moving a window's own image: scrolling the scroll region, and inserting and deleting cells
// of a line or lines of the region at the cursor.  The work is done in contents, and the screen
// then shows contents: the whole window is repainted, or, when the screen is known to show the
// window as its contents held it before (engine::ScreenShowsContents), the lines that moved are
// moved on the screen too, as one block move, and only the lines filled are written.  Either
// way the screen ends the same; it is never read.
#include <cstring>

#include "window/engine.h"
#include "window/window.h"

namespace {

// The contents cell at inside (col, row).
uint8_t* Cell(TextWindow* win, int16_t col, int16_t row) {
  int16_t f = engine::FrameOffset(win);
  return win->contents + 2 * engine::CellIndex(win, int16_t(col + f), int16_t(row + f));
}

void CopyLine(TextWindow* win, int16_t from, int16_t to) {
  memmove(Cell(win, 0, to), Cell(win, 0, from), size_t(2 * engine::InsideWidth(win)));
}

void FillLine(TextWindow* win, int16_t row, uint8_t ch) {
  // The first cell, then the cells filled so far copied after them, doubling each time.
  const size_t iw = size_t(engine::InsideWidth(win) > 0 ? engine::InsideWidth(win) : 0);
  if (iw == 0) return;
  uint8_t* cell = Cell(win, 0, row);
  cell[0] = ch;
  cell[1] = MapAttr(CellAttr(win->colour));
  for (size_t done = 1; done < iw;) {
    const size_t n = done < iw - done ? done : iw - done;
    memcpy(cell + 2 * done, cell, 2 * n);
    done += n;
  }
}

// Puts inside rows first ... first + count - 1 of contents on the screen.
void RepaintLines(TextWindow* win, int16_t first, int16_t count) {
  int16_t f = engine::FrameOffset(win);
  for (int16_t row = first; row < first + count; ++row) {
    engine::RepaintSpan(win, int16_t(row + f), f, engine::InsideWidth(win));
  }
}

// The screen after rows lines of contents moved from inside row from to inside row to and the
// fill lines first ... first + fills - 1 were filled: by a block move and the fill lines when
// shownBefore, else by repainting the whole window.
void ShowMoved(TextWindow* win, bool shownBefore, int16_t from, int16_t to, int16_t rows,
               int16_t first, int16_t fills) {
  if (!shownBefore) {
    WindowCopyScreen(kToScreen, kUseContents, win);
    return;
  }
  if (rows > 0) engine::ScreenMoveLines(win, from, to, rows);
  RepaintLines(win, first, fills);
}

bool RegionValid(const TextWindow* win) {
  return win->scrollTop >= 0 && win->scrollTop < win->scrollBottom &&
         win->scrollBottom <= engine::InsideHeight(win);
}

}  // namespace

void WindowScroll(int16_t direction, TextWindow* win) {
  if (!engine::HasBuffers(win) || (win->flags & ScrollEnabled) == 0) return;
  if ((direction != kScrollUp && direction != kScrollDown) || !RegionValid(win)) return;
  bool shown = engine::ScreenShowsContents(win);
  int16_t top = win->scrollTop;
  int16_t last = int16_t(win->scrollBottom - 1);
  int16_t moved = int16_t(last - top);
  if (direction == kScrollUp) {
    for (int16_t row = top; row < last; ++row) CopyLine(win, int16_t(row + 1), row);
    FillLine(win, last, ' ');
    ShowMoved(win, shown, int16_t(top + 1), top, moved, last, 1);
  } else {
    for (int16_t row = int16_t(last - 1); row >= top; --row) CopyLine(win, row, int16_t(row + 1));
    FillLine(win, top, ' ');
    ShowMoved(win, shown, top, int16_t(top + 1), moved, top, 1);
  }
}

void WindowShiftChars(int16_t dir, uint8_t ch, int16_t count, TextWindow* win) {
  if (!engine::HasBuffers(win) || !engine::InsideCell(win, win->cursorCol, win->cursorRow)) {
    return;
  }
  if ((dir != kShiftRight && dir != kShiftLeft) || count < 1) return;
  int16_t col = win->cursorCol;
  int16_t row = win->cursorRow;
  int16_t iw = engine::InsideWidth(win);
  int16_t rest = int16_t(iw - col);
  if (rest < count) return;
  size_t moved = size_t(2 * (rest - count));
  int16_t fillFrom;
  if (dir == kShiftLeft) {
    memmove(Cell(win, col, row), Cell(win, int16_t(col + count), row), moved);
    fillFrom = int16_t(iw - count);
  } else {
    memmove(Cell(win, int16_t(col + count), row), Cell(win, col, row), moved);
    fillFrom = col;
  }
  for (int16_t i = 0; i < count; ++i) Cell(win, int16_t(fillFrom + i), row)[0] = ch;
  WindowRepaintRow(int16_t(row + engine::FrameOffset(win)), win);
}

void WindowShiftLines(int16_t dir, uint8_t ch, int16_t count, TextWindow* win) {
  if (!engine::HasBuffers(win) || !RegionValid(win)) return;
  if ((dir != kScrollUp && dir != kScrollDown) || count < 1) return;
  int16_t row = win->cursorRow;
  if (row < win->scrollTop || row >= win->scrollBottom) return;
  int16_t end = win->scrollBottom;
  if (end - row < count) return;
  bool shown = engine::ScreenShowsContents(win);
  int16_t moved = int16_t(end - row - count);
  if (dir == kScrollDown) {
    for (int16_t r = int16_t(end - 1); r >= row + count; --r) CopyLine(win, int16_t(r - count), r);
    for (int16_t r = row; r < row + count; ++r) FillLine(win, r, ch);
    ShowMoved(win, shown, row, int16_t(row + count), moved, row, count);
  } else {
    for (int16_t r = row; r < end - count; ++r) CopyLine(win, int16_t(r + count), r);
    for (int16_t r = int16_t(end - count); r < end; ++r) FillLine(win, r, ch);
    ShowMoved(win, shown, int16_t(row + count), row, moved, int16_t(end - count), count);
  }
}
