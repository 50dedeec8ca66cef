// Text output: characters, runs and strings written at a window's cursor, placed at a column
// code, or taken with their control characters; and moving the cursor on after a character.
//
// Every character lands in the window's contents and on the screen (unless its cell is
// covered).  A character whose cell lies outside the window's inside is not written: without
// AutoAdvance a text is cut at the right edge, and with it a cursor that stands outside the
// window (put there directly or by WindowPrintAt) writes nothing and does not move.
#include <cstring>

#include "console/sound.h"
#include "window/engine.h"
#include "window/window.h"

namespace engine {

void NextLine(TextWindow* win) {
  win->cursorRow = int16_t(win->cursorRow + 1);
  if (win->cursorRow == win->scrollBottom) {
    win->cursorRow = int16_t(win->scrollBottom - 1);
    WindowScroll(kScrollUp, win);
  } else if (win->cursorRow >= InsideHeight(win)) {
    win->cursorRow = int16_t(InsideHeight(win) - 1);
  }
}

bool PutRun(const char* text, uint8_t ch, int16_t count, TextWindow* win, int16_t feeds) {
  if (!HasBuffers(win)) return false;
  const uint8_t attr = MapAttr(CellAttr(win->colour));
  const int16_t f = FrameOffset(win);
  const int16_t iw = InsideWidth(win);
  // Writes the characters that go to row from column col up to column end (exclusive) into
  // contents and then onto the screen as one span; answers the column after the last one
  // written.  Stops early at the text's zero byte.
  auto line = [&](int16_t row, int16_t col, int16_t end) -> int16_t {
    uint8_t* cell = win->contents + 2 * CellIndex(win, int16_t(col + f), int16_t(row + f));
    const int16_t first = col;
    if (text != nullptr) {
      // Up to the text's zero byte, when it comes before end.
      const size_t room = size_t(end > col ? end - col : 0);
      const void* zero = memchr(text, 0, room);
      const size_t n = zero != nullptr ? size_t(static_cast<const char*>(zero) - text) : room;
      for (size_t i = 0; i < n; ++i) {
        cell[2 * i] = uint8_t(text[i]);
        cell[2 * i + 1] = attr;
      }
      text += n;
      col = int16_t(col + int16_t(n));
    } else {
      for (int16_t c = col; c < end; ++c, cell += 2) {
        cell[0] = ch;
        cell[1] = attr;
      }
      col = end;
    }
    count = int16_t(count - (col - first));
    if (col > first) RepaintSpan(win, int16_t(row + f), int16_t(first + f), int16_t(col - first));
    return col;
  };
  // A run of the character 0 writes nothing, as a text ends at its zero byte.
  auto more = [&]() { return count > 0 && (text != nullptr ? *text != '\0' : ch != 0); };

  if ((win->flags & AutoAdvance) == 0) {
    // The cursor stays; the characters go to the cells to its right, up to the right edge.
    int16_t row = win->cursorRow;
    if (row < 0 || row >= InsideHeight(win)) return false;
    int16_t col = win->cursorCol;
    // Those left of the inside are passed over.
    for (; col < 0 && more(); ++col, --count) {
      if (text != nullptr) ++text;
    }
    if (col < iw && more()) line(row, col, int16_t(col + (count < iw - col ? count : iw - col)));
    return false;
  }

  // How many times the rest of the run wraps when the cursor stands at column col of the
  // scroll region's last row and the region scrolls, with *partial the characters it leaves on
  // the last line; 0 when it does not stand there, when it does not wrap, or when the region
  // would scroll by more than its height (the feeds counted).
  auto wrapsAtBottom = [&](int16_t col, int16_t* partial) -> int16_t {
    if (win->cursorRow != win->scrollBottom - 1 || (win->flags & ScrollEnabled) == 0 ||
        win->scrollTop < 0 || win->scrollTop >= win->scrollBottom ||
        win->scrollBottom > InsideHeight(win)) {
      return 0;
    }
    const int32_t height = win->scrollBottom - win->scrollTop - feeds;
    const int32_t most = (iw - col) + height * iw;  // beyond this it wraps more than height times
    int32_t rest = count;
    if (text != nullptr) {
      // The run's length up to its zero byte, no further than past most.
      const int32_t cap = count < most + 1 ? count : most + 1;
      const size_t limit = cap > 0 ? size_t(cap) : 0;
      const void* zero = memchr(text, 0, limit);
      rest = zero != nullptr ? int32_t(static_cast<const char*>(zero) - text) : int32_t(limit);
    }
    if (rest < iw - col || rest > most) return 0;
    const int32_t beyond = rest - (iw - col);
    *partial = int16_t(beyond % iw);
    const int32_t wraps = 1 + beyond / iw;
    return wraps <= height ? int16_t(wraps) : 0;
  };

  while (more() && InsideCell(win, win->cursorCol, win->cursorRow)) {
    int16_t col = win->cursorCol;
    int16_t partial = 0;
    const int16_t wraps = wrapsAtBottom(col, &partial);
    const int16_t scrolls = int16_t(wraps > 0 ? wraps + feeds : 0);
    if (scrolls > 1) {
      // The wraps (and the line feed) one by one would scroll the region once each; it scrolls
      // once by all of them (lines deleted at its top), and the lines are written where those
      // scrolls leave them.
      const int16_t bottom = win->cursorRow;
      line(bottom, col, iw);
      win->cursorRow = win->scrollTop;
      WindowShiftLines(kScrollUp, ' ', scrolls, win);
      win->cursorRow = bottom;
      for (int16_t j = 1; j < wraps; ++j) line(int16_t(bottom - scrolls + j), 0, iw);
      win->cursorCol = line(int16_t(bottom - feeds), 0, partial);
      if (feeds > 0) win->cursorCol = 0;
      return feeds > 0;
    }
    int16_t end = int16_t(count < iw - col ? col + count : iw);
    win->cursorCol = line(win->cursorRow, col, end);
    if (win->cursorCol >= iw) {
      win->cursorCol = 0;
      NextLine(win);
    }
  }
  return false;
}

}  // namespace engine

