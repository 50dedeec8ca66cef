// The DOS file, attribute, time stamp, console and terminate services on a POSIX host.
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/dos.h"
#include "platform/host/cp437.h"
#include "platform/host/dos/descriptors.h"
#include "platform/host/dos/fat_drives.h"
#include "platform/host/dos/fault.h"
#include "platform/host/dos/internals.h"
#include "platform/host/dos/printer.h"
#include "platform/host/host.h"
#include "platform/host/machine/emulator.h"

static_assert(dos::kErrorNotAFile == ELOOP, "OpenNoLink refuses a link as the system does");

namespace dos {

using host::Fail;
using host::FailWith;

namespace {

// The status of one handle as the system last answered it on this thread: the open's, or the
// last query's.  It stands until anything is changed through these services (on any handle or
// path) or the handle is closed, so that the questions asked of a file just opened or just
// changed (its identity, length, attributes, date and time) cost one system call, not one each.
// Whatever a step changes is asked of the system again afterwards.
struct KnownStatus {
  int handle;  // -1: none
  struct stat st;
};
thread_local KnownStatus known = {-1, {}};

void Remember(int handle, const struct stat& st) {
  known.handle = handle;
  known.st = st;
}

// Anything changed: the status is asked again.
void ForgetStatus() {
  known.handle = -1;
}

// The handle's status: as remembered, or asked of the system (how is the caller's fstat), and
// then remembered.  0, or fstat's -1 with errno set.
template <typename Ask>
int StatusOf(int handle, struct stat* st, Ask ask) {
  if (known.handle == handle && handle >= 0) {
    *st = known.st;
    return 0;
  }
  if (ask() != 0) return -1;
  Remember(handle, *st);
  return 0;
}

int PlainStatus(int handle, struct stat* st) {
  return StatusOf(handle, st, [&] { return fstat(handle, st); });
}

// The same, a failed query going to the critical-error handler as one of the area's.
int RetriedStatus(int handle, host::DiskArea area, struct stat* st) {
  return StatusOf(handle, st, [&] {
    return host::Retrying(false, area, handle, [&] { return fstat(handle, st); });
  });
}

// (Apart, so that the common open keeps a light frame.)
[[gnu::noinline]] int OpenOnImage(const char* path, Access access, int64_t* length) {
  int64_t own;
  return host::image::Open(path, access, length != nullptr ? length : &own);
}

// The open, with the file's length into *length when length is not null (-1 when unknown).
int OpenFile(const char* path, Access access, int64_t* length, int extraFlags) {
  host::emu::Service();  // the timer goes on while the program works with files
  if (length != nullptr) *length = -1;
  if (int e = host::fault::Hit(host::fault::kOpOpen); e > 0) return FailWith(e);
  if (path == nullptr) return FailWith(ENOENT);
  // A path on a disk image's drive: the image's volume serves it.
  if (host::image::Routes(path)) return OpenOnImage(path, access, length);
  if (host::IsPrinterName(path)) {
    if (length != nullptr) *length = 0;
    return host::OpenPrinter(access != kRead);
  }
  int device = host::emu::OpenResidentDevice(path);
  if (device != -2) {
    if (length != nullptr) *length = 0;
    return device;
  }
  int flags = access == kRead ? O_RDONLY : access == kWrite ? O_WRONLY : O_RDWR;
  flags |= extraFlags;
  const bool noLink = (extraFlags & O_NOFOLLOW) != 0;
  // O_NONBLOCK keeps a FIFO from hanging the open; anything but a regular file is refused,
  // as DOS refuses to open a directory.  On a regular file the flag has no effect, so it
  // stays set.
  flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = host::Retrying(access != kRead, host::DiskArea::kDirectory, -1, [&] {
    int memory = host::OpenMemoryFile(path, access == kRead);
    if (memory != -2) return memory;
    int found = host::OpenFoundFile(path, flags);
    return found != -2 ? found : open(path, flags);
  });
  if (fd < 0) return noLink && errno == ELOOP ? FailWith(kErrorNotAFile) : Fail();
  // Handles 0 to 2 belong to the console (Write converts what goes to 1 and 2): when the
  // program was started with them closed, the file moves above them, so that its bytes pass
  // untranslated and the program's messages never land in it.
  if (fd <= kStderr) {
    fd = host::AboveStandardHandles(fd);
    if (fd < 0) return Fail();
  }
  // The status goes straight where it is remembered.
  known.handle = -1;
  struct stat& st = known.st;
  if (fstat(fd, &st) != 0) {
    Fail();
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return FailWith(noLink ? kErrorNotAFile : S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
  }
  if (length != nullptr) *length = static_cast<int64_t>(st.st_size);
  if (fd < host::kTrackedHandles) host::SetPosition(fd, 0);
  known.handle = fd;
  return fd;
}

}  // namespace

int OpenWithLength(const char* path, Access access, int64_t* length) {
  return OpenFile(path, access, length, 0);
}

int OpenNoLink(const char* path, Access access, int64_t* length) {
  return OpenFile(path, access, length, O_NOFOLLOW);
}

int ResolveNamedLink(const char* path, char* out, size_t size) {
  if (path == nullptr || host::image::Routes(path)) return 0;
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return Fail();
  int answer = 0;
  size_t length = strlen(resolved);
  if (stat(resolved, &st) == 0 && S_ISREG(st.st_mode)) {
    if (length < size) {
      memcpy(out, resolved, length + 1);
      answer = 1;
    } else {
      answer = FailWith(ENAMETOOLONG);
    }
  }
  free(resolved);
  return answer;
}

int Open(const char* path, Access access) {
  int64_t length;
  return OpenWithLength(path, access, &length);
}

int Delete(const char* path) {
  host::emu::Service();
  ForgetStatus();
  if (path == nullptr) return FailWith(ENOENT);
  if (host::image::Routes(path)) return FailWith(EROFS);  // nothing is removed from an image
  return unlink(path) == 0 ? 0 : Fail();
}

int Create(const char* path) {
  host::emu::Service();
  ForgetStatus();
  if (path == nullptr) return FailWith(ENOENT);
  if (host::image::Routes(path)) return FailWith(ENOSPC);  // no file is made on an image
  if (host::IsPrinterName(path)) return host::OpenPrinter(true);
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return Fail();
  fd = host::AboveStandardHandles(fd);
  if (fd < 0) return Fail();
  struct stat st;
  int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENXIO;
  if (error != 0) {
    close(fd);
    return FailWith(error);
  }
  return fd;
}

namespace {

// The copy of a small file that ReadAhead made on this thread, for the reads of its handle.
constexpr int64_t kReadAheadMost = 16384;
struct ReadWindow {
  int handle;  // -1 when it holds none
  uint32_t size;
  uint8_t data[kReadAheadMost];
};
// Taken when a thread first reads ahead, and kept for its life (a thread's own storage would
// cost every thread its size, with those that never test a file).
thread_local std::unique_ptr<ReadWindow> ownedWindow;
thread_local ReadWindow* readWindow = nullptr;

// The window while it holds handle's file, else null.
ReadWindow* WindowOf(int handle) {
  ReadWindow* w = readWindow;
  return w != nullptr && w->handle == handle && handle >= 0 ? w : nullptr;
}

void DropWindow(int handle) {
  if (ReadWindow* w = WindowOf(handle)) w->handle = -1;
}

}  // namespace

void ReadAhead(int handle, int64_t length) {
  if (length < 0 || length > kReadAheadMost || !host::Tracked(handle) ||
      host::image::IsImageHandle(handle) || WindowOf(handle) != nullptr) {
    return;  // (a copy made since the handle was opened or written through holds it already)
  }
  if (readWindow == nullptr) {
    ownedWindow.reset(new (std::nothrow) ReadWindow);
    readWindow = ownedWindow.get();
    if (readWindow == nullptr) return;
  }
  readWindow->handle = -1;
  size_t done = 0;
  const size_t want = static_cast<size_t>(length);
  while (done < want) {
    ssize_t n = pread(handle, readWindow->data + done, want - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reads themselves meet the failure, or the end, as they would
    done += static_cast<size_t>(n);
  }
  readWindow->size = static_cast<uint32_t>(done);
  readWindow->handle = handle;
}

int Close(int handle) {
  DropWindow(handle);
  if (host::image::IsImageHandle(handle)) {
    int injected = host::fault::Hit(host::fault::kOpClose);
    int closed = host::image::Close(handle);
    return injected > 0 ? FailWith(injected) : closed;
  }
  if (int printer = host::ClosePrinter(handle); printer != host::kNotAPrinter) return printer;
  if (host::emu::CloseResidentDevice(handle)) return 0;
  if (handle > kStderr && handle < host::kTrackedHandles) {
    host::ForgetPosition(handle);
  }
  if (handle == known.handle) ForgetStatus();
  int injected = handle > kStderr ? host::fault::Hit(host::fault::kOpClose) : 0;
  if (close(handle) != 0) return Fail();
  return injected > 0 ? FailWith(injected) : 0;
}

int32_t Read(int handle, void* buffer, uint16_t count) {
  host::emu::Service();
  if (int e = host::fault::Hit(host::fault::kOpRead); e > 0) return FailWith(e);
  if (host::image::IsImageHandle(handle)) return host::image::Read(handle, buffer, count);
  if (const ReadWindow* w = WindowOf(handle)) {
    const int64_t at = host::Position(handle);
    int64_t n = at >= w->size ? 0 : w->size - at;
    if (n > count) n = count;
    if (n > 0) memcpy(buffer, w->data + at, static_cast<size_t>(n));
    host::SetPosition(handle, at + n);
    return static_cast<int32_t>(n);
  }
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  const bool tracked = host::Tracked(handle);
  const int64_t start = tracked ? host::Position(handle) : 0;
  while (done < count) {
    ssize_t n = tracked ? pread(handle, out + done, count - done,
                                static_cast<off_t>(start + static_cast<int64_t>(done)))
                        : read(handle, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (host::CriticalError(errno, false, host::DiskArea::kData, handle)) continue;
      return Fail();
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
    // A pipe or a terminal answers what has come, as a DOS device does: a reader of names
    // takes each one as it arrives.
    if (!tracked) break;
  }
  if (tracked) host::SetPosition(handle, start + static_cast<int64_t>(done));
  return static_cast<int32_t>(done);
}

int32_t Write(int handle, const void* buffer, uint16_t count) {
  host::emu::Service();
  DropWindow(handle);
  if (handle != kStdout && handle != kStderr) {
    ForgetStatus();
    int e = host::fault::Hit(host::fault::kOpWrite);
    if (e > 0) return FailWith(e);
    if (host::image::IsImageHandle(handle)) {
      if (e == host::fault::kHitNoEffect) {
        return host::image::Seek(handle, count, kFromCurrent) < 0 ? -1 : count;
      }
      if (e == host::fault::kHitShortWrite && count > 1) {
        return host::image::Write(handle, buffer, 1);
      }
      return host::image::Write(handle, buffer, count);
    }
    if (e == host::fault::kHitNoEffect) {
      if (host::Tracked(handle)) host::SetPosition(handle, host::Position(handle) + count);
      return count;
    }
    const bool shortWrite = e == host::fault::kHitShortWrite;
    if (shortWrite && count > 1) count = 1;
    if (host::Tracked(handle)) {
      int64_t position = host::Position(handle);
      bool ok = host::WriteAllAt(handle, static_cast<const char*>(buffer), count, &position);
      host::SetPosition(handle, position);
      if (!ok) return Fail();
      return shortWrite ? 1 : count;
    }
    if (shortWrite) {
      return host::WriteAll(handle, static_cast<const char*>(buffer), count) ? 1 : Fail();
    }
  }
  bool ok = (handle == kStdout || handle == kStderr)
                ? host::WriteConverted(handle, static_cast<const uint8_t*>(buffer), count)
                : host::WriteAll(handle, static_cast<const char*>(buffer), count);
  return ok ? count : Fail();
}

int IsConsole(int handle) {
  return isatty(handle) ? 1 : 0;
}

int ConsoleColumns(int handle) {
  struct winsize size;
  if (ioctl(handle, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

EntryType TypeOf(const char* path) {
  struct stat st;
  if (host::Retrying(false, host::DiskArea::kDirectory, -1, [&] { return lstat(path, &st); }) !=
      0) {
    Fail();
    return kEntryNone;
  }
  if (S_ISREG(st.st_mode)) return kEntryFile;
  if (S_ISDIR(st.st_mode)) return kEntryDirectory;
  return S_ISLNK(st.st_mode) ? kEntryLink : kEntryOther;
}

int FileSystemOf(const char* path, uint64_t* id) {
  struct stat st;
  if (host::Retrying(false, host::DiskArea::kDirectory, -1, [&] { return lstat(path, &st); }) !=
      0) {
    return Fail();
  }
  *id = static_cast<uint64_t>(st.st_dev);
  return 0;
}

int32_t WriteRaw(int handle, const void* buffer, size_t count) {
  if (!host::WriteAll(handle, static_cast<const char*>(buffer), count)) return Fail();
  return static_cast<int32_t>(count);
}

int64_t Seek(int handle, int64_t offset, Origin origin) {
  host::emu::Service();
  if (int e = host::fault::Hit(host::fault::kOpSeek); e > 0) return FailWith(e);
  if (host::image::IsImageHandle(handle)) return host::image::Seek(handle, offset, origin);
  if (host::Tracked(handle)) {
    int64_t base = 0;
    if (origin == kFromCurrent) base = host::Position(handle);
    if (origin == kFromEnd) {
      struct stat st;
      if (RetriedStatus(handle, host::DiskArea::kData, &st) != 0) {
        return Fail();
      }
      base = static_cast<int64_t>(st.st_size);
    }
    // As lseek answers: no position before the start, none beyond what off_t holds.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - 1 - offset)) {
      return FailWith(offset < 0 ? EINVAL : EOVERFLOW);
    }
    host::SetPosition(handle, base + offset);
    return base + offset;
  }
  int whence = origin == kFromStart ? SEEK_SET : origin == kFromCurrent ? SEEK_CUR : SEEK_END;
  off_t pos = host::Retrying(false, host::DiskArea::kData, handle,
                             [&] { return lseek(handle, static_cast<off_t>(offset), whence); });
  return pos < 0 ? Fail() : static_cast<int64_t>(pos);
}

int64_t FileLength(int handle) {
  if (host::image::IsImageHandle(handle)) return host::image::FileLength(handle);
  struct stat st;
  if (RetriedStatus(handle, host::DiskArea::kDirectory, &st) != 0) {
    return Fail();
  }
  return static_cast<int64_t>(st.st_size);
}

int ChangeSize(int handle, int64_t size) {
  DropWindow(handle);
  ForgetStatus();
  int e = host::fault::Hit(host::fault::kOpChangeSize);
  if (e > 0) return FailWith(e);
  if (e == host::fault::kHitNoEffect) return 0;
  if (host::image::IsImageHandle(handle)) return host::image::ChangeSize(handle, size);
  int result = host::Retrying(true, host::DiskArea::kData, handle,
                              [&] { return ftruncate(handle, static_cast<off_t>(size)); });
  return result == 0 ? 0 : Fail();
}

int Commit(int handle) {
  if (int e = host::fault::Hit(host::fault::kOpCommit); e > 0) return FailWith(e);
  if (host::image::IsImageHandle(handle)) return host::image::Commit(handle);
  int result = host::Retrying(true, host::DiskArea::kData, handle, [&] { return fsync(handle); });
  return result == 0 ? 0 : Fail();
}

namespace {

// The file systems holding files whose flush was put off: a handle on each, for syncfs.
constexpr int kMostDeferred = 8;
struct DeferredVolume {
  dev_t device;
  int fd;
};
DeferredVolume deferred[kMostDeferred];
int deferredCount = 0;

}  // namespace

int DeferCommit(int handle) {
  if (int e = host::fault::Hit(host::fault::kOpCommit); e > 0) return FailWith(e);
  if (host::image::IsImageHandle(handle)) return host::image::Commit(handle);
  struct stat st;
  if (PlainStatus(handle, &st) == 0) {
    for (int i = 0; i < deferredCount; ++i) {
      if (deferred[i].device == st.st_dev) return 0;
    }
    if (deferredCount < kMostDeferred) {
      int fd = fcntl(handle, F_DUPFD_CLOEXEC, kStderr + 1);
      if (fd >= 0) {
        deferred[deferredCount++] = DeferredVolume{st.st_dev, fd};
        return 0;
      }
    }
  }
  int result = host::Retrying(true, host::DiskArea::kData, handle, [&] { return fsync(handle); });
  return result == 0 ? 0 : Fail();
}

namespace {

// Writes through the file systems of count volumes and lets their handles go: 0, or the first
// error.
int SyncVolumes(const DeferredVolume* volumes, int count) {
  int error = 0;
  for (int i = 0; i < count; ++i) {
    int fd = volumes[i].fd;
    if (host::Retrying(true, host::DiskArea::kData, fd, [&] { return syncfs(fd); }) != 0 &&
        error == 0) {
      error = errno;
    }
    close(fd);
  }
  return error;
}

// The flush BeginCommitDeferred started: its volumes, written through on a thread of its own
// (which, as a worker's, makes no critical-error call: a failure fails, as the DOS default
// handler answers it), and its outcome.
struct BegunFlush {
  DeferredVolume volumes[kMostDeferred];
  int count;
  int error;
  bool begun;
  bool threaded;
  pthread_t thread;
};
BegunFlush begunFlush = {};

void* FlushVolumes(void*) {
  host::BecomeWorkerThread();
  begunFlush.error = SyncVolumes(begunFlush.volumes, begunFlush.count);
  return nullptr;
}

}  // namespace

int CommitDeferred() {
  int error = SyncVolumes(deferred, deferredCount);
  deferredCount = 0;
  return error != 0 ? FailWith(error) : 0;
}

void BeginCommitDeferred() {
  BegunFlush& flush = begunFlush;
  if (flush.begun) EndCommitDeferred();
  memcpy(flush.volumes, deferred, sizeof(DeferredVolume) * static_cast<size_t>(deferredCount));
  flush.count = deferredCount;
  flush.error = 0;
  flush.begun = true;
  deferredCount = 0;
  flush.threaded =
      flush.count > 0 && pthread_create(&flush.thread, nullptr, FlushVolumes, nullptr) == 0;
  // No thread to be had: the flush is made here and now.
  if (!flush.threaded) flush.error = SyncVolumes(flush.volumes, flush.count);
}

int EndCommitDeferred() {
  BegunFlush& flush = begunFlush;
  if (!flush.begun) return 0;
  if (flush.threaded) pthread_join(flush.thread, nullptr);
  flush.threaded = false;
  flush.begun = false;
  return flush.error != 0 ? FailWith(flush.error) : 0;
}

// Attribute bits on the host: directory from the file type, read-only when the owner may not
// write, hidden for a name that starts with a point, archive for every regular file.
int GetAttributes(const char* path, uint16_t* attributes) {
  if (host::image::Routes(path)) return host::image::GetAttributes(path, attributes);
  struct stat st;
  if (host::Retrying(false, host::DiskArea::kDirectory, -1, [&] { return stat(path, &st); }) != 0) {
    return Fail();
  }
  uint16_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) a |= kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  if (host::IsHiddenName(path)) a |= kAttrHidden;
  *attributes = a;
  return 0;
}

// Only the read-only bit has a counterpart that can be set: it takes away or gives back the
// owner's write permission and leaves every other permission bit alone, so clearing the
// attributes and writing back the ones read restores the permission bits exactly.
int SetAttributes(const char* path, uint16_t attributes) {
  ForgetStatus();
  if (host::image::Routes(path)) return host::image::SetAttributes(path, attributes);
  struct stat st;
  if (stat(path, &st) != 0) return Fail();
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~mode_t{S_IWUSR}) : (mode | S_IWUSR);
  if (wanted == mode) return 0;
  int result =
      host::Retrying(true, host::DiskArea::kDirectory, -1, [&] { return chmod(path, wanted); });
  return result == 0 ? 0 : Fail();
}

// The attribute byte of a file from its status, as GetAttributes answers it for path.
uint16_t AttributesOf(const struct stat& st, const char* path) {
  uint16_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) a |= kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  if (path != nullptr && host::IsHiddenName(path)) a |= kAttrHidden;
  return a;
}

int GetFileInfo(const char* path, int handle, FileInfo* info) {
  if (int e = host::fault::Hit(host::fault::kOpGetInfo); e > 0) return FailWith(e);
  if (host::image::IsImageHandle(handle)) return host::image::GetFileInfo(handle, info);
  struct stat st;
  if (PlainStatus(handle, &st) != 0) return Fail();
  info->device = static_cast<uint64_t>(st.st_dev);
  info->inode = static_cast<uint64_t>(st.st_ino);
  info->attributes = AttributesOf(st, path);
  info->hostMode = static_cast<uint32_t>(st.st_mode & 07777);
  info->length = static_cast<int64_t>(st.st_size);
  info->changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return 0;
}

int SetHandleAttributes(const char*, int handle, uint16_t attributes) {
  int e = host::fault::Hit(host::fault::kOpSetAttributes);
  if (e > 0) return FailWith(e);
  if (e == host::fault::kHitNoEffect) return 0;
  if (host::image::IsImageHandle(handle))
    return host::image::SetHandleAttributes(handle, attributes);
  struct stat st;
  if (PlainStatus(handle, &st) != 0) return Fail();
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & kAttrReadOnly) ? (mode & ~mode_t{S_IWUSR}) : (mode | S_IWUSR);
  if (wanted == mode) return 0;
  ForgetStatus();
  int result = host::Retrying(true, host::DiskArea::kDirectory, handle,
                              [&] { return fchmod(handle, wanted); });
  return result == 0 ? 0 : Fail();
}

int CouldLiftProtection(const char*, int handle) {
  // A drive's attributes can be set wherever it can be written, which the open said.
  if (host::image::IsImageHandle(handle)) return 1;
  struct stat st;
  struct statvfs vfs;
  if (fstat(handle, &st) != 0 || fstatvfs(handle, &vfs) != 0) {
    Fail();
    return 0;
  }
  if ((vfs.f_flag & ST_RDONLY) != 0) {
    FailWith(EROFS);
    return 0;
  }
  if (geteuid() != 0 && st.st_uid != geteuid()) {
    FailWith(EPERM);
    return 0;
  }
  return 1;
}

int RestoreFileInfo(const char*, int handle, const FileInfo* info) {
  int e = host::fault::Hit(host::fault::kOpRestoreInfo);
  if (e > 0) return FailWith(e);
  if (e == host::fault::kHitNoEffect) return 0;
  if (host::image::IsImageHandle(handle)) {
    // On a drive only the attributes are kept: they are put back when they differ.
    FileInfo current;
    if (host::image::GetFileInfo(handle, &current) != 0) return -1;
    if ((current.attributes & 0x27) == (info->attributes & 0x27)) return 0;
    return host::image::SetHandleAttributes(handle, info->attributes);
  }
  struct stat st;
  if (PlainStatus(handle, &st) != 0) return Fail();
  mode_t wanted = static_cast<mode_t>(info->hostMode & 07777);
  if ((st.st_mode & 07777) == wanted) return 0;
  ForgetStatus();
  int result = host::Retrying(true, host::DiskArea::kDirectory, handle,
                              [&] { return fchmod(handle, wanted); });
  return result == 0 ? 0 : Fail();
}

int GetFileStamp(int handle, FileStamp* stamp) {
  if (int e = host::fault::Hit(host::fault::kOpGetStamp); e > 0) return FailWith(e);
  if (host::image::IsImageHandle(handle)) return host::image::GetFileStamp(handle, stamp);
  struct stat st;
  if (RetriedStatus(handle, host::DiskArea::kDirectory, &st) != 0) {
    return Fail();
  }
  struct tm t;
  time_t seconds = st.st_mtim.tv_sec;
  if (localtime_r(&seconds, &t) == nullptr) memset(&t, 0, sizeof t);
  int year = t.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  stamp->time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  stamp->date = static_cast<uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  stamp->hostSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp->hostNanos = static_cast<int32_t>(st.st_mtim.tv_nsec);
  return 0;
}

int SetFileStamp(int handle, const FileStamp* stamp) {
  ForgetStatus();
  int e = host::fault::Hit(host::fault::kOpSetStamp);
  if (e > 0) return FailWith(e);
  if (e == host::fault::kHitNoEffect) return 0;
  if (host::image::IsImageHandle(handle)) return host::image::SetFileStamp(handle, stamp);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(stamp->hostSeconds);
  times[1].tv_nsec = stamp->hostNanos;
  int result = host::Retrying(true, host::DiskArea::kDirectory, handle,
                              [&] { return futimens(handle, times); });
  return result == 0 ? 0 : Fail();
}

int SetHandleCount(uint16_t count) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return Fail();
  rlim_t wanted = count;
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted) return 0;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : Fail();
}

int LastError() {
  return host::LastErrorNumber();
}

const char* ErrorText(int error) {
  if (const char* text = host::image::ErrorText(error)) return text;
  // The C locale's texts, whatever locale the terminal code has switched to.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  if (error <= 0 || cLocale == nullptr) return "Unknown error";
  return strerror_l(error, cLocale);
}

[[noreturn]] void Terminate(uint8_t status) {
  host::RunTerminateRoutines();
  _exit(status);
}

}  // namespace dos
