// libFuzzer target: arbitrary bytes as an archive, through the container reader: what
// libarchive hands it (names, sizes, data, failures) must never crash it, every member it hands
// on must open through the DOS services as the file it names, and every name reported must be
// the archive's own name chained with "//".  A disk image inside is mounted and walked, and its
// files must open too.
//
// The bytes go into one real file (under /dev/shm when there is one), looked into as a walk
// looks into a file called F.ZIP, with small limits so that a bomb costs little time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/containers.h"
#include "platform/dos.h"
#include "scanner/detect.h"
#include "tests/fuzz/scratch.h"

namespace {

const char* path = nullptr;
size_t pathLength = 0;

// A name the reader reports: the file's path, or a chain below it.
void CheckName(const char* shown, const char* container, const char* inside) {
  if (strncmp(shown, path, pathLength) != 0) abort();
  if (shown[pathLength] != '\0' && strncmp(shown + pathLength, "//", 2) != 0) abort();
  if (container != nullptr) {
    size_t length = strlen(container);
    if (inside == nullptr || strncmp(shown, container, length) != 0 ||
        strncmp(shown + length, "//", 2) != 0 || strcmp(shown + length + 2, inside) != 0) {
      abort();
    }
  }
}

void Test(void*, const char* const* openNames, int count, const char* shown, const char* container,
          const char* inside) {
  CheckName(shown, container, inside);
  if (count < 1 || count > 4) abort();
  for (int i = 0; i < count; ++i) {
    FileTest test;
    TestFile(openNames[i], &test, true);
    // The member is in memory: it always opens.
    if (test.verdict == kVerdictCannotOpen) abort();
  }
}

void Error(void*, const char* shown, const char* container, const char* inside,
           const char* reason) {
  CheckName(shown, container, inside);
  if (reason == nullptr || reason[0] == '\0') abort();
  // libarchive's words are shown as printable ASCII only.
  for (const char* c = reason; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x7F) abort();
  }
}

// The files of a directory on a drive of an image inside the archive, and below it: each must
// open through the DOS services.
void TestTree(const char* directory, int level) {
  char pattern[512];
  snprintf(pattern, sizeof pattern, "%s*.*", directory);
  dos::FindRecord record;
  if (dos::FindFirst(pattern, dos::kAttrDirectory | dos::kAttrHidden | dos::kAttrSystem, &record) !=
      0) {
    return;
  }
  do {
    if (strcmp(record.name, ".") == 0 || strcmp(record.name, "..") == 0) continue;
    char file[512];
    snprintf(file, sizeof file, "%s%s", directory, record.name);
    if ((record.attributes & dos::kAttrDirectory) != 0) {
      if (level < 4) {
        strncat(file, "/", sizeof file - strlen(file) - 1);
        TestTree(file, level + 1);
      }
      continue;
    }
    FileTest test;
    TestFile(file, &test, true);
  } while (dos::FindNext(&record) == 0);
  dos::FindClose(&record);
}

void Drives(void*, const char* shown, int16_t depth, uint64_t* expanded, const char* letters,
            int16_t count) {
  CheckName(shown, nullptr, nullptr);
  if (depth < 2 || depth > platform::kMaxContainerDepth || expanded == nullptr || count < 1 ||
      count > 26)
    abort();
  for (int16_t i = 0; i < count; ++i) {
    char root[512];
    snprintf(root, sizeof root, "%s//%c:/", shown, letters[i]);
    TestTree(root, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (path == nullptr) {
    path = fuzzscratch::Path("F.ZIP");
    pathLength = strlen(path);
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);
  static const char* const masks[] = {"*.COM", "*.EXE", "*.OBJ"};
  platform::ContainerScan scan;
  scan.masks = masks;
  scan.maskCount = 3;
  scan.maxMember = 1 << 20;
  scan.maxExpanded = 8 << 20;
  scan.context = nullptr;
  scan.test = Test;
  scan.error = Error;
  scan.depth = 1;
  scan.expanded = nullptr;
  scan.drives = Drives;
  if (platform::ExamineContainer(path, platform::kContainerByName, scan) != 1) abort();
  return 0;
}
