// The real terminal behind the emulated PC, for the interactive program: the terminal
// (/dev/tty) shows the display while the program has taken the screen, and its keys are the
// PC's keyboard.  The terminal is taken (alternate screen, raw input) when the program takes
// the screen and given back exactly as it was when the program gives the screen back, ends,
// or is ended by a signal; SIGTSTP and SIGCONT give it back and take it again.
#pragma once

#include <cstdint>

namespace host::term {

// The exit status of a program that needs a terminal and was started without one.
inline constexpr uint8_t kExitNoTerminal = 3;

// Opens /dev/tty and learns what the terminal can do (terminfo); a terminal without colours
// makes the emulated display adapter a monochrome one.  Call after host::emu::Start and
// before the program runs.  Without a terminal (or one terminfo does not know) the program
// runs on until it would take the screen, and then ends with kExitNoTerminal and one line on
// standard error that names kestrum-scan for unattended scans.
void StartTerminal();

// The same on a terminal already open (a pseudo-terminal, say), of the type term (nullptr:
// $TERM): for the benchmarks.  False when terminfo does not know it.
bool StartTerminalOn(int fd, const char* term);

// Bytes sent to the terminal so far.
uint64_t TerminalBytesSent();

}  // namespace host::term
