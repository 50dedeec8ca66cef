// The host descriptors behind the DOS file services: each thread's last error, the file
// positions the services keep for their handles, and the loops that write everything or retry a
// call through the critical-error handler.  Private to platform/host.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/host/host.h"

namespace host {

// The error number of this thread's last failed service call (see Fail and FailWith).
int LastErrorNumber();

// The file position of each handle opened by the services, kept by them instead of the
// system's, so that a seek costs no system call and a read or write goes to its place in one
// (pread, pwrite).  Stored as position + 1; 0 for a handle the services did not open (a pipe
// handed in, the standard handles, one beyond the table), which uses the system's position.  A
// handle belongs to one thread at a time, but the system may give its number to another thread
// once it is closed: the entries are atomic, at no cost, so that the hand-over is well defined.
inline constexpr int kTrackedHandles = 4096;

extern std::atomic<int64_t> trackedPosition[kTrackedHandles];

// The kept position of a tracked handle.
inline int64_t Position(int handle) {
  return trackedPosition[handle].load(std::memory_order_relaxed) - 1;
}
// Keeps position for handle (below kTrackedHandles), which makes it tracked.
inline void SetPosition(int handle, int64_t position) {
  trackedPosition[handle].store(position + 1, std::memory_order_relaxed);
}
// The handle is no longer tracked (it was closed).
inline void ForgetPosition(int handle) {
  trackedPosition[handle].store(0, std::memory_order_relaxed);
}
// The handle's position is kept by the services.
inline bool Tracked(int handle) {
  return handle > 2 && handle < kTrackedHandles &&
         trackedPosition[handle].load(std::memory_order_relaxed) != 0;
}

// pwrite(2) at *position (advanced by what was written), or write(2) when position is null,
// until everything is out or a real error happens; a device failure goes to the critical-error
// handler first, whose retry writes the rest again.  False (errno set) on failure.
bool WriteAllAt(int fd, const char* data, size_t count, int64_t* position);
bool WriteAll(int fd, const char* data, size_t count);

// Console output: code page 437 bytes go out as UTF-8, in chunks.
bool WriteConverted(int fd, const uint8_t* data, size_t count);

// Runs a system call until it succeeds or fails for good: a device failure goes to the
// critical-error handler, whose retry runs the call again.  errno holds the error of a call
// that failed.
template <typename Call>
auto Retrying(bool write, DiskArea area, int handle, Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || !CriticalError(errno, write, area, handle)) return result;
  }
}

// A name that starts with a point (but is not "." or ".."): hidden, as the host shows it.
bool IsHiddenName(const char* path);

}  // namespace host