int16_t WindowAdvance(TextWindow* win) {
  if (win == nullptr) return 0;
  int16_t iw = engine::InsideWidth(win);
  if ((win->flags & WrapAtEdge) != 0) {
    win->cursorCol = int16_t(win->cursorCol + 1);
    if (win->cursorCol < iw) return 0;
    win->cursorCol = 0;
    engine::NextLine(win);
    return 1;
  }
  if (win->cursorCol < iw - 1) win->cursorCol = int16_t(win->cursorCol + 1);
  return 0;
}

void WindowPutChar(uint8_t ch, TextWindow* win) {
  if (!engine::HasBuffers(win) || !engine::InsideCell(win, win->cursorCol, win->cursorRow)) {
    return;
  }
  engine::PutCell(win, win->cursorCol, win->cursorRow, ch, MapAttr(CellAttr(win->colour)));
  if ((win->flags & AutoAdvance) != 0) WindowAdvance(win);
}

void WindowRepeatChar(int16_t count, uint8_t ch, TextWindow* win) {
  engine::PutRun(nullptr, ch, count, win);
}

void WindowPutString(const char* text, TextWindow* win) {
  WindowPutText(text, 32000, win);
}

void WindowPutText(const char* text, int16_t limit, TextWindow* win) {
  if (text == nullptr) return;
  engine::PutRun(text, 0, limit, win);
}

void WindowPrintAt(int16_t col, int16_t row, const char* text, TextWindow* win) {
  if (win == nullptr || text == nullptr) return;
  int16_t length = 0;
  while (length < 32000 && text[length] != '\0') ++length;
  int16_t iw = engine::InsideWidth(win);
  int16_t column;
  switch (col) {
    case kCentred: {
      int16_t room = int16_t(iw - length);
      column = int16_t(room >= 0 ? room / 2 : 0);
      break;
    }
    case kRightAligned:
      column = int16_t(iw - length);
      break;
    default:
      column = col >= 0 ? col : 0;
      break;
  }
  if (column < 0) column = 0;
  win->cursorCol = column;
  win->cursorRow = row;
  WindowPutString(text, win);
}

