// The measuring clock on a POSIX host: the monotonic clock.
#include <time.h>

#include "platform/stopwatch.h"

namespace platform {

int64_t MonotonicMicroseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace platform
