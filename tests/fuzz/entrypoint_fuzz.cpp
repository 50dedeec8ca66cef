// libFuzzer target: arbitrary file contents under each of the five extensions, through the
// entry-point locator, the signature test and the repair.
//
// The contents go into one real file per extension (in memory, under /dev/shm when there is
// one), so every call opens a real file by a real path, as the repair insists on.
#include <fcntl.h>
#include <sys/stat.h>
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
#include "tests/fuzz/scratch.h"

namespace {

constexpr const char* kNames[] = {"F.COM", "F.EXE", "F.BIN", "F.SYS", "f.obj"};
constexpr int kNameCount = sizeof kNames / sizeof kNames[0];

bool ready = false;
const char* paths[kNameCount];
uint8_t after[1 << 16];

void SetUp() {
  for (int i = 0; i < kNameCount; ++i) paths[i] = fuzzscratch::Path(kNames[i]);
  ready = true;
}

void Fill(const char* path, const uint8_t* data, size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);
}

// The file's bytes now, into after; their count.
size_t Contents(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) abort();
  ssize_t n = read(fd, after, sizeof after);
  close(fd);
  if (n < 0) abort();
  return static_cast<size_t>(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ready) SetUp();
  if (size >= sizeof after) return 0;
  for (const char* path : paths) {
    Fill(path, data, size);
    int fd = dos::Open(path, dos::kRead);
    if (fd < 0) abort();
    EntryPointResult located = LocateEntryPoint(path, fd);
    int64_t left = dos::Seek(fd, 0, dos::kFromCurrent);
    // An entry point found is where the file is left.
    if (located.failure == nullptr && located.offset != 0 && left != located.offset) abort();
    dos::Close(fd);

    FileTest test;
    FileVerdict verdict = TestFile(path, &test, true);
    if (verdict == kVerdictLocatorFailed && test.locator.failure == nullptr) abort();
    if (verdict != kVerdictInfected && !test.interruptedRepair) continue;
    // The signature lies where the locator left the file (for a file without an entry point,
    // offset 3 or just after the end record), or at the end after an interrupted repair.
    int64_t at = test.interruptedRepair ? static_cast<int64_t>(size - VirusBodyLength) : left;
    if (size < VirusBodyLength || at < 0 || static_cast<size_t>(at) + kSignatureLength > size ||
        memcmp(data + at, VirusSignature, kSignatureLength) != 0) {
      abort();
    }

    RepairReport report;
    int16_t answer = RepairFile(path, &report, test.identified ? &test.file : nullptr);
    size_t length = Contents(path);
    if (answer == 1 || report.layers > 0) {
      // Cut at the last body removed, its saved bytes in front, everything between untouched.
      if (length < 3 || length + SavedBytesOffset + 3 > size || length >= size ||
          memcmp(after, data + length + SavedBytesOffset, 3) != 0 ||
          memcmp(after + 3, data + 3, length - 3) != 0) {
        abort();
      }
      if (answer == 1 && report.status == kRepairDone && !report.contentClean) abort();
    } else if (length != size || memcmp(after, data, size) != 0) {
      abort();  // a refused repair changes nothing
    }
    if (answer == 1 && report.status == kRepairDone) {
      FileTest again;
      if (TestFile(path, &again) == kVerdictInfected) abort();  // no layer left behind
    }
  }
  return 0;
}
