// libFuzzer target: arbitrary file contents under each of the five extensions, through the
// entry-point locator, the signature test and the repair.
//
// The contents go into one memory-backed file; five symbolic links with the extensions lead
// to it, so every call opens a real file by a real path.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "entrypoint/entrypoint.h"
#include "platform/dos.h"
#include "scanner/detect.h"
#include "scanner/repair.h"
#include "scanner/virus.h"

namespace {

constexpr const char* kNames[] = {"F.COM", "F.EXE", "F.BIN", "F.SYS", "f.obj"};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

int memory = -1;
char directory[] = "/tmp/kestrum-fuzz-XXXXXX";
char paths[kNameCount][sizeof directory + 8];

void RemoveLinks() {
  for (const char* path : paths) unlink(path);
  rmdir(directory);
}

void SetUp() {
  memory = memfd_create("kestrum-fuzz", 0);
  if (memory < 0 || mkdtemp(directory) == nullptr) abort();
  char target[64];
  snprintf(target, sizeof target, "/proc/%d/fd/%d", static_cast<int>(getpid()), memory);
  for (int i = 0; i < kNameCount; ++i) {
    snprintf(paths[i], sizeof paths[i], "%s/%s", directory, kNames[i]);
    if (symlink(target, paths[i]) != 0) abort();
  }
  atexit(RemoveLinks);
}

void Fill(const uint8_t* data, size_t size) {
  if (ftruncate(memory, 0) != 0) abort();
  if (size > 0 && pwrite(memory, data, size, 0) != static_cast<ssize_t>(size)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (memory < 0) SetUp();
  for (const char* path : paths) {
    Fill(data, size);
    int fd = dos::Open(path, dos::kRead);
    if (fd < 0) abort();
    EntryPointResult located = LocateEntryPoint(path, fd);
    // An entry point found is where the file is left.
    if (located.failure == nullptr && located.offset != 0 &&
        dos::Seek(fd, 0, dos::kFromCurrent) != located.offset) {
      abort();
    }
    dos::Close(fd);

    FileTest test;
    FileVerdict verdict = TestFile(path, &test);
    if (verdict != kVerdictInfected) continue;
    uint32_t entry = test.locator.offset;
    if (size < VirusBodyLength || entry + kSignatureLength > size ||
        memcmp(data + entry, VirusSignature, kSignatureLength) != 0) {
      abort();
    }
    RepairReport report;
    if (RepairFile(path, &report) == 1) {
      // Cut at the entry, the saved bytes in front, everything between untouched.
      if (entry < 3 || entry + SavedBytesOffset + 3 > size) abort();
      uint8_t head[3];
      if (dos::FileLength(memory) != entry || pread(memory, head, 3, 0) != 3 ||
          memcmp(head, data + entry + SavedBytesOffset, 3) != 0) {
        abort();
      }
    } else if (report.status == kRepairDone) {
      abort();
    }
  }
  return 0;
}
