// kestrum-scan's workers and its lists of names: whatever the number of jobs, the lines, the
// JSON and the exit status are those of the scan that tests one file after another, repairs
// included; names read from a file or standard input are walked as the same names given as
// arguments are.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/dos/fault.h"
#include "scanner/backup.h"
#include "scanner/batch_scan.h"
#include "scanner/host/backup.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"
#include "tests/support/tree_gen.h"

namespace {

using testsupport::ReadFile;
using testsupport::ReadTree;
using testsupport::RunResult;
using testsupport::ScratchDir;
using testsupport::SetTime;

RunResult ScanIn(const std::string& cwd, std::vector<std::string> args,
                 const std::string& input = "") {
  args.insert(args.begin(), KESTRUM_SCAN_BIN);
  std::string inputPath = cwd + "/.input";
  if (!input.empty()) {
    int fd = open(inputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
  }
  RunResult r = testsupport::RunWith(args, [&] {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (!input.empty()) {
      int fd = open(".input", O_RDONLY);
      if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
    }
  });
  testsupport::ExpectValidScanOutput(args, r);
  return r;
}

// The same tree below base/tree each time it is made: clean and infected programs of every
// kind, a second name of an infected file, a file that two masks find, and a directory that
// cannot be searched for too long a path.
void MakeTree(const ScratchDir& dir, const std::string& base) {
  treegen::TreeOptions options;
  options.files = 400;
  options.seed = 11;
  options.weights[treegen::kComInfected] = 10;
  options.weights[treegen::kExeInfected] = 10;
  treegen::TreeStats stats;
  std::string error;
  dir.MakeDir(base);
  ASSERT_EQ(treegen::GenerateTree(dir.Path(base + "/tree"), options, &stats, &error), 0) << error;
  std::string infected = infected::Infect(infected::CleanCom(3000, 5), 5);
  dir.WriteFile(base + "/tree/a/TWICE.COM", infected);
  dir.WriteFile(base + "/tree/b/LAST.EXE", infected::Infect(infected::CleanExe(4000, 6)));
  ASSERT_EQ(link(dir.Path(base + "/tree/a/TWICE.COM").c_str(),
                 dir.Path(base + "/tree/b/SECOND.COM").c_str()),
            0);
}

TEST(KestrumScanJobs, OutputAndRepairsDoNotDependOnTheNumberOfJobs) {
  ScratchDir dir;
  const std::vector<std::string> counts = {"1", "2", "3", "8"};
  for (const std::string& n : counts) MakeTree(dir, "j" + n);
  // Every kind of line: found and clean files, JSON, the same file for two masks, a second
  // name of it, a missing file named, a missing directory, a pattern that matches nothing.
  const std::vector<std::vector<std::string>> runs = {
      {"--masks", "*.COM,*.EXE,*.SYS,*.BIN,*.OBJ", "tree"},
      {"--json", "--masks", "*.COM,*.C*,*.EXE", "tree", "tree/none.com", "gone", "tree/*.XYZ"},
      {"--json", "--disinfect", "--masks", "*.COM,*.C*", "tree"},
      {"--disinfect", "--masks", "*.EXE,*.COM,*.OBJ", "tree"},
  };
  for (const std::vector<std::string>& run : runs) {
    RunResult first;
    for (const std::string& n : counts) {
      std::vector<std::string> args = {"-j", n};
      args.insert(args.end(), run.begin(), run.end());
      RunResult r = ScanIn(dir.Path("j" + n), args);
      SCOPED_TRACE(testing::PrintToString(args));
      if (n == "1") {
        first = r;
        EXPECT_TRUE(r.out.find("FOUND") != std::string::npos ||
                    r.out.find("\"infected\"") != std::string::npos);
        continue;
      }
      EXPECT_EQ(r.status, first.status);
      EXPECT_EQ(r.out, first.out);
    }
  }
  // Each copy was repaired alike: the second name of a repaired file is found clean, and
  // every file ends as the scan in turn left it.
  EXPECT_TRUE(ReadFile(dir.Path("j1/tree/b/SECOND.COM")) == infected::CleanCom(3000, 5));
  const std::map<std::string, std::string> one = ReadTree(dir.Path("j1/tree"));
  for (const std::string& n : counts) {
    EXPECT_TRUE(one == ReadTree(dir.Path("j" + n + "/tree"))) << n;
  }
}

TEST(KestrumScanJobs, NamesFromAFileOrStandardInputAreWalkedAsArguments) {
  ScratchDir dir;
  MakeTree(dir, "w");
  const std::string cwd = dir.Path("w");
  dir.WriteFile("w/odd\nname.com", infected::Infect(infected::CleanCom(2000, 9), 9));
  const std::vector<std::string> names = {"tree/a", "tree/b/LAST.EXE", "missing.com",
                                          "tree/a/*.COM"};
  RunResult expected = ScanIn(cwd, {"-j", "1", "--masks", "*.COM,*.EXE", "tree/a",
                                    "tree/b/LAST.EXE", "missing.com", "tree/a/*.COM"});
  EXPECT_EQ(expected.status, 2);
  EXPECT_NE(expected.out.find("tree/b/LAST.EXE: TarnVirus.1303 FOUND\n"), std::string::npos);
  EXPECT_NE(expected.out.find("missing.com: error: "), std::string::npos);

  std::string lines, nulls;
  for (const std::string& name : names) {
    lines += name + "\n";
    nulls += name + std::string(1, '\0');
  }
  dir.WriteFile("w/list", lines.substr(0, lines.size() - 1));  // the last line unended
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    RunResult r = ScanIn(cwd, {"-j", jobs, "--masks", "*.COM,*.EXE", "--files-from", "list"});
    EXPECT_EQ(r.status, expected.status);
    EXPECT_EQ(r.out, expected.out);
    r = ScanIn(cwd, {"-j", jobs, "--masks", "*.COM,*.EXE", "--files-from=-"}, lines);
    EXPECT_EQ(r.out, expected.out);
    r = ScanIn(cwd, {"-j", jobs, "--null", "--masks", "*.COM,*.EXE", "--files-from", "-"}, nulls);
    EXPECT_EQ(r.out, expected.out);
    // Arguments first, then the names read; empty names are passed over; with --null a line
    // feed is part of a name.
    r = ScanIn(cwd, {"-j", jobs, "--null", "--masks", "*.COM", "tree/a", "--files-from", "-"},
               std::string("\0odd\nname.com\0\0", 15));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ScanIn(cwd, {"-j", "1", "--masks", "*.COM", "tree/a"}).out +
                         "odd\nname.com: TarnVirus.1303 FOUND\n");
  }
  RunResult r = ScanIn(cwd, {"--files-from", "no-such-list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "no-such-list: error: cannot read names: No such file or directory\n");
  r = ScanIn(cwd, {"--files-from"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("option '--files-from' requires an argument"), std::string::npos);
  for (const char* bad : {"0", "x", "-3", "99999"}) {
    r = ScanIn(cwd, {"-j", bad, "tree"});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("invalid number of jobs"), std::string::npos) << bad;
  }
}

// Runs kestrum-scan's core in a child of this process as its entry does (test workers and the
// host's backups included), the file services' fault hook armed as given: its exit status and
// standard output.
RunResult ScanInChild(const ScratchDir& dir, std::vector<std::string> args, int at,
                      host::fault::Kind kind, void (*routine)(), host::fault::Op only) {
  args.insert(args.begin(), "kestrum-scan");
  std::string outPath = dir.Path("stdout");
  pid_t child = fork();
  if (child == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int devnull = open("/dev/null", O_WRONLY);
    if (out < 0 || dup2(out, 1) < 0 || dup2(devnull, 2) < 0) _exit(127);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    host::fault::Reset();
    host::fault::Arm(at, kind, 0, routine, only);
    UseTestWorkers();
    SetBackupServices(&kHostBackups);
    _exit(BatchScan(static_cast<int>(args.size()), argv.data(), "test"));
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(outPath);
  return r;
}

// What the name of the file in the tree becomes between the walk and the test's open.
const ScratchDir* swapDir = nullptr;
int swapInto = 0;

void SwapTheName() {
  std::string path = swapDir->Path("tree/PAC.COM");
  if (unlink(path.c_str()) != 0) _exit(3);
  bool made = false;
  switch (swapInto) {
    case 0:  // a link to an infected file outside the tree
      made = symlink(swapDir->Path("outside/SICK.COM").c_str(), path.c_str()) == 0;
      break;
    case 1:  // a link to a directory
      made = symlink(swapDir->Path("outside").c_str(), path.c_str()) == 0;
      break;
    case 2:
      made = mkdir(path.c_str(), 0755) == 0;
      break;
    case 3:
      made = mkfifo(path.c_str(), 0644) == 0;
      break;
  }
  if (!made) _exit(3);
}

// A name that holds a regular file when the walk reads its directory and something else when
// it is opened for its test: an error line, never the verdict of the file a link leads to, for
// one job and for eight; with --disinfect nothing is written either.
TEST(KestrumScanJobs, NameChangedBetweenTheWalkAndTheTestIsAnError) {
  ScratchDir dir;
  swapDir = &dir;
  const std::string sick = infected::Infect(infected::CleanCom(3000, 4), 4);
  for (swapInto = 0; swapInto < 4; ++swapInto) {
    for (const char* jobs : {"1", "8"}) {
      for (const char* disinfect : {"--json", "--disinfect"}) {
        SCOPED_TRACE(std::to_string(swapInto) + " -j " + jobs + " " + disinfect);
        std::string path = dir.Path("tree/PAC.COM");
        unlink(path.c_str());
        rmdir(path.c_str());
        dir.WriteFile("tree/PAC.COM", infected::CleanCom(2000, 1));
        dir.WriteFile("outside/SICK.COM", sick);
        RunResult r = ScanInChild(dir, {"-j", jobs, disinfect, dir.Path("tree")}, 1,
                                  host::fault::kRoutine, SwapTheName, host::fault::kOpOpen);
        EXPECT_EQ(r.status, 2);
        if (std::string(disinfect) == "--json") {
          EXPECT_NE(r.out.find("\"path\":\"" + path +
                               "\",\"result\":\"error\",\"reason\":\"changed while it was "
                               "being scanned\"}\n"),
                    std::string::npos)
              << r.out;
          EXPECT_EQ(r.out.find("\"result\":\"infected\""), std::string::npos) << r.out;
        } else {
          EXPECT_EQ(r.out, path + ": error: changed while it was being scanned\n");
        }
        EXPECT_TRUE(ReadFile(dir.Path("outside/SICK.COM")) == sick);
      }
    }
  }
  swapDir = nullptr;
}

// What the file in the tree becomes after its test and before its repair: another infection of
// the same length, or a clean program of that length, written in place and given a time.
std::string changedPath;
std::string changedInto;
time_t changedTime = 0;

void ChangeTheFile() {
  int fd = open(changedPath.c_str(), O_WRONLY);
  if (fd < 0 || write(fd, changedInto.data(), changedInto.size()) !=
                    static_cast<ssize_t>(changedInto.size())) {
    _exit(3);
  }
  close(fd);
  struct timespec times[2] = {{0, UTIME_OMIT}, {changedTime, 5}};
  if (utimensat(AT_FDCWD, changedPath.c_str(), times, 0) != 0) _exit(3);
}

// A file changed between its test (on a worker, where its repair is planned) and its repair (the
// second open: the repair's open for writing) is tested again and repaired as it is now, never
// from what its test read: its bytes and its date and time are those of the change (a change that
// keeps the length and the time shows all the same).  Two names of one infected file are one
// repair, the second name found clean.  One job and eight alike.
TEST(KestrumScanJobs, AFileChangedAfterItsTestIsTestedAgainBeforeItsRepair) {
  ScratchDir dir;
  const std::string first = infected::CleanCom(3000, 1);
  const std::string second = infected::CleanCom(3000, 2);
  const std::string path = dir.Path("tree/PAC.COM");
  changedPath = path;
  const struct {
    std::string into;
    std::string lines;  // after the path
    int status;
    std::string end;  // the file's bytes at the end
    time_t seconds;   // its time, given by the change
  } cases[] = {
      {infected::Infect(second, 2), ": TarnVirus.1303 FOUND\n" + path + ": disinfected\n", 1,
       second, 1600000000},
      {infected::CleanCom(4303, 3), "", 0, infected::CleanCom(4303, 3), 1700000000},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string("-j ") + jobs + " " + std::to_string(c.status));
      unlink(path.c_str());
      dir.WriteFile("tree/PAC.COM", infected::Infect(first, 1));
      SetTime(path, 1700000000, 5);
      changedInto = c.into;
      changedTime = c.seconds;
      RunResult r = ScanInChild(dir, {"-j", jobs, "--disinfect", dir.Path("tree")}, 2,
                                host::fault::kRoutine, ChangeTheFile, host::fault::kOpOpen);
      EXPECT_EQ(r.out, c.lines.empty() ? "" : path + c.lines);
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(ReadFile(path) == c.end);
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, c.seconds);
    }
  }
  unlink(path.c_str());
  // Two names of one file among others: the name found first is repaired, the other is clean,
  // with repairs planned by the tests and with those made as they are reported (a backup).
  const std::string sick = infected::Infect(first, 1);
  for (const char* backup : {"", "bk"}) {
    RunResult one;
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string(jobs) + backup);
      for (uint32_t i = 0; i < 40; ++i) {
        std::string name = "tree/F" + std::to_string(100 + i) + ".COM";
        unlink(dir.Path(name).c_str());
        dir.WriteFile(name, infected::Infect(infected::CleanCom(2000 + i, 4), 4));
      }
      const std::string a = dir.Path("tree/F110.COM");
      const std::string b = dir.Path("tree/F130.COM");
      unlink(a.c_str());
      unlink(b.c_str());
      dir.WriteFile("tree/F110.COM", sick);
      ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
      std::vector<std::string> args = {"-j", jobs, "--disinfect", dir.Path("tree")};
      if (*backup != '\0')
        args.insert(args.begin(), {"--backup", dir.Path(backup + std::string(jobs))});
      RunResult r = ScanInChild(dir, args, 0, host::fault::kRoutine, nullptr, host::fault::kAnyOp);
      EXPECT_EQ(r.status, 1);
      const bool aFirst = r.out.find(a + ": ") != std::string::npos;
      const std::string repaired = aFirst ? a : b;
      EXPECT_NE(r.out.find(repaired + ": TarnVirus.1303 FOUND\n" + repaired + ": disinfected\n"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find((aFirst ? b : a) + ": "), std::string::npos) << r.out;
      EXPECT_TRUE(ReadFile(a) == first);
      if (one.out.empty()) one = r;
      EXPECT_EQ(r.out, one.out);
    }
  }
}

