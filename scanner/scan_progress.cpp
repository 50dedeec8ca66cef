// kestrum-scan's progress line.
#include "scanner/scan_progress.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/config.h"
#include "platform/dos.h"
#include "platform/stopwatch.h"
#include "scanner/json_text.h"
#include "scanner/scan_output.h"

namespace scanprogress {

namespace {

// Redrawn at most this often.
constexpr int64_t kInterval = 100000;  // microseconds

struct Progress {
  bool on;
  bool shown;      // the line is on the terminal
  size_t columns;  // the line's width on the terminal
  int64_t start;
  int64_t drawn;  // when it was last drawn
};
Progress progress;

// Whether a byte continues a character: in UTF-8 on a host; DOS's code page has one byte a
// character.
bool Continues(char byte) {
  return platform::kHostRules && (static_cast<uint8_t>(byte) & 0xC0) == 0x80;
}

// Columns a text takes: one for each character.
size_t Columns(const char* text, size_t length) {
  size_t columns = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!Continues(text[i])) ++columns;
  }
  return columns;
}

void Write(const char* text, size_t length) {
  dos::WriteRaw(dos::kStderr, text, length);
}

}  // namespace

void Start(bool on) {
  progress.on = on;
  progress.shown = false;
  progress.columns = 0;
  progress.start = platform::MonotonicMicroseconds();
  progress.drawn = progress.start - kInterval;
}

void Clear() {
  if (!progress.shown) return;
  progress.shown = false;
  // Back to the start of the line, blanks over it, and back again.
  static char blank[320];
  size_t columns = progress.columns < sizeof blank - 2 ? progress.columns : sizeof blank - 2;
  blank[0] = '\r';
  memset(blank + 1, ' ', columns);
  blank[columns + 1] = '\r';
  Write(blank, columns + 2);
}

void Update(unsigned long tested, unsigned long found, unsigned long errors,
            const char* directory) {
  if (!progress.on) return;
  int64_t now = platform::MonotonicMicroseconds();
  if (now - progress.drawn < kInterval) return;
  progress.drawn = now;
  scanout::Flush();  // clears the line when standard output shares the terminal

  int64_t elapsed = now - progress.start;
  unsigned long rate =
      elapsed > 0 ? static_cast<unsigned long>(static_cast<int64_t>(tested) * 1000000 / elapsed)
                  : 0;
  static char line[320];
  int counts =
      snprintf(line, sizeof line, "\r%lu files tested, %lu found, %lu errors, %lu files/s, in ",
               tested, found, errors, rate);
  if (counts < 0) return;
  size_t used = static_cast<size_t>(counts);
  // The directory, shown safely and cut from its start to what the terminal has room for
  // (a column is kept free, so that the cursor never wraps).
  int width = dos::ConsoleColumns(dos::kStderr);
  size_t room = static_cast<size_t>(width > 1 ? width - 1 : 1);
  size_t fixed = Columns(line + 1, used - 1);
  static char safe[320];
  size_t length = strlen(directory);
  const char* tail = directory;
  if (length > sizeof safe) {
    tail = directory + length - sizeof safe;
    length = sizeof safe;
    while (length > 0 && Continues(*tail)) {
      ++tail;
      --length;
    }
  }
  length = TerminalSafe(tail, length, safe);
  size_t from = 0;
  if (fixed + Columns(safe, length) > room) {
    // "..." and as much of the end as fits, from the start of a character.
    size_t keep = Columns(safe, length);
    while (from < length && fixed + 3 + keep > room) {
      if (!Continues(safe[from])) --keep;
      ++from;
    }
    while (from < length && Continues(safe[from])) ++from;
    memcpy(line + used, "...", 3);
    used += 3;
  }
  if (length - from > sizeof line - used) from = length - (sizeof line - used);
  memcpy(line + used, safe + from, length - from);
  used += length - from;
  size_t columns = Columns(line + 1, used - 1);
  if (columns > room) {
    // Too narrow even for the counts: the counts alone, cut.
    used = room + 1 < used ? room + 1 : used;
    columns = Columns(line + 1, used - 1);
  }
  // Blanks over what is left of a longer line drawn before.
  size_t previous = progress.shown ? progress.columns : 0;
  while (columns < previous && used < sizeof line) {
    line[used++] = ' ';
    ++columns;
  }
  Write(line, used);
  progress.shown = true;
  progress.columns = columns;
}

}  // namespace scanprogress
