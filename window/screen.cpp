// Cells between a window and the screen: the screen's cells by position, copies of a window's
// outer rectangle between the screen and its buffers, and repainting parts of it.
#include "console/video.h"
#include "platform/video.h"
#include "window/engine.h"
#include "window/window.h"

namespace engine {

namespace {

// The window that the screen is known to show as its contents hold it, and the console's
// screen as it was then.
struct ShownWindow {
  const TextWindow* win;
  pc::FarAddress buffer;
  uint8_t cols;
  uint8_t rows;
  uint16_t setups;
};
ShownWindow shown = {nullptr, {0, 0}, 0, 0, 0};

pc::FarAddress CellAddress(int16_t col, int16_t row) {
  return pc::AddressPlus(VideoBuffer, uint16_t((row * ScreenCols + col) * 2));
}

// Narrows a run of count cells from screen column col on row row to the part on the screen;
// false when none of it is.  skipped is how many cells were cut off at the left.
bool OnScreen(int16_t* col, int16_t row, int16_t* count, int16_t* skipped) {
  *skipped = 0;
  if (row < 0 || row >= ScreenRows || *count <= 0) return false;
  if (*col < 0) {
    *skipped = int16_t(-*col);
    *count = int16_t(*count - *skipped);
    *col = 0;
  }
  if (*col + *count > ScreenCols) *count = int16_t(ScreenCols - *col);
  return *count > 0;
}

// Calls copy(first, n) for each run of cells first ... first + n - 1 of outer row row, within
// col ... col + count - 1 and the window, that is not covered.
template <typename Copy>
void UncoveredRuns(const TextWindow* win, int16_t row, int16_t col, int16_t count, Copy copy) {
  if (row < 0 || row >= win->height) return;
  if (col < 0) {
    count = int16_t(count + col);
    col = 0;
  }
  if (col + count > win->width) count = int16_t(win->width - col);
  if (count <= 0) return;
  // Without the cover mask the whole span is one block.
  if ((win->flags & UseCoverMask) == 0) {
    copy(col, count);
    return;
  }
  int16_t end = int16_t(col + count);
  while (col < end) {
    while (col < end && Covered(win, col, row)) ++col;
    int16_t first = col;
    while (col < end && !Covered(win, col, row)) ++col;
    if (col > first) copy(first, int16_t(col - first));
  }
}

}  // namespace

void ScreenWrittenFor(const TextWindow* win) {
  if (shown.win != win || (win->flags & UseCoverMask) != 0) shown.win = nullptr;
}

void ScreenRepainted(const TextWindow* win) {
  if ((win->flags & UseCoverMask) != 0) {
    shown.win = nullptr;
    return;
  }
  shown = ShownWindow{win, VideoBuffer, ScreenCols, ScreenRows, VideoSetups};
}

bool ScreenShowsContents(const TextWindow* win) {
  return shown.win == win && (win->flags & UseCoverMask) == 0 &&
         shown.buffer.segment == VideoBuffer.segment && shown.buffer.offset == VideoBuffer.offset &&
         shown.cols == ScreenCols && shown.rows == ScreenRows && shown.setups == VideoSetups &&
         win->left >= 0 && win->top >= 0 && win->left + win->width <= ScreenCols &&
         win->top + win->height <= ScreenRows;
}

void ScreenForget(const TextWindow* win) {
  if (shown.win == win) shown.win = nullptr;
}

void ScreenMoveLines(TextWindow* win, int16_t from, int16_t to, int16_t rows) {
  ScreenWrittenFor(win);
  int16_t f = FrameOffset(win);
  int16_t col = int16_t(win->left + f);
  pc::MoveCellBlock(CellAddress(col, int16_t(win->top + f + to)),
                    CellAddress(col, int16_t(win->top + f + from)), uint16_t(InsideWidth(win)),
                    uint16_t(rows), ScreenCols);
}

void ScreenWrite(int16_t col, int16_t row, const uint8_t* cells, int16_t count) {
  int16_t skipped;
  if (!OnScreen(&col, row, &count, &skipped)) return;
  pc::WriteCells(CellAddress(col, row), cells + 2 * skipped, uint16_t(count));
}

void ScreenRead(int16_t col, int16_t row, uint8_t* cells, int16_t count) {
  int16_t skipped;
  if (!OnScreen(&col, row, &count, &skipped)) return;
  pc::ReadCells(CellAddress(col, row), cells + 2 * skipped, uint16_t(count));
}

void RepaintSpan(TextWindow* win, int16_t row, int16_t col, int16_t count) {
  ScreenWrittenFor(win);
  UncoveredRuns(win, row, col, count, [win, row](int16_t first, int16_t n) {
    ScreenWrite(int16_t(win->left + first), int16_t(win->top + row),
                win->contents + 2 * CellIndex(win, first, row), n);
  });
}

void PutCell(TextWindow* win, int16_t col, int16_t row, uint8_t ch, uint8_t attr) {
  PutContents(win, col, row, ch, attr);
  int16_t f = FrameOffset(win);
  RepaintSpan(win, int16_t(row + f), int16_t(col + f), 1);
}

}  // namespace engine

void WindowCopyScreen(int16_t toScreen, int16_t useSaveBuffer, TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  engine::PushFlag(win, Framed);
  engine::PushField(win->cursorCol);
  engine::PushField(win->cursorRow);
  win->flags &= uint16_t(~Framed);
  win->cursorCol = 0;
  win->cursorRow = 0;
  uint8_t* buffer = useSaveBuffer != kUseContents ? win->saveBuffer : win->contents;
  if (toScreen == kToScreen) engine::ScreenWrittenFor(win);
  for (int16_t row = 0; row < win->height; ++row) {
    engine::UncoveredRuns(win, row, 0, win->width, [=](int16_t first, int16_t n) {
      uint8_t* cells = buffer + 2 * engine::CellIndex(win, first, row);
      int16_t col = int16_t(win->left + first);
      int16_t screenRow = int16_t(win->top + row);
      if (toScreen == kToScreen) {
        engine::ScreenWrite(col, screenRow, cells, n);
      } else if (toScreen == kFromScreen) {
        engine::ScreenRead(col, screenRow, cells, n);
      }
    });
  }
  if (toScreen == kFromScreen && useSaveBuffer != kUseContents) win->screenSaved = 1;
  // The screen under the window has been painted from contents, every cell of it.
  if (toScreen == kToScreen && useSaveBuffer == kUseContents) engine::ScreenRepainted(win);
  win->cursorRow = engine::PopField();
  win->cursorCol = engine::PopField();
  engine::PopFlag(win, Framed);
}

void WindowRepaintRow(int16_t row, TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  engine::RepaintSpan(win, row, 0, win->width);
}

void WindowRepaintColumn(int16_t col, TextWindow* win) {
  if (!engine::HasBuffers(win) || col < 0 || col >= win->width) return;
  for (int16_t row = 0; row < win->height; ++row) engine::RepaintSpan(win, row, col, 1);
}