// A walk longer than the scan keeps in hand: more files than it has slots, under paths whose
// text fills the room for them several times over, so that both go round while tests are still
// running.  The lines are those of one job.
TEST(KestrumScanJobs, AWalkLongerThanTheScanKeepsInHand) {
  ScratchDir dir;
  treegen::TreeOptions options;
  options.files = 4000;
  options.seed = 5;
  options.weights[treegen::kComInfected] = 10;
  options.weights[treegen::kExeInfected] = 10;
  treegen::TreeStats stats;
  std::string error;
  const std::string deep = "tree/" + std::string(200, 'L') + "/" + std::string(120, 'M');
  dir.MakeDir("tree/" + std::string(200, 'L'));
  ASSERT_EQ(treegen::GenerateTree(dir.Path(deep), options, &stats, &error), 0) << error;
  const std::vector<std::string> run = {"--masks", "*.COM,*.EXE,*.SYS,*.BIN,*.OBJ", "tree"};
  RunResult first;
  for (const char* n : {"1", "2", "8", "15"}) {
    std::vector<std::string> args = {"-j", n};
    args.insert(args.end(), run.begin(), run.end());
    RunResult r = ScanIn(dir.path(), args);
    SCOPED_TRACE(n);
    if (first.out.empty()) {
      first = r;
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find("FOUND"), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.status, first.status);
    EXPECT_TRUE(r.out == first.out);
  }
}

