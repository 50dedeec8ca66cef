// Files held in memory that the DOS services open by a name of their own: a member read out of
// an archive is tested through the same open, read and seek services as a file on disk.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos.h"
#include "platform/host/host.h"

namespace host {

namespace {

// Each thread's own: a worker's opens never meet the file another thread shows.
thread_local const char* shownName = nullptr;  // the names' beginning
thread_local int shownFd = -1;

}  // namespace

void ShowMemoryFile(const char* prefix, int fd) {
  shownName = prefix;
  shownFd = fd;
}

void HideMemoryFile() {
  shownName = nullptr;
  shownFd = -1;
}

namespace {

[[gnu::noinline]] int OpenShownFile(const char* path, bool forReading) {
  if (strncmp(path, shownName, strlen(shownName)) != 0) return -2;
  if (!forReading) {
    errno = EACCES;
    return -1;
  }
  // A copy of its own, above the standard handles, that the caller closes as any other.
  return fcntl(shownFd, F_DUPFD_CLOEXEC, dos::kStderr + 1);
}

}  // namespace

int OpenMemoryFile(const char* path, bool forReading) {
  // Every open asks: with no file shown the answer costs a look at one word.
  return shownName == nullptr ? -2 : OpenShownFile(path, forReading);
}

}  // namespace host
