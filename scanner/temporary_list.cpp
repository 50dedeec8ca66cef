// TEMPORARY: the scan screens replace this listing.
#include "scanner/temporary_list.h"

#include <cstddef>

#include "platform/dos.h"
#include "scanner/walker.h"

namespace {

// Writes one path and a line feed.  Paths are the host's own bytes, not code page 437 text,
// and go out as they are, except that a control byte shows as '?': a line feed in a name
// cannot split the path over two lines, nor an escape reach the terminal as a command.
void WritePathLine(const char* path) {
  char line[kWalkPathSize + 1];
  size_t n = 0;
  for (; n < kWalkPathSize && path[n] != '\0'; ++n) {
    unsigned char byte = static_cast<unsigned char>(path[n]);
    line[n] = byte < 0x20 || byte == 0x7F ? '?' : path[n];
  }
  line[n++] = '\n';
  dos::WriteRaw(dos::kStdout, line, n);
}

}  // namespace

int16_t ListPathsUntilScanScreensExist(char* scanPath) {
  while (NextFile(scanPath) == 0) WritePathLine(scanPath);
  return 0;
}
