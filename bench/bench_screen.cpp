// The cost of the screen: lines written with WindowWrite into a 71 x 18 scrolling window (the
// status window's size), with no terminal and with the real presenter drawing to a
// pseudo-terminal; and the bytes sent to the terminal a second, which the frame rate bounds
// however many lines are written; lines of one screen line each, and of about 140 characters
// (two wraps and the line feed: one scroll of three lines).  Also the window's scroll alone,
// its rows moved on the screen as a block against the whole window repainted.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "console/video.h"
#include "platform/host/machine/emulator.h"
#include "platform/host/terminal/terminal.h"
#include "window/window.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint64_t> drained{0};

// The terminal's side of the pseudo-terminal: everything sent is read and counted.
void Drain(int master) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return;
    drained += uint64_t(n);
  }
}

// The folder of the short lines (one screen line each), and one that makes lines of about 140
// characters, as the paths of bench_kestrum's tree: each wraps twice.
const char kShortFolder[] = "C:\\GAMES";
const char kLongFolder[] =
    "C:\\COLLECTIONS\\BBS-ARCHIVES\\1994\\SHAREWARE\\GAMES\\ARCADE\\UNPACKED\\DISKS\\"
    "VOLUME-07\\SECOND-HALF\\EXTRAS";

void Run(const char* what, long lines, bool presenter, const char* folder = kShortFolder) {
  TextWindow win{};
  InitVideo(80, 25);
  WindowInit(3, 3, 73, 20, 2, 1, &win);
  win.colour = 0x1F;
  win.frameColour = 0x1E;
  win.title = " Searching for infected files ";
  WindowShow(&win);
  win.flags |= WrapAtEdge;
  uint64_t bytesBefore = host::term::TerminalBytesSent();
  Clock::time_point start = Clock::now();
  char line[192];
  for (long i = 0; i < lines; ++i) {
    snprintf(line, sizeof line, "Searching in %s\\LEVEL%03ld\\PART%05ld.COM\r\n", folder, i % 1000,
             i);
    WindowWrite(line, &win);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A wait brings the screen up to date: the last frame is sent too.
  pc::DelayMilliseconds(1);
  uint64_t bytes = host::term::TerminalBytesSent() - bytesBefore;
  WindowClose(&win);
  RestoreVideo();
  if (presenter) {
    printf("%-34s %7ld lines %10.0f lines/s %10.0f bytes/s to the terminal (%.1f KB in %.2f s)\n",
           what, lines, static_cast<double>(lines) / seconds, static_cast<double>(bytes) / seconds,
           static_cast<double>(bytes) / 1024.0, seconds);
  } else {
    printf("%-34s %7ld lines %10.0f lines/s\n", what, lines, static_cast<double>(lines) / seconds);
  }
}

// WindowScroll alone in the status window's rectangle: its rows moved on the screen as one
// block move; and, for two windows on that rectangle scrolled in turn, each scroll repainting
// its whole window (the screen does not show it as it was after the other's drawing).
void Scrolls(long scrolls) {
  for (int windows : {1, 2}) {
    TextWindow win[2] = {};
    InitVideo(80, 25);
    for (int w = 0; w < windows; ++w) {
      WindowInit(3, 3, 73, 20, 2, 1, &win[w]);
      win[w].colour = 0x1F;
      WindowShow(&win[w]);
      WindowWrite("a line to scroll\r\n", &win[w]);
    }
    Clock::time_point start = Clock::now();
    for (long i = 0; i < scrolls; ++i) WindowScroll(kScrollUp, &win[i % windows]);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int w = windows - 1; w >= 0; --w) WindowClose(&win[w]);
    RestoreVideo();
    printf("%-34s %7ld scrolls %9.0f scrolls/s\n",
           windows == 1 ? "scroll, rows moved as a block" : "scroll, whole window repainted",
           scrolls, static_cast<double>(scrolls) / seconds);
  }
}

}  // namespace

int main() {
  host::emu::Start(host::emu::Clock::kReal, false);
  for (long lines : {10000L, 100000L}) Run("no terminal", lines, false);
  Run("no terminal, 140-character lines", 100000, false, kLongFolder);
  Scrolls(100000);

  int master = -1, slave = -1;
  struct winsize ws = {25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    perror("openpty");
    return 1;
  }
  std::thread drain(Drain, master);
  host::emu::Start(host::emu::Clock::kReal, false);
  if (!host::term::StartTerminalOn(slave, "xterm-256color")) {
    fputs("terminfo does not know xterm-256color\n", stderr);
    return 1;
  }
  for (long lines : {10000L, 100000L}) Run("presenter on a pseudo-terminal", lines, true);
  close(slave);  // the terminal's side reads to the end
  drain.join();
  close(master);
  printf("the terminal read %llu bytes in all\n", static_cast<unsigned long long>(drained.load()));
  return 0;
}
