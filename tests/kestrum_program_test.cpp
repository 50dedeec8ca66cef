// The sealed kestrum program as a user starts it: what it prints before the scan and how it
// ends, with its own file intact, shadowed by a companion, changed or gone.
#ifdef KESTRUM_BIN

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/walker.h"
#include "tests/selfcheck_texts.h"
#include "tests/support.h"

namespace {

using namespace selfchecktexts;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::ScratchDir;

const std::string kBanner =
    "\nKestrum 0.1 (c) The Kestrum Developers - Detects & Desinfects the TarnVirus\n";
const std::string kUsage =
    "\nError: wrong parameters\n"
    " Sintaxis:       KESTRUM.EXE <directory>\n"
    "  Example:       KESTRUM.EXE C:\\\n"
    "\n";
const std::string kPassedCheck = kBanner + kOpening + kPassed;

// A copy of the sealed program in its own directory, where a test may change it freely.
class ProgramCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    sealed_ = ReadFile(KESTRUM_BIN);
    ASSERT_GT(sealed_.size(), 4u);
    program_ = dir_.WriteFile("bin/kestrum", sealed_, 0755);
  }
  RunResult RunProgram(std::vector<std::string> args = {}) {
    args.insert(args.begin(), program_);
    return testsupport::Run(args, dir_.path());
  }
  ScratchDir dir_;
  std::string sealed_;
  std::string program_;
};

TEST_F(ProgramCopy, NoArgumentShowsUsage) {
  RunResult r = RunProgram();
  EXPECT_EQ(r.out, kPassedCheck + kUsage);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(ProgramCopy, CompanionFileHaltsWithOrWithoutArgument) {
  dir_.WriteFile("bin/kestrum.COM", "\xC3");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{dir_.path()}}) {
    RunResult r = RunProgram(args);
    EXPECT_EQ(r.out, kBanner + kOpening + kCompanion) << args.size();
    EXPECT_EQ(r.status, 2) << args.size();
  }
}

// The program checks the file it runs from, whatever name it was started by: here a bare name,
// from a directory where no file of that name lies.
TEST_F(ProgramCopy, ChecksItsOwnFileWhateverNameItWasStartedBy) {
  RunResult r =
      testsupport::Run({"/bin/bash", "-c", "exec -a kestrum \"$0\"", program_}, dir_.path());
  EXPECT_EQ(r.out, kPassedCheck + kUsage);
  EXPECT_EQ(r.status, 0);
  dir_.WriteFile("bin/kestrum.COM", "\xC3");
  r = testsupport::Run({"/bin/bash", "-c", "exec -a kestrum \"$0\"", program_}, dir_.path());
  EXPECT_EQ(r.out, kBanner + kOpening + kCompanion);
  EXPECT_EQ(r.status, 2);
}

// The bytes changed are ones the system does not need to start the program: padding in the
// file's header, a text used only after the check, the end of the section table that comes
// last before the trailer, and the trailer itself.
TEST_F(ProgramCopy, AnyChangedByteHalts) {
  const size_t n = sealed_.size();
  const size_t text = sealed_.find(" Sintaxis:");
  ASSERT_NE(text, std::string::npos);
  for (size_t offset : {size_t{9}, text + 3, n - 5, n - 4, n - 2, n - 1}) {
    std::string changed = sealed_;
    changed[offset] = static_cast<char>(changed[offset] ^ 0x01);
    dir_.WriteFile("bin/kestrum", changed, 0755);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{dir_.path()}}) {
      RunResult r = RunProgram(args);
      EXPECT_EQ(r.out, kBanner + kOpening + kChanged) << "offset " << offset;
      EXPECT_EQ(r.status, 2) << "offset " << offset;
    }
  }
}

// The program file is removed while the program runs, before it checks itself: it is held
// at its first write, the banner, by a pipe that is already full.  The superuser too then
// finds the file unreadable.
TEST_F(ProgramCopy, ProgramFileGoneHalts) {
  int out[2], started[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, 'f');
  size_t filled = 0;
  for (;;) {
    ssize_t w = write(out[1], filler.data(), filler.size());
    if (w <= 0) break;
    filled += static_cast<size_t>(w);
  }
  for (;;) {  // the last bytes that fit, one at a time
    if (write(out[1], "f", 1) != 1) break;
    ++filled;
  }
  fcntl(out[1], F_SETFL, 0);

  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    close(started[0]);
    char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
    execv(argv[0], argv);
    _exit(127);
  }
  close(out[1]);
  close(started[1]);
  char ignored;
  ssize_t execFailed;
  do {
    execFailed = read(started[0], &ignored, 1);
  } while (execFailed < 0 && errno == EINTR);
  close(started[0]);
  ASSERT_EQ(execFailed, 0);
  ASSERT_EQ(unlink(program_.c_str()), 0);

  std::string all;
  char buf[8192];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_GE(all.size(), filled);
  EXPECT_EQ(all.substr(filled), kBanner + kOpening + kUnreadable);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 2);
}

TEST_F(ProgramCopy, ArgumentTooLongForTheWalkIsRefused) {
  // One that does not fit the path buffer at all, and one that fits it but leaves no room for
  // a separator and a mask.
  for (size_t length : {kWalkPathSize + 100, kWalkPathSize - 2}) {
    std::string arg = dir_.path() + "/" + std::string(length - dir_.path().size() - 1, 'd');
    RunResult r = RunProgram({arg});
    EXPECT_EQ(r.out, kPassedCheck + kUsage) << length;
    EXPECT_EQ(r.status, 0) << length;
  }
}

#if defined(KESTRUM_CMAKE_COMMAND) && defined(KESTRUM_BUILD_DIR)
TEST(InstalledProgram, IsTheSealedFileAndPassesItsCheck) {
  ScratchDir prefix;
  RunResult install = testsupport::Run({KESTRUM_CMAKE_COMMAND, "--install", KESTRUM_BUILD_DIR,
                                        "--prefix", prefix.path(), "--strip"});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string installed = prefix.Path("bin/kestrum");
  EXPECT_TRUE(ReadFile(installed) == ReadFile(KESTRUM_BIN));
  RunResult r = testsupport::Run({installed});
  EXPECT_EQ(r.out, kPassedCheck + kUsage);
  EXPECT_EQ(r.status, 0);
}
#endif

}  // namespace

#endif  // KESTRUM_BIN
