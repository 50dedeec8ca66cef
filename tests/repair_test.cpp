// File repair: the bytes, attributes and time stamp of a repaired file, and files it must
// leave alone.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/dos/fault.h"
#include "scanner/batch_scan.h"
#include "scanner/detect.h"
#include "scanner/repair.h"
#include "scanner/virus.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

namespace {

using testsupport::ExpectSameMeta;
using testsupport::Meta;
using testsupport::MetaOf;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::SetTime;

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
  for (mode_t mode : {0444u, 0400u, 0644u, 0755u, 0555u}) {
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
// it keeps its permissions and its time to the nanosecond.  A cut that answers success and
// does nothing (error 0) is seen when the file is read back.
TEST(FileRepairDeathTest, FailedStepAfterTheOpenPutsTimeAndPermissionsBack) {
  ScratchDir dir;
  std::string clean = infected::CleanCom(3000);
  std::string sick = infected::Infect(clean);
  const struct {
    int syscall;
    int error;
    RepairStatus status;
    std::string content;
  } cases[] = {
      {SYS_write, EIO, kRepairWriteFailed, sick},
      {SYS_ftruncate, EIO, kRepairCutFailed, sick},
      {SYS_ftruncate, 0, kRepairNoEffect, sick},
      {SYS_fsync, EIO, kRepairFlushFailed, clean},
  };
  for (const auto& c : cases) {
    std::string path = dir.WriteFile("PAC.COM", sick, 0444);
    SetTime(path, 1700000000, 123456789);
    Meta before = MetaOf(path);
    // The child's exit status: the report's status and the answer.
    EXPECT_EXIT(
        {
          testsupport::FailSystemCall(c.syscall, 0, 2, true, c.error);
          RepairReport report;
          int16_t answer = RepairFile(path.c_str(), &report);
          _exit(report.error == c.error && !report.headLost ? report.status * 2 + answer : 255);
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

namespace {

using testsupport::RunResult;

RunResult Scan(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {KESTRUM_SCAN_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = testsupport::Run(argv);
  testsupport::ExpectValidScanOutput(argv, r);
  return r;
}

RunResult ScanAndRepair(const std::string& path) {
  return Scan({"--masks", "*.COM,*.EXE", "--disinfect", path});
}

// Runs kestrum-scan's core in this process and ends with its status.
[[noreturn]] void BatchScanAndExit(std::string a1, std::string a2) {
  std::string a0 = "kestrum-scan";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  _exit(BatchScan(3, argv, "test"));
}

// What a user reads after each kind of repair, and the bytes it leaves.
TEST(FileRepair, WhatEachKindOfRepairSaysAndLeaves) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(1000, 4);
  const std::string exe = infected::CleanExe(2000, 6);
  const struct {
    const char* name;
    std::string before;
    std::string after;
    int status;
    const char* line;  // after "PATH: TarnVirus.1303 FOUND\nPATH: "
  } cases[] = {
      {"ONCE.COM", infected::Infect(clean), clean, 1, "disinfected"},
      {"TWICE.COM", infected::Infect(infected::Infect(clean, 1), 2), clean, 1,
       "disinfected; 2 layers of the virus removed"},
      {"TAIL.COM", infected::Infect(clean) + "TRAILER", clean, 1,
       "disinfected; 7 bytes that followed the virus body removed"},
      {"HEADER.EXE", infected::HeaderInfected(exe), infected::HeaderInfected(exe), 2,
       "not disinfected: the entry point is in the EXE header"},
  };
  for (const auto& c : cases) {
    std::string path = dir.WriteFile(c.name, c.before);
    RunResult r = ScanAndRepair(path);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, path + ": TarnVirus.1303 FOUND\n" + path + ": " + c.line + "\n");
    EXPECT_TRUE(ReadFile(path) == c.after) << c.name;
  }
  // The same in JSON: the numbers, and the words after "disinfected".
  std::string path =
      dir.WriteFile("TWICE.COM", infected::Infect(infected::Infect(clean, 1), 2) + "XY");
  RunResult r = Scan({"--json", "--disinfect", path});
  EXPECT_EQ(r.out,
            "{\"type\":\"file\",\"schema\":1,\"path\":\"" + path +
                "\",\"result\":\"infected\",\"virus\":\"TarnVirus.1303\",\"disinfected\":true,"
                "\"layers\":2,\"bytesAfterBody\":2,\"reason\":\"2 layers of the virus removed; 2 "
                "bytes that followed the virus body removed\"}\n"
                "{\"type\":\"summary\",\"schema\":1,\"tested\":1,\"infected\":1,\"disinfected\":1,"
                "\"errors\":0}\n");
}

// A repair killed between writing the head and cutting the body off leaves the clean head with
// the body still at the end: kestrum-scan finds it, --disinfect completes it, and the program's
// own test (which asks only the entry point) counts it clean.
TEST(FileRepair, InterruptedRepairFoundAndCompleted) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(2000, 8);
  const std::string sick = infected::Infect(clean);
  const std::string halfway = clean.substr(0, 3) + sick.substr(3);
  std::string path = dir.WriteFile("HALF.COM", halfway);
  EXPECT_EQ(IsInfected(path.c_str()), 0);
  const std::string found =
      path +
      ": TarnVirus.1303 FOUND: interrupted repair (first bytes put back, virus body still "
      "at the end)\n";
  RunResult r = Scan({path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, found);
  r = Scan({"--json", path});
  EXPECT_NE(r.out.find("\"result\":\"infected\",\"virus\":\"TarnVirus.1303\","
                       "\"interruptedRepair\":true}"),
            std::string::npos)
      << r.out;
  r = ScanAndRepair(path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, found + path + ": disinfected; an interrupted repair completed\n");
  EXPECT_TRUE(ReadFile(path) == clean);
  EXPECT_EQ(ScanAndRepair(path).out, "");
}

// As a user who is not root, owner of a set-user-ID and set-group-ID program (the system clears
// both bits when the file is written) and of a read-only one: every permission bit comes back.
// A set-group-ID bit for a group the user is not in cannot be set again (the system drops it
// silently): the mode is read back, and the line says what it is now.
TEST(FileRepair, NonRootOwnerKeepsSetIdAndReadOnlyBits) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string clean = infected::CleanCom(3000, 2);
  const struct {
    mode_t mode;
    gid_t group;
    int status;
    const char* line;
  } cases[] = {
      {06755, testsupport::kNobody, 1, "disinfected"},
      {04711, testsupport::kNobody, 1, "disinfected"},
      {02755, testsupport::kNobody, 1, "disinfected"},
      {0555, testsupport::kNobody, 1, "disinfected"},
      {0444, testsupport::kNobody, 1, "disinfected"},
      {02755, 0, 2, "disinfected: permissions not restored (was 2755, now 755)"},
  };
  for (const auto& c : cases) {
    std::string path = dir.WriteFile("SETID.COM", infected::Infect(clean), 0644);
    ASSERT_EQ(chown(path.c_str(), testsupport::kNobody, c.group), 0);
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    SetTime(path, 1650000000, 5);
    Meta before = MetaOf(path);
    RunResult r = testsupport::RunWith({KESTRUM_SCAN_BIN, "--disinfect", path}, [] {
      if (setgroups(0, nullptr) != 0 || setgid(testsupport::kNobody) != 0 ||
          setuid(testsupport::kNobody) != 0) {
        _exit(126);
      }
    });
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " group " << std::dec << c.group);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.out, path + ": TarnVirus.1303 FOUND\n" + path + ": " + c.line + "\n");
    EXPECT_TRUE(ReadFile(path) == clean);
    if (c.status == 1) ExpectSameMeta(MetaOf(path), before);
    unlink(path.c_str());
  }
}

// kestrum-scan flushes its repairs in groups (one flush of the file system for many files) and
// reports them only then: when that flush fails, none of the group is reported disinfected,
// while the files hold the clean bytes; when it succeeds, each is.  Four files are one group;
// 150 are several, each flushed while the next is repaired.
TEST(FileRepairDeathTest, RepairsAreReportedOnlyOnceTheirGroupIsFlushed) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(3000, 2);
  for (size_t count : {size_t{4}, size_t{150}}) {
    const std::string tree = "tree" + std::to_string(count);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) names.push_back("F" + std::to_string(i) + ".COM");
    for (bool fails : {true, false}) {
      for (const std::string& name : names) {
        dir.WriteFile(tree + "/" + name, infected::Infect(clean));
      }
      dir.WriteFile(tree + "/CLEAN.COM", clean);
      std::string outPath = dir.Path("stdout");
      EXPECT_EXIT(
          {
            dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
            dup2(open("/dev/null", O_WRONLY), 2);
            if (fails) testsupport::FailSystemCall(SYS_syncfs, 0, 2, true, EIO);
            BatchScanAndExit("--disinfect", dir.Path(tree));
          },
          ::testing::ExitedWithCode(fails ? 2 : 1), "");
      std::string out = ReadFile(outPath);
      for (const std::string& name : names) {
        const std::string path = dir.Path(tree + "/" + name);
        const std::string lines =
            path + ": TarnVirus.1303 FOUND\n" + path +
            (fails ? ": not disinfected: cannot write through to disk: Input/output error; the "
                     "file's content is clean, but may not be on the disk\n"
                   : ": disinfected\n");
        EXPECT_NE(out.find(lines), std::string::npos) << fails << "\n" << out;
        EXPECT_TRUE(ReadFile(path) == clean) << name;
      }
      EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), 2 * count) << out;
    }
  }
}

