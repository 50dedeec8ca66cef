// kestrum itself in a real terminal: its screens in a tmux pane equal the golden screens of the
// scan screens' own tests, in a 16-colour, an 8-colour and a monochrome terminal; the files it
// leaves, the record it writes once the terminal is the shell's again, and its exit status.
#ifdef KESTRUM_BIN

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/tmux.h"
#include "tests/golden.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

namespace {

using e2e::Colours;
using e2e::SleepMs;
using e2e::Tmux;
using testsupport::ReadFile;

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  chmod(path.c_str(), mode);
}

// The pane's text with its rows joined, so that a line the terminal wrapped is whole again.
std::string Joined(Tmux& t) {
  std::string text = t.Text();
  std::string joined;
  for (char c : text) {
    if (c != '\n') joined += c;
  }
  return joined;
}

// A golden screen of tests/golden as the harness's screen.
e2e::Screen GoldenScreen(const char* name) {
  golden::Cells cells = {};
  std::string error;
  if (!golden::Parse(ReadFile(golden::GoldenPath(name)), &cells, &error)) {
    ADD_FAILURE() << name << ": " << error;
  }
  return e2e::FromCells(cells);
}

// The pane shows the golden screen (polling a while: the terminal may still be drawing).
void ExpectPane(Tmux& t, const char* name, Colours colours) {
  e2e::Screen want = GoldenScreen(name);
  std::string difference = t.WaitForScreen(want, colours);
  if (!difference.empty()) ADD_FAILURE() << name << ":\n" << difference;
}

// The names of dir in the order the system lists them, which is the order the walk yields them.
std::vector<std::string> ListingOrder(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Writes bytes into dir under the first of the names NAME0.EXT, NAME1.EXT ... that the system
// lists after the file named first (a directory's order is its file system's own); answers the
// name.
std::string WriteListedAfter(const std::string& dir, const std::string& first,
                             const std::string& stem, const std::string& extension,
                             const std::string& bytes) {
  for (int i = 0; i < 40; ++i) {
    std::string name = stem + std::to_string(i) + "." + extension;
    WriteFile(dir + "/" + name, bytes, 0644);
    std::vector<std::string> order = ListingOrder(dir);
    auto at = std::find(order.begin(), order.end(), name);
    if (std::find(order.begin(), at, first) != at) return name;
    unlink((dir + "/" + name).c_str());
  }
  ADD_FAILURE() << "no name is listed after " << first;
  return "";
}

class KestrumE2e : public testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }
  // Runs kestrum on PATH in the pane's scratch directory (so that paths on the screen are as in
  // the golden screens), its exit status written afterwards.
  static void StartKestrum(Tmux& t, const std::string& path) {
    t.Run("cd " + t.Dir() + " && " + KESTRUM_BIN + " " + path + " >/dev/null 2>&1; echo status $?");
  }
  static void StartKestrumShowingRecord(Tmux& t, const std::string& path) {
    t.Run("cd " + t.Dir() + " && " + KESTRUM_BIN + " " + path + "; echo status $?");
  }
};

TEST_F(KestrumE2e, AcceptDisinfectsInASixteenColourTerminal) {
  Tmux t("screen-16color");
  std::string clean = infected::CleanCom(3000, 7);
  mkdir((t.Dir() + "/t").c_str(), 0755);
  std::string path = t.Dir() + "/t/PAC.COM";
  WriteFile(path, infected::Infect(clean), 0640);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  t.Run("stty -a > " + t.Dir() + "/before");
  StartKestrumShowingRecord(t, "t");
  ASSERT_TRUE(t.WaitFor("About Kestrum")) << t.Text();
  ExpectPane(t, "scan_about", Colours::k16);
  t.Keys("Space");
  ASSERT_TRUE(t.WaitFor("Desinfect file?")) << t.Text();
  ExpectPane(t, "scan_infection_question", Colours::k16);
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("File desinfected!")) << t.Text();
  ExpectPane(t, "scan_disinfected", Colours::k16);
  t.Keys("Escape");
  t.Keys("x");
  SleepMs(300);
  ExpectPane(t, "scan_disinfected", Colours::k16);  // only Enter goes on
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Press any key to continue...")) << t.Text();
  t.Keys("q");
  ASSERT_TRUE(t.WaitFor("status 0")) << t.Text();
  EXPECT_NE(Joined(t).find("kestrum: 1 files tested, 1 infected, 1 disinfected, 0 could not be "
                           "tested or repaired"),
            std::string::npos)
      << t.Text();
  // The terminal has its settings back.
  t.Run("stty -a > " + t.Dir() + "/after; cmp -s " + t.Dir() + "/before " + t.Dir() +
        "/after && echo same settings");
  EXPECT_TRUE(t.WaitFor("same settings")) << t.Text();
  EXPECT_EQ(ReadFile(path), clean);
  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

