// The real terminal, end to end: the screen demo run in a tmux pane shows its screens in the
// terminal's colours, reads the terminal's keys, follows resizes, and gives the terminal back
// as it found it however it ends.  A program without a terminal ends at once with status 3.
//
// The golden screens are tests/golden/e2e_demo*.txt; KESTRUM_UPDATE_GOLDEN=1 writes them anew
// from the screens the demo itself dumps (the emulated PC's own cells).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/tmux.h"
#include "tests/golden.h"

namespace {

using e2e::Colours;
using e2e::Tmux;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

class TerminalE2e : public testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts the demo in the pane, its process id written to the scratch directory and its
  // screens dumped there.
  static void StartDemo(Tmux& t, const std::string& args = "") {
    t.Run("sh -c 'echo $$ > " + t.Dir() + "/pid; SCREEN_DEMO_DUMP=" + t.Dir() + " exec " +
          SCREEN_DEMO_BIN + " " + args + "'");
    ASSERT_TRUE(t.WaitFor("Press a key")) << t.Text();
  }

  static pid_t DemoPid(Tmux& t) { return pid_t(atoi(ReadFile(t.Dir() + "/pid").c_str())); }

  // Expects the pane to show the golden screen name (polling a while, as the terminal may
  // still be drawing), and the demo's own dump number dump to be that same screen.
  static void ExpectScreen(Tmux& t, const std::string& name, int dump, Colours colours) {
    std::string dumped;
    for (int waited = 0; waited < 3000 && dumped.empty(); waited += 20) {
      dumped = ReadFile(t.Dir() + "/" + std::to_string(dump) + ".txt");
      if (dumped.empty()) SleepMs(20);
    }
    std::string path = golden::GoldenPath(name.c_str());
    if (getenv("KESTRUM_UPDATE_GOLDEN") != nullptr) std::ofstream(path) << dumped;
    golden::Cells cells;
    std::string error;
    ASSERT_TRUE(golden::ReadGolden(name.c_str(), &cells, &error)) << error;
    EXPECT_EQ(dumped, golden::Format(cells)) << "the demo's screen is not its golden " << name;
    e2e::Screen want = e2e::FromCells(cells);
    std::string difference;
    for (int waited = 0; waited < 3000; waited += 50) {
      difference = e2e::CompareScreens(want, t.Capture(colours), colours == Colours::kMonochrome);
      if (difference.empty()) return;
      SleepMs(50);
    }
    ADD_FAILURE() << name << ":\n" << difference;
  }
};

struct TerminalKind {
  const char* term;
  Colours colours;
  const char* golden;    // the golden screens' prefix
  bool alternateScreen;  // the terminal has one, so the shell's screen comes back
};

void PrintTo(const TerminalKind& kind, std::ostream* os) {
  *os << kind.term;
}

class DemoScreens : public TerminalE2e, public testing::WithParamInterface<TerminalKind> {};

TEST_P(DemoScreens, EqualTheirGoldenFiles) {
  const TerminalKind& kind = GetParam();
  Tmux t(kind.term);
  t.Run("echo the shell was here");
  StartDemo(t);
  ExpectScreen(t, std::string(kind.golden) + "_1", 1, kind.colours);
  t.Keys("F1");
  ASSERT_TRUE(t.WaitFor("Key word 3B00")) << t.Text();
  ExpectScreen(t, std::string(kind.golden) + "_2", 2, kind.colours);
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor("screen demo: done")) << t.Text();
  if (kind.alternateScreen) {
    EXPECT_NE(t.Text().find("the shell was here"), std::string::npos) << t.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, DemoScreens,
    testing::Values(TerminalKind{"screen-16color", Colours::k16, "e2e_demo", true},
                    TerminalKind{"tmux-256color", Colours::k256, "e2e_demo", true},
                    TerminalKind{"vt220", Colours::kMonochrome, "e2e_demo_mono", false}),
    [](const auto& info) {
      std::string name = info.param.term;
      for (char& c : name) c = isalnum(uint8_t(c)) ? c : '_';
      return name;
    });

// However the program ends, the shell's screen is there again and the terminal has the
// settings it had.
struct Ending {
  const char* name;
  const char* args;
  void (*end)(Tmux& t, pid_t pid);
};

void PrintTo(const Ending& ending, std::ostream* os) {
  *os << ending.name;
}

class TerminalGivenBack : public TerminalE2e, public testing::WithParamInterface<Ending> {};