// A write of the first bytes or the cut that the system answers with success but does not make
// (as DOSBox makes none of a cut on a FAT image): the repair reads the file back, puts the first
// bytes back where it must, and says so; the file is exactly as it was.
TEST(FileRepairDeathTest, ChangeTheSystemReportsButDoesNotMakeIsNoRepair) {
  ScratchDir dir;
  const std::string sick = infected::Infect(infected::CleanCom(3000));
  for (host::fault::Op op : {host::fault::kOpWrite, host::fault::kOpChangeSize}) {
    std::string path = dir.WriteFile("PAC.COM", sick, 0644);
    SetTime(path, 1650000000, 5);
    Meta before = MetaOf(path);
    std::string outPath = dir.Path("stdout");
    EXPECT_EXIT(
        {
          dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
          dup2(open("/dev/null", O_WRONLY), 2);
          host::fault::Arm(1, host::fault::kNoEffect, 0, nullptr, op);
          BatchScanAndExit("--disinfect", path);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(ReadFile(outPath), path + ": TarnVirus.1303 FOUND\n" + path +
                                     ": not disinfected: the system reported the change but the "
                                     "file does not show it; the file is exactly as it was\n")
        << op;
    EXPECT_TRUE(ReadFile(path) == sick) << op;
    ExpectSameMeta(MetaOf(path), before);
    unlink(path.c_str());
  }
}

// A file that cannot be opened for writing (a read-only file system; DOSBox's CD-ROM drives)
// is never touched, and the line says so: as root, whose open is refused at once, and as its
// owner, whose open of a read-only file is refused and whose clearing of the bit is refused
// too (the open's failure is the reason).
TEST(FileRepairDeathTest, OpenForWritingRefusedLeavesTheFileUnchanged) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string sick = infected::Infect(infected::CleanCom(3000));
  const struct {
    bool owner;  // run as the file's owner, not as root
    mode_t mode;
    host::fault::Op op;
    // The refused operation among those of its kind: the test's open is the first, and the
    // repair's look goes through it; a read-only file is looked at again by its repair.
    int at;
    const char* reason;
  } cases[] = {
      {false, 0644, host::fault::kOpOpen, 2, "Read-only file system"},
      {true, 0444, host::fault::kOpSetAttributes, 1, "Permission denied"},
  };
  for (const auto& c : cases) {
    std::string path = dir.WriteFile("PAC.COM", sick, c.mode);
    ASSERT_EQ(chown(path.c_str(), testsupport::kNobody, testsupport::kNobody), 0);
    SetTime(path, 1650000000, 5);
    Meta before = MetaOf(path);
    std::string outPath = dir.Path("stdout");
    EXPECT_EXIT(
        {
          dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
          dup2(open("/dev/null", O_WRONLY), 2);
          if (c.owner && (setgroups(0, nullptr) != 0 || setgid(testsupport::kNobody) != 0 ||
                          setuid(testsupport::kNobody) != 0)) {
            _exit(126);
          }
          host::fault::Arm(c.at, host::fault::kFail, EROFS, nullptr, c.op);
          BatchScanAndExit("--disinfect", path);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(ReadFile(outPath), path + ": TarnVirus.1303 FOUND\n" + path +
                                     ": not disinfected: cannot open for writing: " + c.reason +
                                     "; the file is unchanged\n");
    EXPECT_TRUE(ReadFile(path) == sick);
    ExpectSameMeta(MetaOf(path), before);
    unlink(path.c_str());
    unlink(outPath.c_str());
  }
}

// A read-only file whose owner cannot open it for writing: its protection is lifted, and when
// the open fails all the same the protection goes back and is read back.  Only then does the
// line say that the file is unchanged.
TEST(FileRepairDeathTest, ProtectionLiftedForNothingIsPutBackOrTheLineSaysSo) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string sick = infected::Infect(infected::CleanCom(3000));
  namespace fault = host::fault;
  const struct {
    fault::Kind restore;  // what the restore of the protection meets (kRoutine: nothing)
    mode_t after;
    const char* end;
  } cases[] = {
      {fault::kRoutine, 0444, "the file is unchanged"},
      {fault::kFail, 0644, "its write protection, lifted for the repair, could not be put back"},
      {fault::kNoEffect, 0644,
       "its write protection, lifted for the repair, could not be put back"},
  };
  for (const auto& c : cases) {
    std::string path = dir.WriteFile("PAC.COM", sick, 0444);
    ASSERT_EQ(chown(path.c_str(), testsupport::kNobody, testsupport::kNobody), 0);
    std::string outPath = dir.Path("stdout");
    EXPECT_EXIT(
        {
          dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1);
          dup2(open("/dev/null", O_WRONLY), 2);
          if (setgroups(0, nullptr) != 0 || setgid(testsupport::kNobody) != 0 ||
              setuid(testsupport::kNobody) != 0) {
            _exit(126);
          }
          // The test's open, the repair's look, its open for writing (refused: the file is
          // read-only), and its second open for writing once the protection is lifted.
          fault::Arm(4, fault::kFail, EROFS, nullptr, fault::kOpOpen);
          fault::Arm(1, c.restore, EIO, nullptr, fault::kOpRestoreInfo);
          BatchScanAndExit("--disinfect", path);
        },
        ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(ReadFile(outPath), path + ": TarnVirus.1303 FOUND\n" + path +
                                     ": not disinfected: cannot open for writing: Read-only file "
                                     "system; " +
                                     c.end + "\n");
    EXPECT_TRUE(ReadFile(path) == sick);
    EXPECT_EQ(MetaOf(path).mode, c.after);
    unlink(path.c_str());
    unlink(outPath.c_str());
  }
}

// The path of the file a routine below changes.
std::string changedPath;

// The content repaired, but its date and time or its attributes not put back: an error.  Each
// is read back, so that a restore the system answers with success but does not make (here a
// mode changed behind the repair's back, a stamp lost) is no restore either.
TEST(FileRepairDeathTest, StampOrAttributesNotPutBackIsAnError) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(3000);
  namespace fault = host::fault;
  const struct {
    fault::Op op;
    fault::Kind kind;
    void (*routine)();
    const char* line;  // after "PATH: disinfected: "
  } cases[] = {
      {fault::kOpSetStamp, fault::kFail, nullptr, "date and time not restored: Input/output error"},
      {fault::kOpRestoreInfo, fault::kFail, nullptr, "attributes not restored: Input/output error"},
      {fault::kOpRestoreInfo, fault::kNoEffect, [] { chmod(changedPath.c_str(), 0755); },
       "permissions not restored (was 2755, now 755)"},
      {fault::kOpSetStamp, fault::kNoEffect, nullptr,
       "date and time not restored (was 2023-11-14 22:13:20.123456789 UTC, now "},
  };
  for (const auto& c : cases) {
    std::string path = dir.WriteFile("PAC.COM", infected::Infect(clean), 0644);
    ASSERT_EQ(chmod(path.c_str(), 02755), 0);
    SetTime(path, 1700000000, 123456789);
    changedPath = path;
    std::string outPath = dir.Path("stdout");
    EXPECT_EXIT(
        {
          dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
          dup2(open("/dev/null", O_WRONLY), 2);
          fault::Arm(1, c.kind, EIO, c.routine, c.op);
          BatchScanAndExit("--disinfect", path);
        },
        ::testing::ExitedWithCode(2), "");
    std::string expected = path + ": TarnVirus.1303 FOUND\n" + path + ": disinfected: " + c.line;
    EXPECT_EQ(ReadFile(outPath).substr(0, expected.size()), expected);
    EXPECT_TRUE(ReadFile(path) == clean);
    unlink(path.c_str());
  }
}

}  // namespace
