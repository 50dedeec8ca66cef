// The scan screens as the user meets them: the About window, the status window listing the
// walk, the infection dialog with its repair, Esc and the pause question, the closing prompt,
// the files afterwards and the record written once the screen has closed.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/appscreen.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/machine/emulator.h"
#include "scanner/scan_screens.h"
#include "scanner/startup.h"
#include "scanner/walker.h"
#include "tests/disk_images.h"
#include "tests/golden.h"
#include "tests/rig.h"
#include "tests/screen_script.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"
#include "tests/window_fixture.h"

namespace {

using screenscript::OnScreen;
using screenscript::Script;
using testsupport::ExpectSameMeta;
using testsupport::Meta;
using testsupport::MetaOf;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::SetTime;

constexpr char kAbout[] = "About Kestrum";
constexpr char kPrompt[] = "Press any key to continue...";
constexpr char kQuestion[] = "Desinfect file?";
constexpr char kDone[] = "File desinfected!";
constexpr char kPause[] =
    "\xA8"
    "Cancel Process?";

std::string Summary(int tested, int infected, int disinfected, int failed, int unsearched = 0) {
  return "kestrum: " + std::to_string(tested) + " files tested, " + std::to_string(infected) +
         " infected, " + std::to_string(disinfected) + " disinfected, " + std::to_string(failed) +
         " could not be tested or repaired" +
         (unsearched > 0 ? ", " + std::to_string(unsearched) + " places not searched" : "") + "\n";
}

// A scan of a tree below a scratch directory, which is the current directory meanwhile, so
// that the paths on the screen are the same in every run.
golden::Cells CellsOf(const screenscript::Shot& shot) {
  golden::Cells cells = {};
  std::copy(shot.cells.begin(), shot.cells.end(), cells.begin());
  return cells;
}

class ScanScreens : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(cwd_), 0); }

  // Runs the scan of arg as start-up hands it over; the record it writes goes to out_.
  int16_t Scan(const char* arg) {
    strcpy(ScanPath, arg);
    EXPECT_EQ(InicializarRecursión(ScanPath, MaskList, kMaskCount), 0);
    testing::internal::CaptureStdout();
    int16_t status = RunScan(ScanPath);
    out_ = testing::internal::GetCapturedStdout();
    return status;
  }

  // A chain of directories, one file in each, so that the walk's order is the same on every
  // file system: t/A.COM, t/d/B.COM, t/d/d/C.COM ...
  std::vector<std::string> Chain(int files, const std::string& content) {
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) names.push_back(std::string(1, char('A' + i)) + ".COM");
    return Chain(names, "d", content);
  }
  // The same with the files' names and each directory's name given.
  std::vector<std::string> Chain(const std::vector<std::string>& names, const std::string& sub,
                                 const std::string& content) {
    std::vector<std::string> paths;
    std::string dir = "t";
    for (const std::string& name : names) {
      paths.push_back(dir + "/" + name);
      dir_.WriteFile(paths.back(), content);
      dir += "/" + sub;
    }
    return paths;
  }

  ScratchDir dir_;
  char cwd_[4096];
  std::string out_;
};

TEST_F(ScanScreens, AnEmptyWalkShowsTheAboutWindowThenBeepsAndPrompts) {
  Script script({{kAbout, "x"}, {kPrompt, "Enter"}});
  EXPECT_EQ(Scan("nowhere"), 0);
  EXPECT_EQ(out_, "nowhere/: error: no such directory\n" + Summary(0, 0, 0, 0, 1));
  // The About window over the status window, both with their shadows; then the empty status
  // window under the closing prompt.
  golden::ExpectCells(CellsOf(script.ShotAt(0)), "scan_about");
  golden::ExpectCells(CellsOf(script.ShotAt(1)), "scan_empty_prompt");
  // The error beep, 2048, 1024 and 2048 Hz, the last still sounding as the prompt waits.
  const std::vector<rig::Tone>& tones = script.ShotAt(1).tones;
  ASSERT_EQ(tones.size(), 3u) << testing::PrintToString(tones);
  EXPECT_EQ(tones[0].divisor, 1193181u / 2048);
  EXPECT_EQ(tones[1].divisor, 1193181u / 1024);
  EXPECT_EQ(tones[2].divisor, 1193181u / 2048);
  EXPECT_EQ(tones[2].end, rig::kStillSounding);
  EXPECT_FALSE(host::emu::DisplayTaken());
}