// kestrum --backup DIR saves the original before the repair, with the same screens, and
// kestrum-scan --restore puts it back; a backup that cannot be made leaves the file alone.
TEST_F(KestrumE2e, BackupKeepsTheOriginalBehindTheSameScreens) {
  Tmux t("screen-16color");
  std::string clean = infected::CleanCom(3000, 7);
  std::string sick = infected::Infect(clean);
  mkdir((t.Dir() + "/t").c_str(), 0755);
  std::string path = t.Dir() + "/t/PAC.COM";
  WriteFile(path, sick, 0640);
  t.Run("cd " + t.Dir() + " && " + KESTRUM_BIN +
        " --backup saved t >/dev/null 2>&1; echo status $?");
  ASSERT_TRUE(t.WaitFor("About Kestrum")) << t.Text();
  t.Keys("Space");
  ASSERT_TRUE(t.WaitFor("Desinfect file?")) << t.Text();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("File desinfected!")) << t.Text();
  ExpectPane(t, "scan_disinfected", Colours::k16);
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Press any key to continue...")) << t.Text();
  t.Keys("q");
  ASSERT_TRUE(t.WaitFor("status 0")) << t.Text();
  EXPECT_EQ(ReadFile(path), clean);
  EXPECT_EQ(ReadFile(t.Dir() + "/saved/files" + path), sick);
  testsupport::RunResult r = testsupport::Run({KESTRUM_SCAN_BIN, "--restore", t.Dir() + "/saved"});
  EXPECT_EQ(r.out, path + ": restored\n");
  EXPECT_EQ(ReadFile(path), sick);

  WriteFile(t.Dir() + "/plain", "a file", 0644);
  t.Run("clear; " + std::string(KESTRUM_BIN) + " --backup=plain/saved t; echo status $?");
  ASSERT_TRUE(t.WaitFor("About Kestrum")) << t.Text();
  t.Keys("Space");
  ASSERT_TRUE(t.WaitFor("Desinfect file?")) << t.Text();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("File not desinfected: backup failed: Not a direct")) << t.Text();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Press any key to continue...")) << t.Text();
  t.Keys("q");
  ASSERT_TRUE(t.WaitFor("status 0")) << t.Text();
  EXPECT_NE(Joined(t).find("t/PAC.COM: not disinfected: backup failed: Not a directory"),
            std::string::npos)
      << t.Text();
  EXPECT_EQ(ReadFile(path), sick);
}

TEST_F(KestrumE2e, CancelLeavesTheFileInAnEightColourTerminal) {
  Tmux t("xterm");  // eight colours, bright ones as bold
  std::string sick = infected::Infect(infected::CleanCom(3000, 7));
  mkdir((t.Dir() + "/t").c_str(), 0755);
  std::string path = t.Dir() + "/t/PAC.COM";
  WriteFile(path, sick, 0640);
  StartKestrum(t, "t");
  ASSERT_TRUE(t.WaitFor("About Kestrum")) << t.Text();
  ExpectPane(t, "scan_about", Colours::k8);
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Desinfect file?")) << t.Text();
  ExpectPane(t, "scan_infection_question", Colours::k8);
  t.Keys("Tab");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Press any key to continue...")) << t.Text();
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor("status 0")) << t.Text();
  EXPECT_EQ(ReadFile(path), sick);
}