// Directories read ahead of the walk: many subdirectories side by side and one below another,
// empty ones, a link to a directory outside the tree among them (never entered), and one too
// deep for the path.  Every job count reports them as one job does, in the same order.
TEST(KestrumScanJobs, DirectoriesReadAheadAreWalkedAsOneJobWalksThem) {
  ScratchDir dir;
  const std::string infected = infected::Infect(infected::CleanCom(2000, 3), 3);
  dir.WriteFile("outside/HIDDEN.COM", infected);
  for (int i = 0; i < 30; ++i) {
    std::string sub = "tree/W" + std::to_string(i);
    dir.WriteFile(sub + "/F.COM", i % 3 == 0 ? infected : infected::CleanCom(1000, 2));
    if (i % 4 == 0) dir.MakeDir(sub + "/EMPTY");
    if (i % 5 == 0) dir.WriteFile(sub + "/IN/DEEPER/G.COM", infected);
    if (i == 7) {
      ASSERT_EQ(symlink(dir.Path("outside").c_str(), dir.Path(sub + "/LINK").c_str()), 0);
    }
  }
  std::string chain = "tree/chain";
  for (int i = 0; i < 40; ++i) chain += "/D" + std::to_string(i);
  dir.WriteFile(chain + "/END.COM", infected);
  dir.MakeDir("tree/long/" + std::string(200, 'P') + "/" + std::string(60, 'Q'));
  RunResult first;
  for (const char* n : {"1", "2", "8", "15"}) {
    RunResult r = ScanIn(dir.path(), {"-j", n, "--masks", "*.COM", "tree"});
    SCOPED_TRACE(n);
    if (first.out.empty()) {
      first = r;
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find("END.COM"), std::string::npos);
      EXPECT_EQ(r.out.find("HIDDEN.COM"), std::string::npos);
      continue;
    }
    EXPECT_EQ(r.status, first.status);
    EXPECT_TRUE(r.out == first.out) << r.out;
  }
}

}  // namespace
