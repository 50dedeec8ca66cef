// The presenter's drawing: changed cells only, runs of them sent with one cursor move.
#include "platform/host/terminal/presenter.h"

#include <cstdio>

namespace host::term {

void SetUpPresenter(Presenter* p, const TerminalStrings& strings, bool utf8, const char* acsc,
                    ColourDepth depth, const AttributeCaps& caps,
                    std::string (*expand)(const char* cap, int parameter)) {
  p->strings = strings;
  BuildGlyphs(utf8, acsc, &p->glyphs);
  for (int a = 0; a < 256; ++a) p->attributes[a] = AttributeBytes(uint8_t(a), depth, caps, expand);
  p->valid = false;
}

namespace {

// The notice a terminal too small for the screen shows, cut to its width.
void DrawNotice(Presenter* p, const host::emu::Display& d, std::string* out) {
  char text[96];
  snprintf(text, sizeof text, "Kestrum needs a terminal of %d x %d; this one is %d x %d.",
           int(d.columns), int(d.rows), p->terminalColumns, p->terminalRows);
  *out += p->strings.plain;
  *out += p->strings.clear;
  *out += p->strings.cursorHide;
  *out += p->strings.moveTo(0, 0);
  std::string line(text);
  if (p->terminalColumns > 0 && line.size() >= size_t(p->terminalColumns)) {
    line.resize(p->terminalColumns > 1 ? size_t(p->terminalColumns - 1) : 0);
  }
  *out += line;
  p->notice = true;
  p->valid = false;
  p->cursorShown = false;
  p->cursorRow = -1;
}

}  // namespace

std::string DrawFrame(Presenter* p, const host::emu::Display& d) {
  std::string out;
  if (p->terminalRows < d.rows || p->terminalColumns < d.columns) {
    if (!p->notice) DrawNotice(p, d, &out);
    return out;
  }
  p->notice = false;
  size_t cells = size_t(d.rows) * d.columns;
  bool full = !p->valid || p->rows != d.rows || p->columns != d.columns;
  int attr = -1;  // the attribute the terminal writes with; -1: unknown
  bool inLineDrawing = false;
  int atRow = -1, atColumn = -1;  // where the terminal's cursor is; -1: unknown
  if (full) {
    out += p->strings.plain;
    out += p->strings.clear;
    p->rows = d.rows;
    p->columns = d.columns;
    p->shown.assign(cells * 2, 0);
    p->cursorRow = -1;
  }
  bool hidden = false;  // the cursor was hidden for this frame's drawing
  for (int row = 0; row < d.rows; ++row) {
    for (int col = 0; col < d.columns; ++col) {
      size_t i = (size_t(row) * d.columns + size_t(col)) * 2;
      uint8_t ch = d.cells[i], a = d.cells[i + 1];
      // After a clear every cell is blank in the terminal's plain colours, which no
      // attribute is known to be, so everything is drawn.
      if (!full && p->shown[i] == ch && p->shown[i + 1] == a) continue;
      if (p->strings.lastCellScrolls && row == p->terminalRows - 1 &&
          col == p->terminalColumns - 1) {
        continue;
      }
      if (!hidden && p->cursorShown) {
        out += p->strings.cursorHide;
        p->cursorShown = false;
        hidden = true;
      }
      if (atRow != row || atColumn != col) out += p->strings.moveTo(row, col);
      if (attr != a) {
        out += p->attributes[a];
        attr = a;
        inLineDrawing = false;  // the plain attributes leave the line-drawing set too
      }
      if (p->glyphs.lineDrawing[ch] != inLineDrawing) {
        inLineDrawing = !inLineDrawing;
        out += inLineDrawing ? p->strings.lineDrawingOn : p->strings.lineDrawingOff;
      }
      out += p->glyphs.bytes[ch];
      p->shown[i] = ch;
      p->shown[i + 1] = a;
      atRow = row;
      // At the terminal's last column the cursor waits to wrap: where it is then is not
      // certain, so the next cell moves it.
      atColumn = col + 1 < p->terminalColumns && !p->glyphs.mayBeWide[ch] ? col + 1 : -1;
    }
  }
  if (inLineDrawing) out += p->strings.lineDrawingOff;
  if (attr != -1) out += p->strings.plain;
  p->valid = true;
  bool want = d.cursorVisible && d.cursorRow < p->terminalRows && d.cursorCol < p->terminalColumns;
  if (want) {
    bool there = atRow == -1 ? p->cursorRow == d.cursorRow && p->cursorColumn == d.cursorCol
                             : atRow == d.cursorRow && atColumn == d.cursorCol;
    if (!there) out += p->strings.moveTo(d.cursorRow, d.cursorCol);
    p->cursorRow = d.cursorRow;
    p->cursorColumn = d.cursorCol;
    if (!p->cursorShown) out += p->strings.cursorShow;
    p->cursorShown = true;
  } else {
    if (p->cursorShown) out += p->strings.cursorHide;
    p->cursorShown = false;
    if (atRow != -1) p->cursorRow = -1;
  }
  return out;
}

}  // namespace host::term
