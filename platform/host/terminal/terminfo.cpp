// Terminfo through ncurses' low-level interface: setupterm, tigetstr, tiparm, tputs.
#include "platform/host/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace host::term {

namespace {

// tputs hands its callback nothing but the character, so the destination string reaches Collect
// through this global; it is set just before each tputs call and null again after it.
std::string* collecting = nullptr;

int Collect(int ch) {
  collecting->push_back(char(ch));
  return ch;
}

// tigetstr answers null for an absent capability and -1 for a name that is no string capability;
// both become null.
const char* Cap(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return nullptr;
  return s;
}

// A capability without parameters, without its padding.
std::string Plain(const char* name) {
  const char* cap = Cap(name);
  std::string out;
  if (cap == nullptr) return out;
  collecting = &out;
  tputs(cap, 1, Collect);
  collecting = nullptr;
  return out;
}

const char* moveCap = nullptr;

}  // namespace

bool LoadTerminfo(int fd, const char* term, TerminalInfo* info) {
  int error = 0;
  // Given somewhere to store the error, setupterm returns instead of printing a message and
  // exiting; on failure *info and moveCap keep their old values.
  if (setupterm(term, fd, &error) != OK) return false;
  *info = TerminalInfo{};
  int colours = tigetnum("colors");
  // An absent number comes back negative, and is stored as 0.
  info->colours = colours > 0 ? colours : 0;
  moveCap = Cap("cup");
  info->canMove = moveCap != nullptr;
  info->autoMargins = tigetflag("am") > 0;
  info->delayedWrap = tigetflag("xenl") > 0;
  info->entryRows = tigetnum("lines");
  info->entryColumns = tigetnum("cols");
  info->enterScreen = Plain("smcup");
  info->leaveScreen = Plain("rmcup");
  info->clear = Plain("clear");
  info->cursorHide = Plain("civis");
  info->cursorShow = Plain("cnorm");
  info->lineDrawingEnable = Plain("enacs");
  info->lineDrawingOn = Plain("smacs");
  info->lineDrawingOff = Plain("rmacs");
  info->plain = Plain("sgr0");
  info->marginsOff = Plain("rmam");
  info->marginsOn = Plain("smam");
  // Kept raw: acsc is a table of character pairs, not a sequence to send.
  info->acsc = Cap("acsc");
  info->caps.sgr0 = Cap("sgr0");
  info->caps.bold = Cap("bold");
  info->caps.blink = Cap("blink");
  info->caps.rev = Cap("rev");
  info->caps.smul = Cap("smul");
  info->caps.setaf = Cap("setaf");
  info->caps.setab = Cap("setab");
  return true;
}

std::string Expand(const char* cap, int parameter) {
  std::string out;
  if (cap == nullptr) return out;
  // With a typical ANSI setaf, parameter 4 gives ESC[34m.
  const char* s = tiparm(cap, parameter);
  if (s == nullptr) return out;
  collecting = &out;
  tputs(s, 1, Collect);
  collecting = nullptr;
  return out;
}

std::string MoveTo(int row, int col) {
  std::string out;
  if (moveCap == nullptr) return out;
  // Row goes first, as cup expects; ANSI entries add the 1 themselves, so 0, 0 becomes ESC[1;1H.
  const char* s = tiparm(moveCap, row, col);
  if (s == nullptr) return out;
  collecting = &out;
  tputs(s, 1, Collect);
  collecting = nullptr;
  return out;
}

}  // namespace host::term
