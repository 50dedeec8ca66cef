// The terminal as the emulated PC's mouse: the terminal is asked for mouse reports, which are
// taken out of its input before the key decoder sees it and handed to the emulated mouse
// driver, and the driver's text pointer is drawn into what the terminal shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/machine/emulator.h"

namespace host::term {

// What asks the terminal for reports of presses, releases and drags in the SGR form (the X10
// form is understood too, from terminals without it), and what stops them.
extern const char kMouseReportsOn[];
extern const char kMouseReportsOff[];

// Whether a terminal of this type reports the mouse (the xterm family and the terminals that
// follow it); null: $TERM.
bool TerminalHasMouse(const char* term);

struct MouseSplitter {
  uint8_t pending[32];  // the start of a report not all arrived
  size_t pendingLength = 0;
  uint8_t buttons = 0;  // the driver's button bits as the reports left them
};

// Copies bytes to out without the mouse reports in them, handing each report to the emulated
// mouse (host::emu::MouseReported); answers the bytes put in out, which must have room for
// count + sizeof pending.  A report cut short at the end waits for the next bytes; with
// timedOut (nothing more came) what waits is given up as ordinary bytes.
size_t SplitMouseReports(MouseSplitter* s, const uint8_t* bytes, size_t count, bool timedOut,
                         uint8_t* out);
inline bool MousePending(const MouseSplitter& s) {
  return s.pendingLength > 0;
}

// The display as the terminal shows it: d, or while the pointer is shown a copy of its cells
// (kept in storage) with the pointer's cell changed by the text pointer's masks; its serial
// changes with the pointer's too.
host::emu::Display WithMousePointer(const host::emu::Display& d, std::vector<uint8_t>* storage);

}  // namespace host::term
