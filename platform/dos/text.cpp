// Paths for the screen on DOS: they are code page 437 already, so only the control bytes
// change.
#include "platform/text.h"

#include <cstdint>

namespace platform {

size_t PathForDisplay(const char* path, char* out, size_t size) {
  if (size == 0) return 0;
  size_t n = 0;
  for (; path[n] != '\0' && n + 1 < size; ++n) {
    uint8_t byte = static_cast<uint8_t>(path[n]);
    out[n] = byte < 0x20 || byte == 0x7F ? kDisplayStandIn : path[n];
  }
  out[n] = '\0';
  return n;
}

}  // namespace platform