TEST_P(TerminalGivenBack, AsItWas) {
  Tmux t("tmux-256color");
  t.Run("stty -a > " + t.Dir() + "/before; echo the shell was here");
  ASSERT_TRUE(t.WaitFor("the shell was here"));
  StartDemo(t, GetParam().args);
  EXPECT_EQ(t.Text().find("the shell was here"), std::string::npos) << "no alternate screen";
  GetParam().end(t, DemoPid(t));
  ASSERT_TRUE(t.WaitGone("Kestrum screen demo")) << t.Text();
  t.Run("stty -a > " + t.Dir() + "/after; cmp -s " + t.Dir() + "/before " + t.Dir() +
        "/after && echo same settings");
  EXPECT_TRUE(t.WaitFor("same settings")) << ReadFile(t.Dir() + "/before") << "\n"
                                          << ReadFile(t.Dir() + "/after");
  EXPECT_NE(t.Text().find("the shell was here"), std::string::npos) << t.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalGivenBack,
    testing::Values(Ending{"NormalEnd", "", [](Tmux& t, pid_t) { t.Keys("Escape"); }},
                    Ending{"Sigterm", "", [](Tmux&, pid_t pid) { kill(pid, SIGTERM); }},
                    Ending{"Sighup", "", [](Tmux&, pid_t pid) { kill(pid, SIGHUP); }},
                    Ending{"FatalEnd", "crash", [](Tmux& t, pid_t) { t.Keys("x"); }},
                    Ending{"Terminate", "terminate", [](Tmux& t, pid_t) { t.Keys("x"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A terminal too small shows what it needs; resized back, the screen is there again at once;
// a larger one shows it at the top left.
TEST_F(TerminalE2e, ResizeRedraws) {
  Tmux t("tmux-256color");
  StartDemo(t);
  t.Resize(60, 20);
  EXPECT_TRUE(t.WaitFor("Kestrum needs a terminal of 80 x 25; this one is 60 x 20.")) << t.Text();
  t.Resize(80, 25);
  ExpectScreen(t, "e2e_demo_1", 1, Colours::k256);
  t.Resize(100, 30);
  ExpectScreen(t, "e2e_demo_1", 1, Colours::k256);
  e2e::Screen big = t.Capture(Colours::k256);
  for (int r = 0; r < 30; ++r) {
    for (int c = r < 25 ? 80 : 0; c < 100; ++c) {
      EXPECT_EQ(big.text[size_t(r) * 100 + c], " ") << "row " << r << " column " << c;
    }
  }
  t.Keys("Escape");
  EXPECT_TRUE(t.WaitFor("screen demo: done"));
}

// Stopped from outside, the program gives the terminal back; continued, it takes it again.
TEST_F(TerminalE2e, StopAndContinue) {
  Tmux t("tmux-256color");
  t.Run("echo the shell was here");
  StartDemo(t);
  kill(DemoPid(t), SIGTSTP);
  ASSERT_TRUE(t.WaitFor("the shell was here")) << t.Text();
  t.Run("echo back in the shell");
  ASSERT_TRUE(t.WaitFor("back in the shell")) << t.Text();
  t.Run("fg");
  ExpectScreen(t, "e2e_demo_1", 1, Colours::k256);
  t.Keys("Escape");
  EXPECT_TRUE(t.WaitFor("screen demo: done")) << t.Text();
}

// The terminal's keys reach the program as the PC's key words.
TEST_F(TerminalE2e, KeysArriveAsPcKeyWords) {
  Tmux t("tmux-256color");
  StartDemo(t);
  struct {
    const char* keys;
    bool literal;
    const char* shows;
  } const kKeys[] = {
      {"F1", false, "Key word 3B00"},      {"Up", false, "Key word 4800"},
      {"M-a", false, "Key word 1E00"},     {"BTab", false, "Key word 0F00"},
      {"\xc3\xa9", true, "Key word 0082"}, {"DC", false, "Key word 5300"},
      {"F12", false, "Key word 8600"},     {"C-z", false, "Key word 2C1A"},
      {"PPage", false, "Key word 4900"},   {"Enter", false, "Key word 1C0D"},
  };
  for (const auto& k : kKeys) {
    if (k.literal) {
      t.Literal(k.keys);
    } else {
      t.Keys(k.keys);
    }
    EXPECT_TRUE(t.WaitFor(k.shows, 2000)) << k.keys << "\n" << t.Text();
  }
  t.Keys("Escape");
  EXPECT_TRUE(t.WaitFor("screen demo: done")) << t.Text();
}

// Without a terminal the program does not wait for keys that cannot come: when it would
// take the screen it names kestrum-scan on standard error and ends with status 3.
TEST(NoTerminal, EndsWithStatusThreeNamingKestrumScan) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // no controlling terminal
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    execl(SCREEN_DEMO_BIN, SCREEN_DEMO_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string message;
  char buf[256];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) message.append(buf, size_t(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(message, "kestrum: no terminal to show the screen on; kestrum-scan scans unattended\n");
}

}  // namespace
