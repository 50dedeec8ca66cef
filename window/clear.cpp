// Clearing: the whole inside, and the parts of lines and of the scroll region around the
// cursor, with blanks in the window's colour.
#include "window/engine.h"
#include "window/window.h"

namespace {

// Blanks count cells of inside row row from column col, staying on that row.
void BlankSpan(TextWindow* win, int16_t row, int16_t col, int16_t count) {
  win->cursorCol = col;
  win->cursorRow = row;
  WindowRepeatChar(count, ' ', win);
}

// The clear operations of a line or the region keep the cursor and never scroll: they save
// what they change and put it back at the end.
void ClearBegin(TextWindow* win) {
  engine::PushField(win->cursorCol);
  engine::PushField(win->cursorRow);
  engine::PushFlag(win, AutoAdvance);
  engine::PushFlag(win, ScrollEnabled);
  win->flags &= uint16_t(~(AutoAdvance | ScrollEnabled));
}

void ClearEnd(TextWindow* win) {
  engine::PopFlag(win, ScrollEnabled);
  engine::PopFlag(win, AutoAdvance);
  win->cursorRow = engine::PopField();
  win->cursorCol = engine::PopField();
}

}  // namespace

void WindowClear(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  engine::PushFlag(win, AutoAdvance);
  win->flags &= uint16_t(~AutoAdvance);
  int16_t iw = engine::InsideWidth(win);
  int16_t ih = engine::InsideHeight(win);
  for (int16_t row = 0; row < ih; ++row) BlankSpan(win, row, 0, iw);
  win->cursorCol = 0;
  win->cursorRow = 0;
  engine::PopFlag(win, AutoAdvance);
}

void WindowClearLine(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  ClearBegin(win);
  BlankSpan(win, win->cursorRow, 0, engine::InsideWidth(win));
  ClearEnd(win);
}

void WindowClearToEol(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  ClearBegin(win);
  BlankSpan(win, win->cursorRow, win->cursorCol,
            int16_t(engine::InsideWidth(win) - win->cursorCol));
  ClearEnd(win);
}

void WindowClearToBol(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  ClearBegin(win);
  BlankSpan(win, win->cursorRow, 0, win->cursorCol);
  ClearEnd(win);
}

void WindowClearToEnd(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  int16_t iw = engine::InsideWidth(win);
  int16_t row = win->cursorRow;
  ClearBegin(win);
  BlankSpan(win, row, win->cursorCol, int16_t(iw - win->cursorCol));
  for (int16_t r = int16_t(row + 1); r < win->scrollBottom; ++r) BlankSpan(win, r, 0, iw);
  ClearEnd(win);
}

void WindowClearToTop(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  int16_t iw = engine::InsideWidth(win);
  int16_t row = win->cursorRow;
  int16_t col = win->cursorCol;
  ClearBegin(win);
  for (int16_t r = win->scrollTop; r < row; ++r) BlankSpan(win, r, 0, iw);
  BlankSpan(win, row, 0, col);
  ClearEnd(win);
}

void WindowClearRegion(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  int16_t iw = engine::InsideWidth(win);
  ClearBegin(win);
  for (int16_t r = win->scrollTop; r < win->scrollBottom; ++r) BlankSpan(win, r, 0, iw);
  ClearEnd(win);
}

void WindowBlank(int16_t count, TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  engine::PushField(win->cursorCol);
  engine::PushField(win->cursorRow);
  WindowRepeatChar(count, ' ', win);
  win->cursorRow = engine::PopField();
  win->cursorCol = engine::PopField();
}
