// File repair: the bytes, attributes and time stamp of a repaired file, and files it must
// leave alone.
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "bench/infected_file.h"
#include "scanner/detect.h"
#include "scanner/repair.h"
#include "scanner/virus.h"
#include "tests/support.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScratchDir;

// A file's permission bits and modification time, to the nanosecond.
struct Meta {
  mode_t mode;
  struct timespec mtime;
};

Meta MetaOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return Meta{st.st_mode & 07777, st.st_mtim};
}

void SetTime(const std::string& path, time_t seconds, long nanos) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void ExpectSameMeta(const Meta& a, const Meta& b) {
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.mtime.tv_sec, b.mtime.tv_sec);
  EXPECT_EQ(a.mtime.tv_nsec, b.mtime.tv_nsec);
}

TEST(FileRepair, GivesBackTheCleanOriginal) {
  ScratchDir dir;
  for (size_t length : {3u, 4u, 1000u, 40000u, 65538u}) {
    std::string clean = infected::CleanCom(length, static_cast<uint32_t>(length));
    std::string sick = infected::Infect(clean, 5);
    std::string path = dir.WriteFile("PAC.COM", sick);
    ASSERT_EQ(IsInfected(path.c_str()), 1) << length;
    RepairReport report;
    EXPECT_EQ(RepairFile(path.c_str(), &report), 1) << length;
    EXPECT_EQ(report.status, kRepairDone);
    std::string repaired = ReadFile(path);
    // The length is the entry offset, the first three bytes come from body offset 989, and
    // bytes 3 up to the entry are those of the infected file.
    ASSERT_EQ(repaired.size(), length);
    EXPECT_EQ(repaired.substr(0, 3), sick.substr(length + SavedBytesOffset, 3));
    EXPECT_EQ(repaired.substr(3), sick.substr(3, length - 3));
    EXPECT_EQ(repaired, clean);
    EXPECT_EQ(IsInfected(path.c_str()), 0);
  }
}

TEST(FileRepair, KeepsPermissionsAndTimeToTheNanosecond) {
  ScratchDir dir;
  std::string clean = infected::CleanExe(3000);
  for (mode_t mode : {0444, 0400, 0644, 0755, 0555}) {
    std::string path = dir.WriteFile(".hidden.exe", infected::Infect(clean), mode);
    SetTime(path, 1234567890, 987654321);
    Meta before = MetaOf(path);
    EXPECT_EQ(RepairFile(path.c_str()), 1) << std::oct << mode;
    EXPECT_EQ(ReadFile(path), clean);
    ExpectSameMeta(MetaOf(path), before);
  }
}

struct Untouched {
  const char* what;
  std::string content;
  RepairStatus status;
};

// Files that must be left exactly as they were.
TEST(FileRepair, LeavesFilesWithoutACompleteBodyAlone) {
  ScratchDir dir;
  std::string sick = infected::Infect(infected::CleanCom(3000));
  std::string signature(reinterpret_cast<const char*>(VirusSignature), kSignatureLength);
  std::string shortJump = "\xEB\x00" + signature + infected::Filler(1400, 1);  // entry 2
  const Untouched cases[] = {
      {"clean", infected::CleanCom(3000), kRepairNoBody},
      {"one byte off", std::string(sick).replace(3000 + 7, 1, "\x00", 1), kRepairNoBody},
      {"body cut short before the saved bytes", sick.substr(0, 3000 + 991), kRepairNoBody},
      {"entry offset below 3", shortJump, kRepairNoBody},
  };
  for (const Untouched& c : cases) {
    std::string path = dir.WriteFile("X.COM", c.content, 0444);
    SetTime(path, 1000000000, 5);
    Meta before = MetaOf(path);
    RepairReport report;
    EXPECT_EQ(RepairFile(path.c_str(), &report), 0) << c.what;
    EXPECT_EQ(report.status, c.status) << c.what;
    EXPECT_EQ(ReadFile(path), c.content) << c.what;
    ExpectSameMeta(MetaOf(path), before);
  }
}