namespace {

// The characters WindowWrite takes as controls rather than characters to show.
const char kWriteControls[] = "\a\b\t\n\r";

bool IsWriteControl(uint8_t ch) {
  return ch != 0 && memchr(kWriteControls, ch, sizeof kWriteControls - 1) != nullptr;
}

// What WindowPutChar makes of count characters of text one by one in a window without
// WrapAtEdge, written as one run: with AutoAdvance they go to the cells from the cursor up to
// the last column, and those beyond pile up in that column, the last of them showing, the
// cursor staying there; without AutoAdvance they all land in the cursor's cell, the last
// showing.  Nothing for a cursor outside the inside.
void PutPiled(const char* text, int16_t count, TextWindow* win) {
  if (!engine::HasBuffers(win) || !engine::InsideCell(win, win->cursorCol, win->cursorRow)) {
    return;
  }
  const bool advance = (win->flags & AutoAdvance) != 0;
  const uint8_t attr = MapAttr(CellAttr(win->colour));
  const int16_t f = engine::FrameOffset(win);
  const int16_t col = win->cursorCol;
  const int16_t row = win->cursorRow;
  // The cells each written by one character, before the one the rest piles up in.
  const int16_t room = advance ? int16_t(engine::InsideWidth(win) - 1 - col) : 0;
  const bool piled = count > room;
  const int16_t plain = piled ? room : count;
  for (int16_t i = 0; i < plain; ++i) {
    engine::PutContents(win, int16_t(col + i), row, uint8_t(text[i]), attr);
  }
  if (piled) engine::PutContents(win, int16_t(col + plain), row, uint8_t(text[count - 1]), attr);
  engine::RepaintSpan(win, int16_t(row + f), int16_t(col + f), int16_t(plain + (piled ? 1 : 0)));
  win->cursorCol = int16_t(col + plain);
}

}  // namespace

void WindowWrite(const char* text, TextWindow* win) {
  if (text == nullptr || win == nullptr) return;
  // A run of characters to show is written as what WindowPutChar would make of them one by one,
  // a row's cells going to the screen together: with AutoAdvance and WrapAtEdge each line wraps
  // onto the next (scrolling at the region's end); otherwise they pile up (PutPiled).
  const bool wraps = (win->flags & (AutoAdvance | WrapAtEdge)) == (AutoAdvance | WrapAtEdge);
  for (; *text != '\0'; ++text) {
    uint8_t ch = uint8_t(*text);
    if (!IsWriteControl(ch)) {
      // Up to the next control or the end (strcspn stops at the zero byte too).
      const size_t span = strcspn(text, kWriteControls);
      const int16_t count = int16_t(span < 32000 ? span : 32000);
      if (wraps) {
        // A carriage return and a line feed right after the run may go with its last scroll.
        const bool feed = text[count] == '\r' && text[count + 1] == '\n';
        if (engine::PutRun(text, 0, count, win, feed ? 1 : 0)) text += 2;
      } else {
        PutPiled(text, count, win);
      }
      text += count - 1;
      continue;
    }
    switch (ch) {
      case 0x07:
        SoundOn(1024, 10);
        break;
      case 0x08:
        WindowCursorLeft(1, win);
        WindowPutChar(' ', win);
        WindowCursorLeft(1, win);
        break;
      case 0x09:
        WindowTab(1, win);
        break;
      case 0x0A:
        WindowLineFeed(1, win);
        break;
      case 0x0D:
        win->cursorCol = 0;
        break;
    }
  }
}

void WindowRepeatDown(int16_t count, uint8_t ch, TextWindow* win) {
  if (win == nullptr) return;
  int16_t col = win->cursorCol;
  int16_t row = win->cursorRow;
  for (int16_t i = 0; i < count; ++i) {
    win->cursorCol = col;
    win->cursorRow = int16_t(row + i);
    WindowPutChar(ch, win);
  }
}

void WindowPutCharKeepBg(uint8_t ch, TextWindow* win) {
  if (!engine::HasBuffers(win) || !engine::InsideCell(win, win->cursorCol, win->cursorRow)) {
    return;
  }
  CellAttr under = WindowAttrAt(win);
  engine::PutCell(win, win->cursorCol, win->cursorRow, ch, MapAttr(CellAttr(under & 0x70)));
}

namespace {

const uint8_t* CursorCell(TextWindow* win) {
  if (!engine::HasBuffers(win) || !engine::InsideCell(win, win->cursorCol, win->cursorRow)) {
    return nullptr;
  }
  int16_t f = engine::FrameOffset(win);
  return win->contents +
         2 * engine::CellIndex(win, int16_t(win->cursorCol + f), int16_t(win->cursorRow + f));
}

}  // namespace

uint8_t WindowCharAt(TextWindow* win) {
  const uint8_t* cell = CursorCell(win);
  return cell != nullptr ? cell[0] : 0;
}

CellAttr WindowAttrAt(TextWindow* win) {
  const uint8_t* cell = CursorCell(win);
  return cell != nullptr ? cell[1] : 0;
}
