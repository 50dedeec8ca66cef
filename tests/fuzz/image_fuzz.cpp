// libFuzzer target: arbitrary bytes as a disk image (boot sectors, partition tables, FATs,
// directories), mounted as drives and walked by the program's walker; every file found is
// tested, repaired when it is infected, read to its end and cut.  A volume that the mount found
// damaged must never be written: the image's bytes are checked to be the input's afterwards.
//
// The image is one real file (in memory, under /dev/shm when there is one), mounted by its path
// as kestrum-scan mounts an image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "platform/host/dos/fat_drives.h"
#include "scanner/detect.h"
#include "scanner/repair.h"
#include "scanner/walker.h"
#include "tests/fuzz/scratch.h"

namespace {

const char* path = nullptr;

void Fill(const uint8_t* data, size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);
}

bool SameAsInput(const uint8_t* data, size_t size) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) abort();
  std::vector<uint8_t> now(size + 1);
  ssize_t n = read(fd, now.data(), now.size());
  close(fd);
  return n == static_cast<ssize_t>(size) && memcmp(now.data(), data, size) == 0;
}

// Reads a file through the services to its end (a bounded number of reads), then, with write,
// writes its head again and cuts it to half its length when it may be written.
void ReadAndCut(const char* file, bool write) {
  int64_t length = 0;
  int fd = dos::OpenWithLength(file, dos::kRead, &length);
  if (fd >= 0) {
    uint8_t buffer[4096];
    for (int i = 0; i < 64 && dos::Read(fd, buffer, sizeof buffer) > 0; ++i) {
    }
    dos::Seek(fd, length / 2, dos::kFromStart);
    dos::Read(fd, buffer, 16);
    dos::Close(fd);
  }
  if (!write) return;
  fd = dos::Open(file, dos::kReadWrite);
  if (fd >= 0) {
    uint8_t head[3];
    if (dos::Read(fd, head, sizeof head) == 3) {
      dos::Seek(fd, 0, dos::kFromStart);
      dos::Write(fd, head, sizeof head);
    }
    dos::Seek(fd, length / 2, dos::kFromStart);
    dos::Write(fd, head, 0);  // DOS's cut
    dos::FileStamp stamp;
    if (dos::GetFileStamp(fd, &stamp) == 0) dos::SetFileStamp(fd, &stamp);
    dos::Close(fd);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (path == nullptr) path = fuzzscratch::Path("F.IMG");
  Fill(data, size);
  host::image::MountInfo info;
  if (host::image::Mount(path, true, &info) != host::image::kMountDone) return 0;
  // With a damaged volume in the image, only the damaged ones are asked to change anything, and
  // nothing may change.
  bool damaged[26] = {};
  bool anyDamaged = false;
  static const char* const masks[] = {"*.*"};
  static char root[128];
  static char file[kWalkPathSize];
  for (int d = 0; d < info.count; ++d) {
    snprintf(root, sizeof root, "%s//%c:/", path, info.letters[d]);
    const char* what = nullptr;
    damaged[d] = host::image::VolumeDamage(root, &what);
    anyDamaged |= damaged[d];
  }
  for (int d = 0; d < info.count; ++d) {
    snprintf(root, sizeof root, "%s//%c:/", path, info.letters[d]);
    const bool write = !anyDamaged || damaged[d];
    if (InicializarRecursión(root, masks, 1) != 0) continue;
    for (int files = 0; files < 256 && NextFile(file) == 0; ++files) {
      WalkFailure failure;
      while (NextWalkFailure(&failure) == 0) {
      }
      FileTest test;
      if (write && (TestFile(file, &test, true) == kVerdictInfected || test.interruptedRepair)) {
        RepairReport report;
        RepairFile(file, &report, test.identified ? &test.file : nullptr);
      }
      ReadAndCut(file, write);
      uint16_t attributes = 0;
      if (write && dos::GetAttributes(file, &attributes) == 0) {
        dos::SetAttributes(file, attributes ^ dos::kAttrArchive);
      }
    }
  }
  host::image::Unmount(path);
  if (anyDamaged && !SameAsInput(data, size)) {
    fprintf(stderr, "a damaged volume was written\n");
    abort();
  }
  return 0;
}
