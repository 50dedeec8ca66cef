// Helpers shared by the window engine's files: a window's geometry, its buffers, the cells of
// the screen, and saving fields on FlagStack.  Not for callers outside window/.
#pragma once

#include <cstdint>

#include "window/window.h"

namespace engine {

// 1 when positions are inside coordinates of a framed window, else 0.
inline int16_t FrameOffset(const TextWindow* win) {
  return (win->flags & Framed) != 0 ? 1 : 0;
}
// The width and height of the area that positions address: the inside of a framed window, the
// outer rectangle otherwise (also while the frame is being drawn, Framed being clear then).
inline int16_t InsideWidth(const TextWindow* win) {
  return int16_t(win->width - 2 * FrameOffset(win));
}
inline int16_t InsideHeight(const TextWindow* win) {
  return int16_t(win->height - 2 * FrameOffset(win));
}

// Whether the window has its buffers: WindowInit succeeded and WindowClose has not run.  A
// window without them (a failed WindowInit, a zeroed record) is left alone by every operation.
inline bool HasBuffers(const TextWindow* win) {
  return win != nullptr && win->contents != nullptr && win->saveBuffer != nullptr &&
         win->coverMask != nullptr && win->tabStops != nullptr && win->width > 0 && win->height > 0;
}

// Whether inside position (col, row) lies in the window.
inline bool InsideCell(const TextWindow* win, int16_t col, int16_t row) {
  return col >= 0 && row >= 0 && col < InsideWidth(win) && row < InsideHeight(win);
}

// The index of outer cell (col, row) in contents, saveBuffer and coverMask.
inline int32_t CellIndex(const TextWindow* win, int16_t col, int16_t row) {
  return int32_t(row) * win->width + col;
}

// Whether outer cell (col, row) is covered: UseCoverMask set and its mask byte non-zero.
inline bool Covered(const TextWindow* win, int16_t col, int16_t row) {
  return (win->flags & UseCoverMask) != 0 && win->coverMask[CellIndex(win, col, row)] != 0;
}

// Writes ch and attr into the contents cell at inside (col, row), which must lie in the window.
inline void PutContents(TextWindow* win, int16_t col, int16_t row, uint8_t ch, uint8_t attr) {
  int16_t f = FrameOffset(win);
  uint8_t* cell = win->contents + 2 * CellIndex(win, int16_t(col + f), int16_t(row + f));
  cell[0] = ch;
  cell[1] = attr;
}

// Copies count cells of outer row row of contents, from outer column col, onto the screen,
// passing over covered cells.  Cells outside the window or off the screen are left alone.
void RepaintSpan(TextWindow* win, int16_t row, int16_t col, int16_t count);

// Writes inside cell (col, row), which must lie in the window: into contents, and onto the
// screen unless it is covered.
void PutCell(TextWindow* win, int16_t col, int16_t row, uint8_t ch, uint8_t attr);

// The screen's cells, by screen column and row; cells off the screen are neither written nor
// read (a buffer cell for one keeps its value).
void ScreenWrite(int16_t col, int16_t row, const uint8_t* cells, int16_t count);
void ScreenRead(int16_t col, int16_t row, uint8_t* cells, int16_t count);

// Whether the screen shows the window's outer rectangle exactly as its contents hold it, so that
// a scroll may move the cells already there instead of repainting them all.  That is known
// from a repaint of the whole rectangle from contents on (ScreenRepainted), for as long as
// every cell written to the screen is written for that window (ScreenWrittenFor says so before
// each write), the window keeps all of its rectangle on the screen, uses no cover mask, and
// the console's screen stays the one it was (its buffer, size and set-ups).  One window at a
// time is known so.
void ScreenWrittenFor(const TextWindow* win);
void ScreenRepainted(const TextWindow* win);
bool ScreenShowsContents(const TextWindow* win);
// Forgets that of win (a window that is initialised or closed).
void ScreenForget(const TextWindow* win);
// Moves rows lines of the inside, the inside width each, from inside row from to inside row to
// on the screen, as one block move within video memory; every row of both blocks must lie in
// the inside.
void ScreenMoveLines(TextWindow* win, int16_t from, int16_t to, int16_t rows);

// Saving a flag bit or a field on FlagStack, and putting it back.
inline void PushFlag(const TextWindow* win, uint16_t flag) {
  FlagPush(uint16_t(win->flags & flag));
}
inline void PopFlag(TextWindow* win, uint16_t flag) {
  win->flags = uint16_t((win->flags & ~flag) | (FlagPop() & flag));
}
inline void PushField(int16_t value) {
  FlagPush(uint16_t(value));
}
inline int16_t PopField() {
  return int16_t(FlagPop());
}

// Moves the cursor to the start of the next line: at the end of the scroll region it stays on
// the region's last row and the region scrolls up; below the window's last row it stays there.
void NextLine(TextWindow* win);

// Writes count characters (text, or ch count times when text is null) from the cursor, as the
// string and run operations do.  With feeds 1 a carriage return and a line feed may follow
// them in the same scroll of the region: the answer says whether they did (else they are the
// caller's to write).
bool PutRun(const char* text, uint8_t ch, int16_t count, TextWindow* win, int16_t feeds = 0);

}  // namespace engine
