// Repairs under faults: every step made to fail in turn, the process killed at every step, and
// the file swapped for another between the steps.  Whatever happens, the tested file ends
// exactly infected or exactly clean (or, after a kill, in the state the next run completes),
// and no other file changes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/dos/fault.h"
#include "scanner/detect.h"
#include "scanner/repair.h"
#include "scanner/virus.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

namespace {

using testsupport::Meta;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::SetTime;
namespace fault = host::fault;

// The link's own (a file swapped for a link is looked at as the link); none when it is gone.
Meta MetaOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return Meta{0, {0, 0}};
  return Meta{st.st_mode & 07777, st.st_mtim};
}

bool SameTime(const Meta& a, const Meta& b) {
  return a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// The infected file, its clean original, and a file outside the tree that must never change.
struct Scene {
  ScratchDir dir;
  std::string clean = infected::CleanCom(3000, 11);
  std::string sick = infected::Infect(clean, 3);
  std::string path = dir.Path("tree/PAC.COM");
  std::string outside = dir.Path("outside/VICTIM.COM");
  std::string outsideBytes = infected::Infect(infected::CleanCom(2500, 5), 9);

  void Reset(mode_t mode) {
    unlink(path.c_str());
    dir.WriteFile("tree/PAC.COM", sick, mode);
    SetTime(path, 1700000000, 123456789);
    unlink(outside.c_str());
    dir.WriteFile("outside/VICTIM.COM", outsideBytes, 0644);
  }
};

// How many file operations an uninterrupted repair makes.
int CountCalls(Scene& scene) {
  scene.Reset(0644);
  fault::Reset();
  EXPECT_EQ(RepairFile(scene.path.c_str()), 1);
  int calls = fault::Calls();
  fault::Reset();
  return calls;
}

struct Injection {
  const char* what;
  fault::Kind kind;
  int error;
  fault::Op only;
};

// Each operation of a repair fails in turn, or answers success without doing anything (and each
// write in turn runs out of space or comes back short): the file is then exactly the infected
// original or exactly the clean one, the report says which, and its permissions and time are as
// they were unless the report says they could not be put back.
TEST(RepairUnderFaults, EveryStepFailingInTurnLeavesOneOfTheTwoOriginals) {
  Scene scene;
  const int calls = CountCalls(scene);
  ASSERT_GT(calls, 10);
  const Injection injections[] = {
      {"fails", fault::kFail, EIO, fault::kAnyOp},
      {"no space", fault::kFail, ENOSPC, fault::kOpWrite},
      {"short write", fault::kShortWrite, 0, fault::kOpWrite},
      // A write, a cut, a stamp or a restore that answers success and changes nothing.
      {"no effect", fault::kNoEffect, 0, fault::kAnyOp},
  };
  for (mode_t mode : {0644u, 0444u}) {
    for (const Injection& injection : injections) {
      const int last = injection.only == fault::kAnyOp ? calls : 2;
      for (int at = 1; at <= last; ++at) {
        SCOPED_TRACE(std::string(injection.what) + " at call " + std::to_string(at) + " mode " +
                     std::to_string(mode));
        scene.Reset(mode);
        Meta before = MetaOf(scene.path);
        fault::Reset();
        fault::Arm(at, injection.kind, injection.error, nullptr, injection.only);
        RepairReport report;
        int16_t answer = RepairFile(scene.path.c_str(), &report);
        fault::Reset();
        std::string bytes = ReadFile(scene.path);
        bool isClean = bytes == scene.clean;
        ASSERT_TRUE(isClean || bytes == scene.sick);
        EXPECT_EQ(report.contentClean, isClean) << RepairStatusText(report.status);
        EXPECT_FALSE(report.headLost);
        if (!isClean) {
          EXPECT_EQ(answer, 0);
          EXPECT_NE(report.status, kRepairDone);
        }
        Meta after = MetaOf(scene.path);
        if (report.status != kRepairAttrNotRestored && report.status != kRepairModeNotKept) {
          EXPECT_EQ(after.mode, before.mode);
        }
        if (report.status != kRepairStampNotRestored && report.status != kRepairStampNotKept) {
          EXPECT_TRUE(SameTime(after, before));
        }
        EXPECT_TRUE(ReadFile(scene.outside) == scene.outsideBytes);
      }
    }
  }
}

// The process killed at each step of a repair (as root, so the read-only bit is never
// touched): the file is infected, clean, or holds the restored head with the body still at its
// end; a later test says which, and a later repair leaves it exactly clean.
TEST(RepairUnderFaults, KilledAtEveryStepTheNextRepairEndsClean) {
  Scene scene;
  const int calls = CountCalls(scene);
  const std::string interrupted = scene.clean.substr(0, 3) + scene.sick.substr(3);
  int interruptedSeen = 0;
  for (int at = 1; at <= calls + 1; ++at) {
    SCOPED_TRACE("killed at call " + std::to_string(at));
    scene.Reset(0444);
    pid_t child = fork();
    if (child == 0) {
      fault::Reset();
      fault::Arm(at, fault::kRoutine, 0, [] { _exit(9); });
      RepairFile(scene.path.c_str());
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::string bytes = ReadFile(scene.path);
    ASSERT_TRUE(bytes == scene.sick || bytes == scene.clean || bytes == interrupted);
    EXPECT_EQ(MetaOf(scene.path).mode, 0444u);
    FileTest test;
    TestFile(scene.path.c_str(), &test, true);
    EXPECT_EQ(test.verdict == kVerdictInfected, bytes == scene.sick);
    EXPECT_EQ(test.interruptedRepair, bytes == interrupted);
    interruptedSeen += bytes == interrupted ? 1 : 0;
    if (bytes != scene.clean) {
      RepairReport report;
      EXPECT_EQ(RepairFile(scene.path.c_str(), &report), 1);
      EXPECT_EQ(report.completed, bytes == interrupted);
    }
    EXPECT_TRUE(ReadFile(scene.path) == scene.clean);
    EXPECT_EQ(MetaOf(scene.path).mode, 0444u);
    EXPECT_TRUE(ReadFile(scene.outside) == scene.outsideBytes);
  }
  EXPECT_GT(interruptedSeen, 0);  // the kill between the write and the cut was among them
}

// The swaps a routine makes at one step: the tested file moves aside (it keeps its inode), and
// the path becomes something else.
Scene* swapScene = nullptr;
int swapKind = 0;

void SwapNow() {
  std::string moved = swapScene->dir.Path("tree/MOVED.COM");
  if (rename(swapScene->path.c_str(), moved.c_str()) != 0) _exit(3);
  const char* path = swapScene->path.c_str();
  switch (swapKind) {
    case 0:
      if (symlink(swapScene->outside.c_str(), path) != 0) _exit(3);
      break;
    case 1:
      if (mkfifo(path, 0644) != 0) _exit(3);
      break;
    case 2:
      swapScene->dir.WriteFile("tree/PAC.COM", swapScene->outsideBytes, 0644);
      break;
  }
}

// The path swapped for a link to a file outside the tree, a FIFO, or another infected file,
// before the repair or at any of its steps: the outside file never changes, the new file at the
// path never changes, and the tested file is exactly infected or exactly clean.
TEST(RepairUnderFaults, FileSwappedAtAnyStepChangesNothingElse) {
  Scene scene;
  const int calls = CountCalls(scene);
  swapScene = &scene;
  const std::string moved = scene.dir.Path("tree/MOVED.COM");
  for (swapKind = 0; swapKind < 3; ++swapKind) {
    for (int at = 0; at <= calls; ++at) {  // 0: between the test and the repair
      SCOPED_TRACE("swap " + std::to_string(swapKind) + " at call " + std::to_string(at));
      unlink(moved.c_str());
      scene.Reset(0644);
      FileTest test;
      ASSERT_EQ(TestFile(scene.path.c_str(), &test), kVerdictInfected);
      ASSERT_TRUE(test.identified);
      fault::Reset();
      if (at == 0) {
        SwapNow();
      } else {
        fault::Arm(at, fault::kRoutine, 0, SwapNow);
      }
      RepairReport report;
      int16_t answer = RepairFile(scene.path.c_str(), &report, &test.file);
      bool swapped = fault::Calls() >= at;
      fault::Reset();
      EXPECT_TRUE(ReadFile(scene.outside) == scene.outsideBytes);
      if (!swapped) continue;  // the repair was over before the step
      std::string original = ReadFile(moved);
      ASSERT_TRUE(original == scene.sick || original == scene.clean);
      EXPECT_EQ(answer == 1, original == scene.clean);
      if (swapKind == 2) {
        EXPECT_TRUE(ReadFile(scene.path) == scene.outsideBytes);
      }
      if (at <= 1) {
        // Swapped before the repair opened anything: refused, reported, nothing changed.
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(report.status == kRepairReplaced || report.status == kRepairCannotOpen)
            << RepairStatusText(report.status);
      }
    }
  }
  swapScene = nullptr;
}

// kestrum-scan --disinfect killed at random moments over a tree, then run again: every file
// ends exactly clean.  KESTRUM_KILL_CYCLES sets the number of kills (a long campaign).
TEST(RepairUnderFaults, ScanKilledAtRandomMomentsThenRunAgainLeavesEveryFileClean) {
  int cycles = 24;
  if (const char* env = getenv("KESTRUM_KILL_CYCLES")) cycles = atoi(env);
  ScratchDir dir;
  std::vector<std::pair<std::string, std::string>> files;  // path, clean original
  for (uint32_t i = 0; i < 40; ++i) {
    std::string clean = infected::CleanCom(1500 + 37 * i, i);
    files.emplace_back(
        dir.Path("tree/d" + std::to_string(i % 5) + "/F" + std::to_string(i) + ".COM"), clean);
  }
  auto infect = [&] {
    for (size_t i = 0; i < files.size(); ++i) {
      const auto& [path, clean] = files[i];
      std::string sick = infected::Infect(clean, static_cast<uint32_t>(i));
      if (i % 4 == 1) sick = infected::Infect(sick, 77);  // twice
      unlink(path.c_str());
      dir.WriteFile(path.substr(dir.path().size() + 1), sick, i % 3 == 0 ? 0444 : 0644);
    }
  };
  auto scan = [&] { return testsupport::Run({KESTRUM_SCAN_BIN, "--disinfect", dir.Path("tree")}); };
  infect();
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  EXPECT_EQ(scan().status, 1);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  long span = (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000;
  std::mt19937 random(1303);
  for (int cycle = 0; cycle < cycles; ++cycle) {
    infect();
    pid_t child = fork();
    if (child == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl(KESTRUM_SCAN_BIN, KESTRUM_SCAN_BIN, "--disinfect", dir.Path("tree").c_str(), nullptr);
      _exit(127);
    }
    usleep(static_cast<useconds_t>(static_cast<unsigned long>(random()) %
                                   static_cast<unsigned long>(span + 1)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    testsupport::RunResult again = scan();
    EXPECT_LE(again.status, 1) << again.out;
    for (size_t i = 0; i < files.size(); ++i) {
      ASSERT_TRUE(ReadFile(files[i].first) == files[i].second) << files[i].first;
      EXPECT_EQ(MetaOf(files[i].first).mode, i % 3 == 0 ? 0444u : 0644u);
    }
  }
}

}  // namespace
