// What a terminal can do, from its terminfo entry: the one place that includes ncurses'
// term.h (whose macros would clash with ordinary names elsewhere).
#pragma once

#include <string>

#include "platform/host/terminal/colours.h"

namespace host::term {

struct TerminalInfo {
  int colours = 0;                      // colors#, 0 when it has none
  bool canMove = false;                 // cup: the cursor can be put anywhere
  bool autoMargins = false;             // am
  bool delayedWrap = false;             // xenl
  int entryRows = 0, entryColumns = 0;  // the entry's own size, when the terminal does not tell
  // Expanded strings (padding removed); empty when the terminal has none.
  std::string enterScreen;  // smcup: the alternate screen
  std::string leaveScreen;  // rmcup
  std::string clear;
  std::string cursorHide;
  std::string cursorShow;
  std::string lineDrawingEnable;  // enacs: some terminals need it before smacs works
  std::string lineDrawingOn;
  std::string lineDrawingOff;
  std::string plain;       // sgr0
  std::string marginsOff;  // rmam
  std::string marginsOn;   // smam
  const char* acsc = nullptr;
  AttributeCaps caps;  // raw capability strings, for Expand
};

// Loads the terminfo entry of term (nullptr: $TERM) for the terminal on fd.  False when
// terminfo does not know it.
bool LoadTerminfo(int fd, const char* term, TerminalInfo* info);

// A capability with one parameter, expanded and without padding.
std::string Expand(const char* cap, int parameter);

// The loaded terminal's cursor movement to row, column (from 0).
std::string MoveTo(int row, int column);

}  // namespace host::term
