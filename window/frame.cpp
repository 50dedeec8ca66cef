// Frames, titles and the dividers that join them.
#include <cstring>

#include "window/engine.h"
#include "window/window.h"

namespace {

// Line pieces of code page 437.
constexpr uint8_t kSingleV = 0xB3;    // │
constexpr uint8_t kDoubleV = 0xBA;    // ║
constexpr uint8_t kSingleH = 0xC4;    // ─
constexpr uint8_t kDoubleH = 0xCD;    // ═
// Code page 437 has no piece joining a line to a block, so dividers leave these block characters
// as they find them at the border.
constexpr uint8_t kFullBlock = 0xDB;  // █
constexpr uint8_t kLowerHalf = 0xDC;  // ▄
constexpr uint8_t kUpperHalf = 0xDF;  // ▀

// Draws with outer positions in the frame colour, without moving the cursor on; FrameEnd puts
// the window back as it was.
void FrameBegin(TextWindow* win) {
  // FrameEnd takes these five values off FlagStack in the reverse order, so each FrameBegin needs
  // its FrameEnd before the function returns.
  engine::PushField(win->colour);
  engine::PushFlag(win, AutoAdvance);
  engine::PushFlag(win, Framed);
  engine::PushField(win->cursorCol);
  engine::PushField(win->cursorRow);
  // With Framed clear FrameOffset is 0, so column 0 and column width - 1 address the border
  // itself.
  win->flags &= uint16_t(~(Framed | AutoAdvance));
  win->colour = win->frameColour;
}

void FrameEnd(TextWindow* win) {
  win->cursorRow = engine::PopField();
  win->cursorCol = engine::PopField();
  engine::PopFlag(win, Framed);
  engine::PopFlag(win, AutoAdvance);
  win->colour = engine::PopField();
}

void PutAt(int16_t col, int16_t row, uint8_t ch, TextWindow* win) {
  win->cursorCol = col;
  win->cursorRow = row;
  WindowPutChar(ch, win);
}

// The character already in outer cell (col, row) of contents.
uint8_t ContentsChar(const TextWindow* win, int16_t col, int16_t row) {
  // A cell is two bytes, character then attribute, hence the factor 2. The caller must have
  // checked that the cell lies in the outer rectangle.
  return win->contents[2 * engine::CellIndex(win, col, row)];
}

}  // namespace

void WindowFrame(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  // A style outside 1 to kFrameStyles - 1 draws nothing, not even the title.
  if (win->frameStyle < 1 || win->frameStyle >= kFrameStyles) return;
  // The style's bytes are the left, top, right and bottom sides, then the top left, top right,
  // bottom left and bottom right corners.
  const uint8_t* s = FrameStyle[win->frameStyle];
  int16_t w = win->width;
  int16_t h = win->height;
  FrameBegin(win);
  win->cursorCol = 0;
  win->cursorRow = 1;
  WindowRepeatDown(int16_t(h - 2), s[0], win);
  win->cursorCol = int16_t(w - 1);
  win->cursorRow = 1;
  WindowRepeatDown(int16_t(h - 2), s[2], win);
  win->cursorCol = 1;
  win->cursorRow = 0;
  WindowRepeatChar(int16_t(w - 2), s[1], win);
  win->cursorCol = 1;
  win->cursorRow = int16_t(h - 1);
  WindowRepeatChar(int16_t(w - 2), s[3], win);
  PutAt(0, 0, s[4], win);
  PutAt(int16_t(w - 1), 0, s[5], win);
  PutAt(0, int16_t(h - 1), s[6], win);
  PutAt(int16_t(w - 1), int16_t(h - 1), s[7], win);
  // Written last, since the title replaces part of the top side. In a window 20 wide, 18
  // characters are drawn and 19 are left out whole.
  if (win->title != nullptr && strlen(win->title) <= size_t(w - 2)) {
    WindowPrintAt(win->titleColumn, 0, win->title, win);
  }
  FrameEnd(win);
}

void WindowHDivider(int16_t row, int16_t single, TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  // Taken before FrameBegin clears Framed, after which the offset would be 0. In a framed window
  // inside row 3 is outer row 4, and -1 is the top border.
  int16_t outerRow = int16_t(row + engine::FrameOffset(win));
  if (outerRow < 0 || outerRow >= win->height) return;
  bool one = single == kSingleLine;
  int16_t w = win->width;
  FrameBegin(win);
  for (int16_t col = 0; col < w; ++col) {
    // Read before PutAt overwrites the cell, as the old character decides the joint. Only the
    // plain vertical pieces and, at the ends, the full block are matched; over anything else the
    // plain line is drawn.
    uint8_t under = ContentsChar(win, col, outerRow);
    uint8_t ch = one ? kSingleH : kDoubleH;
    if (col == 0) {
      if (under == kSingleV) ch = one ? 0xC3 : 0xC6;  // ├ ╞
      // A single divider meeting a double left side gives 0xC7, a double one 0xCC.
      if (under == kDoubleV) ch = one ? 0xC7 : 0xCC;  // ╟ ╠
      if (under == kFullBlock) ch = kFullBlock;
    } else if (col == w - 1) {
      if (under == kSingleV) ch = one ? 0xB4 : 0xB5;  // ┤ ╡
      if (under == kDoubleV) ch = one ? 0xB6 : 0xB9;  // ╢ ╣
      if (under == kFullBlock) ch = kFullBlock;
    } else {
      if (under == kSingleV) ch = one ? 0xC5 : 0xD8;  // ┼ ╪
      if (under == kDoubleV) ch = one ? 0xD7 : 0xCE;  // ╫ ╬
    }
    PutAt(col, outerRow, ch, win);
  }
  FrameEnd(win);
}

void WindowVDivider(int16_t col, int16_t single, TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  int16_t outerCol = int16_t(col + engine::FrameOffset(win));
  if (outerCol < 0 || outerCol >= win->width) return;
  bool one = single == kSingleLine;
  int16_t h = win->height;
  FrameBegin(win);
  // Runs from border to border, so the first and last rows become joints with the frame and the
  // rows between cross any horizontal divider already there.
  for (int16_t row = 0; row < h; ++row) {
    uint8_t under = ContentsChar(win, outerCol, row);
    uint8_t ch = one ? kSingleV : kDoubleV;
    if (row == 0) {
      if (under == kSingleH) ch = one ? 0xC2 : 0xD2;  // ┬ ╥
      if (under == kDoubleH) ch = one ? 0xD1 : 0xCB;  // ╤ ╦
      // The top and bottom of a block frame may be either half block, and both are kept.
      if (under == kLowerHalf || under == kUpperHalf) ch = under;
    } else if (row == h - 1) {
      if (under == kSingleH) ch = one ? 0xC1 : 0xD0;  // ┴ ╨
      if (under == kDoubleH) ch = one ? 0xCF : 0xCA;  // ╧ ╩
      if (under == kLowerHalf || under == kUpperHalf) ch = under;
    } else {
      // These crossings agree with those in WindowHDivider, so either divider may be drawn first:
      // a double vertical and a single horizontal give 0xD7 both ways.
      if (under == kSingleH) ch = one ? 0xC5 : 0xD7;  // ┼ ╫
      if (under == kDoubleH) ch = one ? 0xD8 : 0xCE;  // ╪ ╬
    }
    PutAt(outerCol, row, ch, win);
  }
  FrameEnd(win);
}