TEST_F(KestrumE2e, AnEmptyWalkInAMonochromeTerminal) {
  Tmux t("vt220");
  StartKestrumShowingRecord(t, "nowhere");
  ASSERT_TRUE(t.WaitFor("About Kestrum")) << t.Text();
  ExpectPane(t, "scan_about_mono", Colours::kMonochrome);
  t.Keys("Up");
  ASSERT_TRUE(t.WaitFor("Press any key to continue...")) << t.Text();
  ExpectPane(t, "scan_empty_prompt_mono", Colours::kMonochrome);
  t.Keys("F1");
  ASSERT_TRUE(t.WaitFor("status 0")) << t.Text();
  // The screens were the design's empty walk; the record says that the place was not there.
  EXPECT_NE(Joined(t).find("nowhere/: error: no such directory"
                           "kestrum: 0 files tested, 0 infected, 0 disinfected, 0 could not be "
                           "tested or repaired, 1 places not searchedstatus 0"),
            std::string::npos)
      << t.Text();
}

// A file that ends the program through the locator (an object module cut short, after a repair
// that failed): the screen closes, the record so far is written with that file's line, then the
// locator's message, and the exit status is 1.
TEST_F(KestrumE2e, TheLocatorsEndWritesTheRecordSoFarBeforeItsMessage) {
  Tmux t("screen-16color");
  std::string dir = t.Dir() + "/t";
  mkdir(dir.c_str(), 0755);
  // Infected behind an EXE header whose entry is the virus body: the repair refuses it.
  std::string exe = infected::CleanExe(3000, 5);
  exe[0x14] = char((3000 - 32) & 0xFF);
  exe[0x15] = char((3000 - 32) >> 8);
  std::string sick = exe + infected::VirusBody(exe.substr(0, 3));
  WriteFile(dir + "/PAC.COM", sick, 0644);
  // One record of 1397 bytes and no end-of-module record: the next header is not there.
  std::string object = std::string("\x80\x75\x05", 3) + std::string(1397, '\0');
  std::string objectName = WriteListedAfter(dir, "PAC.COM", "B", "OBJ", object);
  StartKestrumShowingRecord(t, "'t/*.*'");
  ASSERT_TRUE(t.WaitFor("About Kestrum")) << t.Text();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Desinfect file?")) << t.Text();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("File not desinfected")) << t.Text();
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("status 1")) << t.Text();
  std::string text = Joined(t);
  std::string record =
      "t/PAC.COM: not disinfected: the entry point is in the EXE header"
      "t/" +
      objectName +
      ": error: cannot locate entry point: GetOBJep -> READFIELD: unexpected end of file"
      "kestrum: 2 files tested, 1 infected, 0 disinfected, 2 could not be tested or repaired"
      "m\xC3\xB3"
      "dulo GetOBJep -> READFIELD: unexpected end of filestatus 1";
  EXPECT_NE(text.find(record), std::string::npos) << t.Text();
  EXPECT_EQ(t.Show("#{alternate_on}"), "0");
  EXPECT_EQ(ReadFile(dir + "/PAC.COM"), sick);
}

// --help and --version print their text and end, as kestrum-scan's do: no screen is taken and
// no directory named like the option is scanned.
TEST_F(KestrumE2e, HelpAndVersionPrintTheirTextWithoutTheScreen) {
  Tmux t("screen-16color");
  std::string sent = t.Dir() + "/sent";
  t.RecordOutput(sent);
  struct Option {
    const char* option;
    const char* starts;
  };
  for (const Option& o : {Option{"--help", "Usage: kestrum [--backup DIR] PATH\n"},
                          Option{"--version", "kestrum (Kestrum) "}}) {
    SCOPED_TRACE(o.option);
    std::string out = t.Dir() + "/out";
    t.Run(std::string("cd ") + t.Dir() + " && " + KESTRUM_BIN + " " + o.option + " > out; echo " +
          o.option + " status $?");
    ASSERT_TRUE(t.WaitFor(std::string(o.option) + " status 0")) << t.Text();
    EXPECT_EQ(ReadFile(out).rfind(o.starts, 0), 0u) << ReadFile(out);
  }
  EXPECT_NE(ReadFile(t.Dir() + "/out")
                .find("Copyright (C) 2026 The Kestrum Developers.\n"
                      "License MIT: "),
            std::string::npos);
  // Nothing went to the terminal but the shell's own lines: no alternate screen, no clearing.
  std::string bytes = ReadFile(sent);
  EXPECT_EQ(bytes.find("\x1b[?1049h"), std::string::npos);
  EXPECT_EQ(bytes.find("About Kestrum"), std::string::npos);
}

}  // namespace

#endif
