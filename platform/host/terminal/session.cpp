// The terminal session: /dev/tty taken while the program has the screen (alternate screen, raw
// input without signals, so Ctrl-C and Ctrl-Z are keys) and given back exactly as it was on
// every way out, signals included; frames sent at most about 60 times a second and always
// before the machine waits; the terminal's bytes handed to the machine as keys.
#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/machine/emulator.h"
#include "platform/host/terminal/keys.h"
#include "platform/host/terminal/mouse.h"
#include "platform/host/terminal/presenter.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/terminal/terminfo.h"

namespace host::term {

namespace {

constexpr int64_t kFrameNanos = 1000000000 / 60;

int ttyFd = -1;
bool haveTerminal = false;
bool utf8Terminal = false;
// Why there is no terminal, for the one line on standard error.
char noTerminalMessage[160] =
    "kestrum: no terminal to show the screen on; kestrum-scan scans unattended\n";
volatile sig_atomic_t taken = 0;
volatile sig_atomic_t suspended = 0;  // given back for SIGTSTP, until the process goes on
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t redraw = 0;
struct termios saved;  // the terminal as it was when taken
struct termios raw;

// What takes the terminal and what gives it back, ready for the signal handlers.
char enterBytes[512];
size_t enterLength = 0;
char leaveBytes[512];
size_t leaveLength = 0;

Presenter presenter;
KeyDecoder decoder;
MouseSplitter mouse;
bool hasMouse = false;
std::vector<uint8_t> pointerCells;
TerminalInfo info;
uint64_t bytesSent = 0;
int64_t lastFrame = 0;
uint64_t drawnSerial = ~uint64_t{0};

int64_t MonotonicNanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Writes all of bytes; async-signal-safe.  A terminal that has gone away takes nothing more.
void Send(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(ttyFd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= size_t(n);
    bytesSent += uint64_t(n);
  }
}

void Keep(char* into, size_t* length, size_t size, const std::string& bytes) {
  if (*length + bytes.size() > size) return;
  memcpy(into + *length, bytes.data(), bytes.size());
  *length += bytes.size();
}

// Gives the terminal back: what the signal handlers run too, so only async-signal-safe calls.
// The flush drops input not yet read, the terminal's replies among it.
void RestoreTerminal() {
  Send(leaveBytes, leaveLength);
  tcsetattr(ttyFd, TCSAFLUSH, &saved);
}

// Takes the terminal again after the process went on.
void RetakeTerminal() {
  tcgetattr(ttyFd, &saved);
  tcsetattr(ttyFd, TCSADRAIN, &raw);
  Send(enterBytes, enterLength);
  redraw = 1;
}

void UpdateSize() {
  struct winsize ws;
  if (ioctl(ttyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    presenter.terminalRows = ws.ws_row;
    presenter.terminalColumns = ws.ws_col;
  } else {
    presenter.terminalRows = info.entryRows > 0 ? info.entryRows : 24;
    presenter.terminalColumns = info.entryColumns > 0 ? info.entryColumns : 80;
  }
}

// Brings the terminal up to date; unless now, only when a frame's time has passed since the
// last one.
void Present(bool now) {
  if (resized) {
    resized = 0;
    UpdateSize();
    presenter.valid = false;
    presenter.notice = false;
    now = true;
  }
  if (redraw) {
    redraw = 0;
    presenter.valid = false;
    presenter.notice = false;
    presenter.cursorShown = false;
    now = true;
  }
  host::emu::Display d = WithMousePointer(host::emu::PeekDisplay(), &pointerCells);
  if (d.serial == drawnSerial && (presenter.valid || presenter.notice)) return;
  int64_t t = MonotonicNanos();
  if (!now && t - lastFrame < kFrameNanos) return;
  std::string bytes = DrawFrame(&presenter, d);
  Send(bytes.data(), bytes.size());
  lastFrame = t;
  drawnSerial = d.serial;
}

void Deliver(const uint8_t* bytes, size_t count, bool timedOut) {
  uint8_t rest[256 + sizeof mouse.pending];
  // Room for a key from every byte passed on, the mouse's held-back ones included.
  pc::KeyStroke keys[sizeof rest + kMaxPendingBytes];
  count = SplitMouseReports(&mouse, bytes, count, timedOut, rest);
  size_t n = DecodeKeys(&decoder, rest, count, timedOut, keys);
  for (size_t i = 0; i < n; ++i) host::emu::KeyArrived(keys[i]);
}

// The key source: what the terminal sent, as keys.  A sequence cut short waits the Esc delay
// for its rest.
bool ReadKeys() {
  uint8_t buf[256];
  ssize_t n = read(ttyFd, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  Deliver(buf, size_t(n), false);
  while (KeysPending(decoder) || MousePending(mouse)) {
    struct pollfd p = {ttyFd, POLLIN, 0};
    if (poll(&p, 1, kEscDelayMilliseconds) > 0 && (p.revents & POLLIN)) {
      n = read(ttyFd, buf, sizeof buf);
      if (n > 0) {
        Deliver(buf, size_t(n), false);
        continue;
      }
    }
    Deliver(nullptr, 0, true);
  }
  return true;
}

void Take() {
  if (taken) return;
  if (tcgetattr(ttyFd, &saved) != 0) return;
  raw = saved;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  taken = 1;
  tcsetattr(ttyFd, TCSADRAIN, &raw);
  Send(enterBytes, enterLength);
  decoder = KeyDecoder{};
  mouse = MouseSplitter{};
  decoder.utf8 = utf8Terminal;
  UpdateSize();
  presenter.valid = false;
  presenter.notice = false;
  presenter.cursorShown = false;
  host::emu::SetKeySource(ttyFd, ReadKeys);
}

void Leave() {
  if (!taken) return;
  host::emu::SetKeySource(-1, nullptr);
  RestoreTerminal();
  taken = 0;
}

[[noreturn]] void NoTerminal() {
  ssize_t ignored = write(2, noTerminalMessage, strlen(noTerminalMessage));
  (void)ignored;
  dos::Terminate(kExitNoTerminal);
}

void Listener(host::emu::DisplayEvent event) {
  switch (event) {
    case host::emu::DisplayEvent::kTaken:
      if (!haveTerminal) NoTerminal();
      Take();
      Present(true);
      break;
    case host::emu::DisplayEvent::kGivenBack:
      Leave();
      break;
    case host::emu::DisplayEvent::kWorking:
      if (taken) Present(false);
      break;
    case host::emu::DisplayEvent::kWaiting:
      if (taken) Present(true);
      break;
  }
}

// A signal that ends the program: the terminal back, then the end the signal itself gives
// (a core dump for a fault).  The handler was reset to the default on entry; the signal
// raised here is delivered when the handler returns (a fault happens again).
void OnFatalSignal(int sig) {
  if (taken) RestoreTerminal();
  taken = 0;
  raise(sig);
}

void OnStopSignal(int sig);

void InstallStopHandler() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
}

// SIGTSTP from outside: the terminal back, stopped, and on going on taken again.
void OnStopSignal(int) {
  int e = errno;
  bool had = taken;
  if (had) {
    suspended = 1;
    RestoreTerminal();
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Going on.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  InstallStopHandler();
  if (had) {
    RetakeTerminal();
    suspended = 0;
  }
  errno = e;
}

// SIGCONT after a stop that was not ours to see (SIGSTOP): the shell may have put its own
// settings on the terminal, so raw input comes back, and the screen is drawn anew.
void OnContinueSignal(int) {
  int e = errno;
  if (taken && !suspended) {
    tcsetattr(ttyFd, TCSADRAIN, &raw);
    redraw = 1;
  }
  errno = e;
}

void OnResizeSignal(int) {
  resized = 1;
}

void InstallSignalHandlers() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = static_cast<int>(SA_RESETHAND);
  // Every signal whose default action ends the process, but SIGKILL.
  auto install = [&sa](int sig) {
    struct sigaction old;
    // A signal the program was started to ignore stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    sigaction(sig, &sa, nullptr);
  };
  static const int kEnding[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGSEGV, SIGABRT,
                                SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,    SIGXCPU, SIGXFSZ,
                                SIGUSR1, SIGUSR2, SIGALRM, SIGIO,   SIGVTALRM, SIGPROF};
  for (int sig : kEnding) install(sig);
#ifdef SIGPWR
  install(SIGPWR);
#endif
#ifdef SIGSTKFLT
  install(SIGSTKFLT);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);
  InstallStopHandler();
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnContinueSignal;
  sigaction(SIGCONT, &sa, nullptr);
  sa.sa_handler = OnResizeSignal;
  sigaction(SIGWINCH, &sa, nullptr);
}

bool Utf8Locale() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr);
  if (loc == nullptr) return false;
  const char* codeset = nl_langinfo_l(CODESET, loc);
  bool utf8 = codeset != nullptr && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
  freelocale(loc);
  return utf8;
}

