// TEMPORARY: the scan screens replace this listing.
#include "scanner/temporary_list.h"

#include <cstring>

#include "platform/dos.h"
#include "scanner/walker.h"

int16_t ListPathsUntilScanScreensExist(char* scanPath) {
  while (NextFile(scanPath) == 0) {
    // Paths are the host's own bytes, not code page 437 text.
    dos::WriteRaw(dos::kStdout, scanPath, strlen(scanPath));
    dos::WriteRaw(dos::kStdout, "\n", 1);
  }
  return 0;
}
