// The host descriptors behind the DOS file services, each thread's last error, and the
// routines that run when the program ends.
#include "platform/host/dos/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dos.h"
#include "platform/host/cp437.h"
#include "platform/host/host.h"

namespace host {

namespace {

// Each thread's own, as errno is.
thread_local int lastError = 0;

constexpr int kMaxTerminateRoutines = 16;
void (*terminateRoutines[kMaxTerminateRoutines])();
int terminateRoutineCount = 0;

}  // namespace

constinit thread_local bool workerThread = false;

int LastErrorNumber() {
  return lastError;
}

std::atomic<int64_t> trackedPosition[kTrackedHandles];

bool WriteAllAt(int fd, const char* data, size_t count, int64_t* position) {
  while (count > 0) {
    ssize_t n = position != nullptr ? pwrite(fd, data, count, static_cast<off_t>(*position))
                                    : write(fd, data, count);
    if (n < 0) {
      // An interrupted call wrote nothing, so the same bytes go out again without asking the
      // critical-error handler.
      if (errno == EINTR) continue;
      if (CriticalError(errno, true, DiskArea::kData, fd)) continue;
      return false;
    }
    data += n;
    if (position != nullptr) *position += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const char* data, size_t count) {
  return WriteAllAt(fd, data, count, nullptr);
}

bool WriteConverted(int fd, const uint8_t* data, size_t count) {
  char out[768];
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    used += Cp437ToUtf8(data[i], out + used);
    // The next byte may need three places: at 765 used they still fit in the 768, at 766 the chunk
    // goes out first.
    if (used > sizeof out - 3) {
      if (!WriteAll(fd, out, used)) return false;
      used = 0;
    }
  }
  return WriteAll(fd, out, used);
}

bool IsHiddenName(const char* path) {
  // Only the last part of the path counts: "/a/.b" is hidden, "/.a/b" is not.
  const char* slash = strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  return name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

void BecomeWorkerThread() {
  workerThread = true;
}

int Fail() {
  // Call it before anything else can change errno.
  lastError = errno;
  return -1;
}

int FailWith(int error) {
  lastError = error;
  return -1;
}

// Takes over fd: a number from 0 to 2 is swapped for a duplicate at 3 or above and closed, even
// when the duplication fails. A negative fd passes through with errno untouched.
int AboveStandardHandles(int fd) {
  if (fd < 0 || fd > dos::kStderr) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, dos::kStderr + 1);
  // close may change errno, and the caller needs the one fcntl left.
  int error = errno;
  close(fd);
  errno = error;
  return moved;
}

void AtTerminate(void (*routine)()) {
  if (terminateRoutineCount < kMaxTerminateRoutines) {
    terminateRoutines[terminateRoutineCount++] = routine;
  }
}

void RunTerminateRoutines() {
  while (terminateRoutineCount > 0) {
    // The last routine registered runs first. The count drops before the call, so a routine that
    // gets here again does not run itself twice, and one it registers runs next.
    void (*routine)() = terminateRoutines[--terminateRoutineCount];
    routine();
  }
}

}  // namespace host