ColourDepth DepthOf(const TerminalInfo& t) {
  if (t.colours < 8 || t.caps.setaf == nullptr) return ColourDepth::kMonochrome;
  if (t.colours < 16) return ColourDepth::k8;
  if (t.colours < 256) return ColourDepth::k16;
  const char* colourterm = getenv("COLORTERM");
  if (colourterm != nullptr &&
      (strcmp(colourterm, "truecolor") == 0 || strcmp(colourterm, "24bit") == 0)) {
    return ColourDepth::kTrueColour;
  }
  return ColourDepth::k256;
}

}  // namespace

bool StartTerminalOn(int fd, const char* term) {
  ttyFd = fd;
  if (!LoadTerminfo(fd, term, &info) || !info.canMove) return false;
  ColourDepth depth = DepthOf(info);
  TerminalStrings strings;
  strings.clear = info.clear;
  strings.cursorHide = info.cursorHide;
  strings.cursorShow = info.cursorShow;
  strings.lineDrawingOn = info.lineDrawingOn;
  strings.lineDrawingOff = info.lineDrawingOff;
  strings.plain = info.plain;
  strings.moveTo = MoveTo;
  strings.lastCellScrolls = info.autoMargins && !info.delayedWrap && info.marginsOff.empty();
  bool utf8 = Utf8Locale();
  utf8Terminal = utf8;
  SetUpPresenter(&presenter, strings, utf8, utf8 ? nullptr : info.acsc, depth, info.caps, Expand);
  if (depth == ColourDepth::kMonochrome) host::emu::SetMonochrome(true);

  // Taking: the alternate screen, no automatic margins (the last cell must not scroll), the
  // screen cleared.  Giving back: plain attributes, the cursor shown, margins back, the
  // terminal's own screen again (or, without an alternate screen, a cleared one).
  Keep(enterBytes, &enterLength, sizeof enterBytes, info.enterScreen);
  Keep(enterBytes, &enterLength, sizeof enterBytes, info.marginsOff);
  if (!utf8) Keep(enterBytes, &enterLength, sizeof enterBytes, info.lineDrawingEnable);
  Keep(enterBytes, &enterLength, sizeof enterBytes, info.plain);
  Keep(enterBytes, &enterLength, sizeof enterBytes, info.cursorHide);
  Keep(enterBytes, &enterLength, sizeof enterBytes, info.clear);
  // A terminal that reports the mouse is the emulated PC's mouse while it is taken.
  hasMouse = TerminalHasMouse(term);
  if (hasMouse) {
    Keep(enterBytes, &enterLength, sizeof enterBytes, kMouseReportsOn);
    Keep(leaveBytes, &leaveLength, sizeof leaveBytes, kMouseReportsOff);
    host::emu::SetMouseSource(true);
  }
  Keep(leaveBytes, &leaveLength, sizeof leaveBytes, info.lineDrawingOff);
  Keep(leaveBytes, &leaveLength, sizeof leaveBytes, info.plain);
  Keep(leaveBytes, &leaveLength, sizeof leaveBytes, info.cursorShow);
  Keep(leaveBytes, &leaveLength, sizeof leaveBytes, info.marginsOn);
  if (!info.leaveScreen.empty()) {
    Keep(leaveBytes, &leaveLength, sizeof leaveBytes, info.leaveScreen);
  } else {
    Keep(leaveBytes, &leaveLength, sizeof leaveBytes, info.clear);
  }
  haveTerminal = true;
  InstallSignalHandlers();
  host::emu::SetDisplayListener(Listener);
  host::AtTerminate(Leave);
  return true;
}

void StartTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || !StartTerminalOn(fd, nullptr)) {
    if (fd >= 0) {
      close(fd);
      // The terminal's type as the environment gives it, with no control byte in it.
      char type[48] = "";
      const char* term = getenv("TERM");
      if (term != nullptr) {
        size_t n = 0;
        for (; term[n] != '\0' && n + 1 < sizeof type; ++n) {
          unsigned char c = static_cast<unsigned char>(term[n]);
          type[n] = c < 0x20 || c >= 0x7F ? '?' : char(c);
        }
        type[n] = '\0';
      }
      snprintf(noTerminalMessage, sizeof noTerminalMessage,
               "kestrum: terminfo does not know the terminal \"%s\"; kestrum-scan scans "
               "unattended\n",
               type);
    }
    ttyFd = -1;
    haveTerminal = false;
    host::emu::SetDisplayListener(Listener);
  }
}

uint64_t TerminalBytesSent() {
  return bytesSent;
}

}  // namespace host::term
