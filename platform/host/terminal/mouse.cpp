// The terminal's mouse reports for the emulated mouse, and the text pointer on the screen.
#include "platform/host/terminal/mouse.h"

#include <cstdlib>
#include <cstring>

#include "platform/host/terminal/mouse_decode.h"

namespace host::term {

// 1000: presses and releases; 1002: motion while a button is down; 1006: the SGR form.
const char kMouseReportsOn[] = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
const char kMouseReportsOff[] = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

bool TerminalHasMouse(const char* term) {
  if (term == nullptr) term = getenv("TERM");
  if (term == nullptr) return false;
  // Matched as prefixes, so xterm-256color counts as xterm; the hyphen in st- keeps out other
  // names that merely begin with st.
  static const char* const kFamilies[] = {"xterm",     "tmux",  "screen", "rxvt", "vte",
                                          "alacritty", "kitty", "foot",   "st-",  "wezterm"};
  for (const char* f : kFamilies) {
    if (strncmp(term, f, strlen(f)) == 0) return true;
  }
  return false;
}

namespace {

// Left pressed, then right, takes buttons from 0 to 1 to 3, and the driver gets the whole state
// each time. Wheel events change no button and are not passed on.
void Hand(MouseSplitter* s, const MouseEvent& e) {
  s->buttons = MouseButtonsAfter(s->buttons, e);
  if (e.kind == MouseEvent::kWheelUp || e.kind == MouseEvent::kWheelDown) return;
  host::emu::MouseReported(e.col, e.row, s->buttons);
}

}  // namespace

size_t SplitMouseReports(MouseSplitter* s, const uint8_t* bytes, size_t count, bool timedOut,
                         uint8_t* out) {
  // Work on what waited followed by the new bytes.
  std::vector<uint8_t> in(s->pending, s->pending + s->pendingLength);
  in.insert(in.end(), bytes, bytes + count);
  s->pendingLength = 0;
  size_t used = 0;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != 0x1B) {
      out[used++] = in[i++];
      continue;
    }
    MouseEvent e;
    int n = DecodeMouseReport(in.data() + i, in.size() - i, &e);
    if (n > 0) {
      Hand(s, e);
      i += size_t(n);
    } else if (n == 0 && !timedOut && in.size() - i <= sizeof s->pending) {
      // The decoder rejects an SGR report that runs past 21 bytes, so an unfinished one fits in
      // pending.
      s->pendingLength = in.size() - i;
      memcpy(s->pending, in.data() + i, s->pendingLength);
      break;
    } else {
      // Only the ESC goes out; the bytes after it are examined afresh, so a key such as ESC [ A
      // passes through whole.
      out[used++] = in[i++];
    }
  }
  return used;
}

host::emu::Display WithMousePointer(const host::emu::Display& d, std::vector<uint8_t>* storage) {
  host::emu::MousePointer p = host::emu::PeekMousePointer();
  host::emu::Display shown = d;
  // Present skips a serial it has already drawn, so a pointer change over an unchanged display
  // must show here.
  shown.serial = d.serial + (p.serial << 40) + (p.shown ? 1ull << 39 : 0);
  if (!p.shown || p.kind != 0 || p.row >= d.rows || p.col >= d.columns) return shown;
  size_t size = size_t(d.rows) * d.columns * 2;
  storage->assign(d.cells, d.cells + size);
  // Two bytes a cell, character then attribute: row 2, column 5 of 80 columns is at 330.
  size_t at = (size_t(p.row) * d.columns + p.col) * 2;
  uint16_t cell = uint16_t((*storage)[at] | ((*storage)[at + 1] << 8));
  cell = host::emu::UnderTextPointer(p, cell);
  (*storage)[at] = uint8_t(cell);
  (*storage)[at + 1] = uint8_t(cell >> 8);
  // Points into storage, so the result holds only until storage is changed or destroyed.
  shown.cells = storage->data();
  return shown;
}

}  // namespace host::term
