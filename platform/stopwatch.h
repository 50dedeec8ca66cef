// A clock for measuring how long something took.
#pragma once

#include <cstdint>

namespace platform {

// Microseconds since an arbitrary fixed moment; never goes backwards.
int64_t MonotonicMicroseconds();

}  // namespace platform