// A walk that finds nothing says in its record whether there was nothing to find or nowhere to
// look: a starting directory that is not there, whole or as a file specification's directory,
// was not searched.
TEST_F(ScanScreens, AStartingDirectoryThatIsNotThereIsNamedInTheRecord) {
  dir_.MakeDir("empty");
  dir_.WriteFile("t/FILE", "x");
  struct Case {
    const char* arg;
    std::string record;
  };
  const Case cases[] = {
      {"nowhere", "nowhere/: error: no such directory\n" + Summary(0, 0, 0, 0, 1)},
      {"nowhere/", "nowhere/: error: no such directory\n" + Summary(0, 0, 0, 0, 1)},
      {"no/where/*.COM", "no/where/: error: no such directory\n" + Summary(0, 0, 0, 0, 1)},
      {"empty", Summary(0, 0, 0, 0)},
      {"empty/*.COM", Summary(0, 0, 0, 0)},
      {"*.EXE", Summary(0, 0, 0, 0)},
      {"t/FILE",
       "t/FILE/: error: cannot read directory: Not a directory\n" + Summary(0, 0, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Script script({{kAbout, "x"}, {kPrompt, "Enter"}});
    EXPECT_EQ(Scan(c.arg), 0);
    EXPECT_EQ(out_, c.record);
    EXPECT_FALSE(OnScreen(script.ShotAt(1), "Searching in"));
  }
}

// On a monochrome adapter every attribute of the scan screens is mapped.
TEST_F(ScanScreens, OnAMonochromeScreen) {
  UseScreen(7);
  Script script({{kAbout, "x"}, {kPrompt, "Enter"}});
  EXPECT_EQ(Scan("nowhere"), 0);
  golden::ExpectCells(CellsOf(script.ShotAt(0)), "scan_about_mono");
  golden::ExpectCells(CellsOf(script.ShotAt(1)), "scan_empty_prompt_mono");
}

TEST_F(ScanScreens, EscAndThePauseQuestion) {
  struct Case {
    const char* name;
    std::vector<screenscript::Step> keys;  // typed once the first path is on the screen
    int tested;
  };
  const Case cases[] = {
      // Accepted: the path just yielded is not examined.
      {"accepted", {{"Searching in t/A.COM", "Esc"}, {kPause, "Enter"}}, 1},
      // Cancelled: the scan goes on with it.
      {"cancelled", {{"Searching in t/A.COM", "Esc"}, {kPause, "Tab"}, {kPause, "Enter"}}, 3},
      // Any other key is swallowed.
      {"another key", {{"Searching in t/A.COM", "x"}}, 3},
  };
  std::vector<std::string> paths = Chain(3, infected::CleanCom(2000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<screenscript::Step> steps = {{kAbout, "Enter"}};
    steps.insert(steps.end(), c.keys.begin(), c.keys.end());
    steps.push_back({kPrompt, "Enter"});
    Script script(steps);
    EXPECT_EQ(Scan("t"), 0);
    EXPECT_EQ(out_, Summary(c.tested, 0, 0, 0));
    const screenscript::Shot& end = script.ShotAt(steps.size() - 1);
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(OnScreen(end, ("Searching in " + paths[i]).c_str()), int(i) < c.tested) << i;
    }
  }
}

TEST_F(ScanScreens, AcceptRepairsTheFileAndOnlyEnterGoesOn) {
  std::string clean = infected::CleanCom(3000, 7);
  std::string path = dir_.WriteFile("t/PAC.COM", infected::Infect(clean), 0640);
  SetTime(path, 1600000000, 123456789);
  Meta before = MetaOf(path);
  Script script({{kAbout, "Enter"},
                 {kQuestion, "Enter"},
                 {kDone, "Esc"},
                 {kDone, "x"},
                 {kDone, "Alt+X"},
                 {kDone, "Up"},
                 {kDone, "Enter"},
                 {kPrompt, "Enter"}});
  EXPECT_EQ(Scan("t"), 0);
  EXPECT_EQ(ReadFile(path), clean);
  ExpectSameMeta(MetaOf(path), before);
  EXPECT_EQ(out_, Summary(1, 1, 1, 0));
  golden::ExpectCells(CellsOf(script.ShotAt(1)), "scan_infection_question");
  golden::ExpectCells(CellsOf(script.ShotAt(2)), "scan_disinfected");
  for (size_t i = 3; i < 7; ++i) EXPECT_EQ(script.ShotAt(i).cells, script.ShotAt(2).cells) << i;
  EXPECT_FALSE(OnScreen(script.ShotAt(7), kDone));
  // The infection dialog's beep, and the closing one.
  EXPECT_EQ(script.ShotAt(1).tones.size(), 3u);
  EXPECT_EQ(script.ShotAt(7).tones.size(), 6u);
}

// A symbolic link named as the file to test is followed, as find -H follows one: the file it
// leads to is tested and repaired, and the link stays a link.
TEST_F(ScanScreens, ALinkNamedAsTheFileIsFollowed) {
  std::string clean = infected::CleanCom(3000, 7);
  std::string target = dir_.WriteFile("real/SICK.COM", infected::Infect(clean));
  ASSERT_EQ(symlink("real/SICK.COM", "PAC.COM"), 0);
  Script script({{kAbout, "Enter"}, {kQuestion, "Enter"}, {kDone, "Enter"}, {kPrompt, "Enter"}});
  strcpy(ScanPath, "PAC.COM");
  ASSERT_EQ(PrepareScanWalk(ScanPath), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunScan(ScanPath), 0);
  out_ = testing::internal::GetCapturedStdout();
  EndScanWalk();
  EXPECT_EQ(out_, Summary(1, 1, 1, 0));
  EXPECT_EQ(ReadFile(target), clean);
  struct stat st;
  ASSERT_EQ(lstat("PAC.COM", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A read lease held on the file makes every open for writing fail at once, whoever opens it,
// root included.  The lease holder (this process) is told of the attempt by SIGIO, ignored.
TEST_F(ScanScreens, ARepairThatFailsSaysSoWithItsReasonAndABeep) {
  std::string sick = infected::Infect(infected::CleanCom(3000, 7));
  std::string path = dir_.WriteFile("t/PAC.COM", sick, 0640);
  void (*oldHandler)(int) = signal(SIGIO, SIG_IGN);
  int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(fcntl(holder, F_SETLEASE, F_RDLCK), 0);
  Script script({{kAbout, "Enter"},
                 {kQuestion, "Enter"},
                 {"File not desinfected", "Esc"},
                 {"File not desinfected", "Enter"},
                 {kPrompt, "Enter"}});
  EXPECT_EQ(Scan("t"), 0);
  fcntl(holder, F_SETLEASE, F_UNLCK);
  close(holder);
  signal(SIGIO, oldHandler);
  EXPECT_EQ(ReadFile(path), sick);
  golden::ExpectCells(CellsOf(script.ShotAt(2)), "scan_not_disinfected");
  EXPECT_EQ(script.ShotAt(3).cells, script.ShotAt(2).cells);
  // The dialog's beep, then the error beep of the failed repair.
  EXPECT_EQ(script.ShotAt(2).tones.size(), 6u);
  EXPECT_EQ(out_,
            "t/PAC.COM: not disinfected: cannot open for writing: Resource temporarily "
            "unavailable\n" +
                Summary(1, 1, 0, 1));
}

// A relative path of length characters: the directory top, directories of up to 50
// characters, the file name.
std::string LongPath(char top, size_t length, const std::string& name) {
  const std::string file = "/" + name;
  std::string path(1, top);
  while (path.size() + file.size() < length) {
    size_t left = length - path.size() - file.size() - 1;  // after the next separator
    size_t part = std::min<size_t>(50, left);
    if (left - part == 1) --part;  // a separator alone cannot follow
    std::string directory = "d" + std::to_string(path.size());
    directory.resize(part, '-');
    path += "/" + directory;
  }
  return path + file;
}

// A path that its two rows of the infection dialog cannot hold is shown there shortened, its
// beginning and its file name around "...", so that the result and the Continue button keep
// their rows, whether the repair succeeds or fails; a file name too long for two rows takes a
// third, and the reason of a failure what is left.  The status window shows the path whole.
TEST_F(ScanScreens, ALongPathIsShortenedInTheInfectionDialog) {
  std::string clean = infected::CleanCom(3000, 7);
  std::string sick = infected::Infect(clean);
  void (*oldHandler)(int) = signal(SIGIO, SIG_IGN);
  struct Case {
    size_t length;
    std::string name;
  };
  const Case cases[] = {
      {100, "PAC.COM"},
      {200, "SPACE-INVADERS-DELUXE-EDITION.COM"},
      {400, "A-PROGRAM-WHOSE-NAME-GOES-ON-" + std::string(67, 'N') + ".COM"},
  };
  int top = 0;
  for (const Case& c : cases) {
    size_t length = c.length;
    for (bool fails : {false, true}) {
      std::string path = LongPath(char('a' + top++), length, c.name);
      ASSERT_EQ(path.size(), length) << path;
      std::string name = "scan_long_path_" + std::to_string(length) +
                         (fails ? "_not_disinfected" : "_disinfected");
      SCOPED_TRACE(name);
      dir_.WriteFile(path, sick, 0640);
      // A read lease makes the open for writing fail (see above).
      int holder = fails ? open(path.c_str(), O_RDONLY) : -1;
      if (fails) {
        ASSERT_EQ(fcntl(holder, F_SETLEASE, F_RDLCK), 0);
      }
      const char* result = fails ? "File not desinfected" : kDone;
      Script script({{kAbout, "Enter"}, {kQuestion, "Enter"}, {result, "Enter"}, {kPrompt, "x"}});
      EXPECT_EQ(Scan(path.substr(0, 1).c_str()), 0);
      if (fails) {
        fcntl(holder, F_SETLEASE, F_UNLCK);
        close(holder);
      }
      EXPECT_EQ(ReadFile(path), fails ? sick : clean);
      golden::ExpectCells(CellsOf(script.ShotAt(2)), name.c_str());
    }
  }
  signal(SIGIO, oldHandler);
}

TEST_F(ScanScreens, CancelLeavesTheInfectedFileAsItWas) {
  std::string sick = infected::Infect(infected::CleanCom(3000, 7));
  std::string path = dir_.WriteFile("t/PAC.COM", sick, 0640);
  SetTime(path, 1600000000, 123456789);
  Meta before = MetaOf(path);
  Script script({{kAbout, "Enter"}, {kQuestion, "Tab"}, {kQuestion, "Enter"}, {kPrompt, "x"}});
  EXPECT_EQ(Scan("t"), 0);
  EXPECT_EQ(ReadFile(path), sick);
  ExpectSameMeta(MetaOf(path), before);
  EXPECT_EQ(out_, Summary(1, 1, 0, 0));
  EXPECT_FALSE(OnScreen(script.ShotAt(3), kDone));
}

// A file replaced while the disinfection question waits is not the file that was tested: the
// repair touches neither, and the dialog and the record say so.
TEST_F(ScanScreens, AFileReplacedWhileTheQuestionWaitsIsLeftAlone) {
  std::string sick = infected::Infect(infected::CleanCom(3000, 7));
  std::string other = infected::Infect(infected::CleanCom(2500, 9));
  std::string path = dir_.WriteFile("t/PAC.COM", sick, 0640);
  std::string moved = dir_.path() + "/PAC.OLD";
  bool swapped = false;
  Script script({{kAbout, "Enter"},
                 {kQuestion, "Enter"},
                 {"File not desinfected", "Enter"},
                 {kPrompt, "Enter"}},
                [&](const screenscript::Shot& shot) {
                  if (swapped || !OnScreen(shot, kQuestion)) return;
                  swapped = true;
                  ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
                  dir_.WriteFile("t/PAC.COM", other, 0640);
                });
  EXPECT_EQ(Scan("t"), 0);
  EXPECT_TRUE(swapped);
  EXPECT_EQ(ReadFile(path), other);
  EXPECT_EQ(ReadFile(moved), sick);
  EXPECT_EQ(out_,
            "t/PAC.COM: not disinfected: file replaced since it was tested; neither file was "
            "changed\n" +
                Summary(1, 1, 0, 1));
}

// Long paths wrap within the status window, more lines than it holds scroll it up, and a name
// is shown in code page 437 with a '?' for every control byte and every character it lacks.
TEST_F(ScanScreens, TheStatusWindowWrapsLongPathsScrollsAndShowsNamesSafely) {
  std::vector<std::string> names;
  for (int i = 0; i < 14; ++i) names.push_back(std::string(1, char('A' + i)) + ".COM");
  names.push_back("caf\xC3\xA9-\xE2\x82\xAC.COM");
  names.push_back("\x1B]2;x\a\x1B[2J.COM");
  names.push_back("two\nlines\r100%s.COM");
  names.push_back("LAST.COM");
  Chain(names, "level", infected::CleanCom(100));
  Script script({{kAbout, "Enter"}, {kPrompt, "Enter"}});
  EXPECT_EQ(Scan("t"), 0);
  golden::ExpectCells(CellsOf(script.ShotAt(1)), "scan_status_scrolled");
  EXPECT_EQ(out_, Summary(18, 0, 0, 0));
}

// The walk's every path is listed, whatever order the file system gives them in.
TEST_F(ScanScreens, TheStatusWindowListsEveryPathOfTheWalk) {
  ASSERT_EQ(std::system("cp -a '" KESTRUM_SOURCE_DIR "/samples/demo' demo"), 0);
  dir_.WriteFile("demo/a\xC3\xB1o/X.COM", "\xC3");
  std::vector<std::string> seen;
  // Each look at the keyboard notes the status window's lines (its inside: columns 4-72 of
  // rows 4-19), so that lines scrolled away or covered later are seen too.
  screenscript::Script script({{kAbout, "Enter"},
                               {kQuestion, "Tab"},
                               {kQuestion, "Enter"},
                               {kQuestion, "Tab"},
                               {kQuestion, "Enter"},
                               {kPrompt, "Enter"}},
                              [&seen](const screenscript::Shot& shot) {
                                for (int row = 4; row <= 19; ++row) {
                                  std::string line;
                                  for (int col = 4; col <= 72; ++col)
                                    line += char(shot.cells[size_t(row * 80 + col) * 2]);
                                  line.erase(line.find_last_not_of(' ') + 1);
                                  if (line.rfind("Searching in ", 0) == 0 &&
                                      std::find(seen.begin(), seen.end(), line) == seen.end()) {
                                    seen.push_back(line);
                                  }
                                }
                              });
  EXPECT_EQ(Scan("demo"), 0);
  std::sort(seen.begin(), seen.end());
  std::vector<std::string> expected;
  for (const char* p :
       {"/.hidden/SECRET.COM", "/HELLO.COM", "/JUMP.COM", "/a\xA4o/X.COM", "/dos/BIG.COM",
        "/dos/util/EMPTY.COM", "/games/PAC.COM", "/games/old.dir/ARCADE.COM", "/games/tetris.com",
        "/infected/HELLO.COM", "/infected/greet.com"}) {
    expected.push_back(std::string("Searching in demo") + p);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(out_, Summary(11, 2, 0, 0));
}

// A file that cannot be opened beeps, counts as clean, and is named in the record.
TEST_F(ScanScreens, AFileThatCannotBeOpenedIsNamedInTheRecord) {
  std::vector<std::string> paths = Chain(2, infected::CleanCom(2000));
  std::string outPath = dir_.Path("stdout");
  EXPECT_EXIT(
      {
        Script script({{kAbout, "Enter"}, {kPrompt, "Enter"}});
        // Opens for reading with the flags of a test fail; the walker's opens differ.
        testsupport::FailSystemCall(SYS_openat, 2,
                                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW,
                                    false, EACCES);
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        strcpy(ScanPath, "t");
        InicializarRecursión(ScanPath, MaskList, kMaskCount);
        int16_t status = RunScan(ScanPath);
        // Both files beeped before the closing beep: three error beeps back to back, the last
        // tone of each running on into the first of the next, are seven tones.
        _exit(int(script.ShotAt(1).tones.size()) + status);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(ReadFile(outPath),
            "t/A.COM: error: cannot open: Permission denied\n"
            "t/d/B.COM: error: cannot open: Permission denied\n" +
                Summary(2, 0, 0, 2));
}

// A directory the walk cannot read is named in the record after the scan, with the reason.
TEST_F(ScanScreens, ADirectoryThatCannotBeReadIsNamedInTheRecord) {
  Chain(3, infected::CleanCom(2000));
  std::string outPath = dir_.Path("stdout");
  EXPECT_EXIT(
      {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        // Root reads every directory: the scan runs as nobody.
        chmod(dir_.path().c_str(), 0755);
        chmod("t", 0755);
        chmod("t/d", 0300);
        if (setgid(testsupport::kNobody) != 0 || setuid(testsupport::kNobody) != 0) _exit(99);
        Script script({{kAbout, "Enter"}, {kPrompt, "Enter"}});
        strcpy(ScanPath, "t");
        InicializarRecursión(ScanPath, MaskList, kMaskCount);
        _exit(RunScan(ScanPath));
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile(outPath),
            "t/d/: error: cannot read directory: Permission denied\n"
            "kestrum: 1 files tested, 0 infected, 0 disinfected, 0 could not be tested or "
            "repaired, 1 places not searched\n");
}

std::string reportPath;

// The machine as the program leaves it: the vectors it takes, whether the screen is still the
// program's.
void ReportMachine() {
  char text[160];
  auto v = [](uint8_t n) {
    pc::FarAddress a = host::emu::PeekVector(n);
    return unsigned(a.segment) << 16 | a.offset;
  };
  int n = snprintf(text, sizeof text, "08h %08X 09h %08X 1Bh %08X 23h %08X 24h %08X taken %d\n",
                   v(0x08), v(0x09), v(0x1B), v(0x23), v(0x24), host::emu::DisplayTaken() ? 1 : 0);
  int fd = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (write(fd, text, size_t(n)) != n) _exit(98);
  close(fd);
}

// A read that fails while the entry point is located ends the program with status 1; the
// screen is closed and the vectors are back when it ends, and the record so far, with the
// file's line, comes before the bell.
TEST_F(ScanScreens, AFailedReadOfTheLocatorEndsTheProgramWithTheScreenClosed) {
  Chain(2, infected::CleanCom(2000));
  std::string outPath = dir_.Path("stdout");
  std::string errPath = dir_.Path("stderr");
  reportPath = dir_.Path("report");
  ReportMachine();
  std::string before = ReadFile(reportPath);
  EXPECT_EXIT(
      {
        Script script(std::vector<screenscript::Step>{{kAbout, "Enter"}});
        dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        host::AtTerminate(ReportMachine);
        // Every read of a file fails; the screen script reads nothing.
        testsupport::FailSystemCall(SYS_read, 0, 2, true, EIO);
        strcpy(ScanPath, "t");
        InicializarRecursión(ScanPath, MaskList, kMaskCount);
        RunScan(ScanPath);
        _exit(99);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadFile(errPath),
            "\nm\xC3\xB3"
            "dulo GETCOMep -> READ: Input/output error\n");
  EXPECT_EQ(ReadFile(outPath),
            "t/A.COM: error: cannot locate entry point: GETCOMep -> READ: Input/output error\n" +
                Summary(1, 0, 0, 1) + "\a");
  EXPECT_EQ(ReadFile(reportPath), before);
}

}  // namespace

namespace {

// What the record writes to standard output when it is the given descriptor.
std::string RecordWrittenTo(int fd, int readFd) {
  ScanRecordReset();
  ScanRecordNote("t/a\x1B[2Jb\n\x7F.COM", "error", "cannot open: Permission denied");
  ScanRecordNote("t/caf\xC3\xA9.COM", "not disinfected", "cannot write: No space left on device");
  // A reason that names a file inside a disk image, whose name holds controls.
  ScanRecordNote("t/x.img//A:/PAC.COM", "not disinfected",
                 "the volume's structure is damaged (the chain of \\\x1B]0;X\x07.COM loops)");
  ScanRecordTotals = ScanTotals{5, 1, 0, 2, 0};
  fflush(stdout);
  int saved = dup(1);
  dup2(fd, 1);
  ScanRecordWrite();
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(readFd, buf, sizeof buf)) > 0;) {
    got.append(buf, size_t(n));
    if (got.find("repaired\n") != std::string::npos) break;  // a terminal never ends
  }
  close(readFd);
  return got;
}

// Paths, and reasons that can hold names, are written as kestrum-scan writes them: the host's
// bytes, but on a terminal a control byte shows as '?'.
TEST(ScanRecord, APathIsTheHostsBytesAndOnATerminalNoControlGetsThrough) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(RecordWrittenTo(fds[1], fds[0]),
            "t/a\x1B[2Jb\n\x7F.COM: error: cannot open: Permission denied\n"
            "t/caf\xC3\xA9.COM: not disinfected: cannot write: No space left on device\n"
            "t/x.img//A:/PAC.COM: not disinfected: the volume's structure is damaged (the "
            "chain of \\\x1B]0;X\x07.COM loops)\n"
            "kestrum: 5 files tested, 1 infected, 0 disinfected, 2 could not be tested or "
            "repaired\n");
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  EXPECT_EQ(RecordWrittenTo(slave, master),
            "t/a?[2Jb??.COM: error: cannot open: Permission denied\n"
            "t/caf\xC3\xA9.COM: not disinfected: cannot write: No space left on device\n"
            "t/x.img//A:/PAC.COM: not disinfected: the volume's structure is damaged (the "
            "chain of \\?]0;X?.COM loops)\n"
            "kestrum: 5 files tested, 1 infected, 0 disinfected, 2 could not be tested or "
            "repaired\n");
}

// A record that standard output cannot take is lost, but not silently.
TEST(ScanRecord, ARecordThatCannotBeWrittenSaysSoOnStandardError) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScanRecordReset();
  ScanRecordNote("t/A.COM", "error", "cannot open: Permission denied");
  ScanRecordTotals = ScanTotals{1, 0, 0, 1, 0};
  fflush(stdout);
  fflush(stderr);
  int savedOut = dup(1), savedErr = dup(2);
  dup2(full, 1);
  dup2(fds[1], 2);
  ScanRecordWrite();
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  close(full);
  close(fds[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  close(fds[0]);
  EXPECT_EQ(said, "kestrum: write error: No space left on device\n");
}

}  // namespace

namespace {

// kestrum IMAGE: the image's drive is walked with the same screens, which show the paths as DOS
// does; the record after the screen names the file inside the image.
TEST_F(ScanScreens, ADiskImageIsScannedAsItsDriveWithDosPathsOnTheScreen) {
  std::string clean = infected::CleanCom(3000, 7);
  std::vector<diskimages::Put> puts = {
      {"PAC.COM", infected::Infect(clean), "::/GAMES/PAC.COM", 1262304000}};
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    std::string image = diskimages::MakeImage(dir_, "fat12-1440", puts);
    if (damaged) {
      // The second FAT copy ends PAC.COM's chain (clusters 3 to 9) at cluster 4.
      std::string bytes = ReadFile(image);
      bytes[5120 + 6] = char(0xFF);
      bytes[5120 + 7] = char(bytes[5120 + 7] | 0x0F);
      dir_.WriteFile("fat12-1440.img", bytes);
    }
    const char* outcome = damaged ? "File not desinfected" : kDone;
    Script script(
        {{kAbout, "Enter"}, {kQuestion, "Enter"}, {outcome, "Enter"}, {kPrompt, "Enter"}});
    strcpy(ScanPath, "fat12-1440.img");
    ASSERT_EQ(PrepareScanWalk(ScanPath), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunScan(ScanPath), 0);
    out_ = testing::internal::GetCapturedStdout();
    EndScanWalk();
    EXPECT_TRUE(OnScreen(script.ShotAt(3), "Searching in A:\\GAMES\\PAC.COM"))
        << screenscript::Text(script.ShotAt(3));
    EXPECT_TRUE(OnScreen(script.ShotAt(1), "A:\\GAMES\\PAC.COM."));
    if (damaged) {
      EXPECT_TRUE(OnScreen(script.ShotAt(2), "File not desinfected: the volume's structure is d"))
          << screenscript::Text(script.ShotAt(2));
      EXPECT_EQ(out_,
                "fat12-1440.img//A:/GAMES/PAC.COM: not disinfected: the volume's structure is "
                "damaged (the FAT copies disagree on the chain of \\GAMES\\PAC.COM)\n" +
                    Summary(1, 1, 0, 1));
    } else {
      EXPECT_EQ(out_, Summary(1, 1, 1, 0));
      EXPECT_TRUE(diskimages::Mcopy(dir_, image, "::/GAMES/PAC.COM") == clean);
      EXPECT_EQ(diskimages::Fsck(image, "fat12-1440"), "");
    }
  }
}

}  // namespace
