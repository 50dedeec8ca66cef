// kestrum-scan's progress line in a real terminal: on standard error when that is the terminal,
// redrawn in place at most ten times a second within the terminal's width, gone before the
// result lines and the summary; never with --no-progress or when standard error is a file.
#ifdef KESTRUM_SCAN_BIN

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/tmux.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

namespace {

using e2e::Tmux;
using testsupport::ReadFile;

class ScanProgressE2e : public testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }
};

// What the pane's programs sent, once it holds text (the copy may lag behind the pane).
std::string Sent(const std::string& path, const std::string& text) {
  std::string sent;
  for (int waited = 0; waited < 5000; waited += 20) {
    sent = ReadFile(path);
    if (sent.find(text) != std::string::npos) break;
    e2e::SleepMs(20);
  }
  return sent;
}

// The pieces of what the program sent that a carriage return begins and that are progress
// lines ("12 files tested, ...", where the summary begins "kestrum-scan: ").
std::vector<std::string> ProgressLines(const std::string& sent) {
  std::vector<std::string> lines;
  for (size_t at = sent.find('\r'); at != std::string::npos; at = sent.find('\r', at + 1)) {
    size_t end = sent.find_first_of("\r\n", at + 1);
    std::string piece = sent.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    if (!piece.empty() && piece[0] >= '0' && piece[0] <= '9' &&
        piece.find(" files tested, ") != std::string::npos) {
      lines.push_back(piece);
    }
  }
  return lines;
}

TEST_F(ScanProgressE2e, ShownOnlyOnATerminalAtMostTenTimesASecondAndClearedBeforeTheSummary) {
  Tmux t("xterm", 70, 25);
  const std::string dir = t.Dir();
  // Twenty directories, one infected file each, whose names come one every 50 ms: a scan of
  // about a second, long enough for several lines.
  const std::string sick = infected::Infect(infected::CleanCom(2000));
  for (int i = 0; i < 20; ++i) {
    std::string sub = dir + "/tree/directory-with-a-long-name-" + std::to_string(i);
    mkdir((dir + "/tree").c_str(), 0755);
    mkdir(sub.c_str(), 0755);
    std::ofstream(sub + "/A.COM", std::ios::binary) << sick;
  }
  const std::string names =
      "(for d in tree/*; do echo \"$d\"; sleep 0.05; done) | " + std::string(KESTRUM_SCAN_BIN);
  t.Run("cd " + dir);
  t.RecordOutput(dir + "/sent");
  t.Run("clear; " + names + " --files-from -; echo status $?");
  ASSERT_TRUE(t.WaitFor("status 1", 10000)) << t.Text();

  std::string sent = Sent(dir + "/sent", "status 1");
  std::vector<std::string> lines = ProgressLines(sent);
  ASSERT_GE(lines.size(), 2u) << sent;
  // At most ten lines a second (and one at the start), none wider than the terminal leaves
  // room for, each with the counts, the rate and where the walk is.
  const std::string pane = t.Text();
  size_t at = pane.find("kestrum-scan: 20 files tested, 20 infected, 0 disinfected, 0 errors, ");
  ASSERT_NE(at, std::string::npos) << pane;
  double seconds = atof(pane.c_str() + pane.find("errors, ", at) + 8);
  EXPECT_LE(static_cast<double>(lines.size()), 2 + seconds * 10) << seconds << " s";
  for (const std::string& line : lines) {
    size_t columns = 0;
    for (char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(columns, 69u) << line;
  }
  EXPECT_NE(lines.back().find(" found, 0 errors, "), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find(" files/s, in ..."), std::string::npos) << lines.back();
  // The directory's path cut from its start to what the width leaves.
  EXPECT_NE(lines.back().find("-long-name-"), std::string::npos) << lines.back();
  // On the terminal at the end: every result line whole on its row, the summary, no progress.
  EXPECT_EQ(pane.find("files/s"), std::string::npos) << pane;
  int found = 0;
  for (size_t row = 0; row < pane.size();) {
    size_t end = pane.find('\n', row);
    std::string text = pane.substr(row, end - row);
    if (text.find("FOUND") != std::string::npos) {
      EXPECT_EQ(text.rfind("tree/directory-with-a-long-name-", 0), 0u) << text;
      ++found;
    }
    row = end == std::string::npos ? pane.size() : end + 1;
  }
  EXPECT_GE(found, 1) << pane;

  // Not with --no-progress, nor when standard error is not the terminal.
  const size_t before = sent.size();
  t.Run("clear; " + names + " --no-progress --files-from - >/dev/null; echo second $?");
  ASSERT_TRUE(t.WaitFor("second 1", 10000)) << t.Text();
  t.Run("clear; " + names + " --files-from - >/dev/null 2>err; echo third $?");
  ASSERT_TRUE(t.WaitFor("third 1", 10000)) << t.Text();
  std::vector<std::string> later = ProgressLines(Sent(dir + "/sent", "third 1").substr(before));
  EXPECT_EQ(later.size(), 0u) << later.front();
  std::string err = ReadFile(dir + "/err");
  EXPECT_EQ(err.rfind("kestrum-scan: 20 files tested, 20 infected, ", 0), 0u) << err;
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

}  // namespace

#endif