TEST(FileRepair, FileAlteredBetweenTestAndRepairLeftAlone) {
  ScratchDir dir;
  std::string sick = infected::Infect(infected::CleanCom(3000));
  std::string path = dir.WriteFile("PAC.COM", sick, 0644);
  ASSERT_EQ(IsInfected(path.c_str()), 1);
  // Someone repairs it by other means in between.
  std::string other = infected::CleanCom(3000) + std::string(1303, '\0');
  path = dir.WriteFile("PAC.COM", other, 0640);
  SetTime(path, 1500000000, 1);
  Meta before = MetaOf(path);
  EXPECT_EQ(RepairFile(path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), other);
  ExpectSameMeta(MetaOf(path), before);
}

// A read lease held on the file makes every open for writing fail at once (the opener does not
// wait), whoever opens it, root included.  The lease holder (this process) is told of the
// attempt by SIGIO, which it ignores.
TEST(FileRepair, FileThatCannotBeOpenedForWritingLeftAlone) {
  ScratchDir dir;
  std::string sick = infected::Infect(infected::CleanCom(3000));
  std::string path = dir.WriteFile("PAC.COM", sick, 0444);
  SetTime(path, 1600000000, 42);
  Meta before = MetaOf(path);
  void (*oldHandler)(int) = signal(SIGIO, SIG_IGN);
  int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(fcntl(holder, F_SETLEASE, F_RDLCK), 0);
  RepairReport report;
  EXPECT_EQ(RepairFile(path.c_str(), &report), 0);
  EXPECT_EQ(report.status, kRepairCannotOpenWrite);
  EXPECT_EQ(report.error, EWOULDBLOCK);
  fcntl(holder, F_SETLEASE, F_UNLCK);
  close(holder);
  signal(SIGIO, oldHandler);
  EXPECT_EQ(ReadFile(path), sick);
  ExpectSameMeta(MetaOf(path), before);
}

// A step that fails once the file is open for writing: the repair answers 0 with the step,
// the file is exactly the infected original (its head put back) or exactly the clean one, and
// it keeps its permissions and its time to the nanosecond.
TEST(FileRepairDeathTest, FailedStepAfterTheOpenPutsTimeAndPermissionsBack) {
  ScratchDir dir;
  std::string clean = infected::CleanCom(3000);
  std::string sick = infected::Infect(clean);
  const struct {
    int syscall;
    RepairStatus status;
    std::string content;
  } cases[] = {
      {SYS_write, kRepairWriteFailed, sick},
      {SYS_ftruncate, kRepairCutFailed, sick},
      {SYS_fsync, kRepairFlushFailed, clean},
  };
  for (const auto& c : cases) {
    std::string path = dir.WriteFile("PAC.COM", sick, 0444);
    SetTime(path, 1700000000, 123456789);
    Meta before = MetaOf(path);
    // The child's exit status: the report's status and the answer.
    EXPECT_EXIT(
        {
          testsupport::FailSystemCall(c.syscall, 0, 2, true);
          RepairReport report;
          int16_t answer = RepairFile(path.c_str(), &report);
          _exit(report.error == EIO ? report.status * 2 + answer : 255);
        },
        ::testing::ExitedWithCode(c.status * 2), "")
        << RepairStatusText(c.status);
    EXPECT_TRUE(ReadFile(path) == c.content) << RepairStatusText(c.status);
    ExpectSameMeta(MetaOf(path), before);
  }
}

TEST(FileRepair, MissingFileReported) {
  ScratchDir dir;
  RepairReport report;
  EXPECT_EQ(RepairFile(dir.Path("GONE.COM").c_str(), &report), 0);
  EXPECT_EQ(report.status, kRepairCannotOpen);
  EXPECT_EQ(report.error, ENOENT);
}

}  // namespace
