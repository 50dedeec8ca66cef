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

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/e2e/tmux.h"
#include "tests/golden.h"
#include "tests/support.h"

namespace {

using e2e::Colours;
using e2e::SleepMs;
using e2e::Tmux;
using testsupport::ReadFile;

// A command that prints text, typed so that the command line itself does not show the text
// (a wait for the text then waits for the command).
std::string Echo(const std::string& text) {
  return "echo '" + text.substr(0, 1) + "''" + text.substr(1) + "'";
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
    std::string difference = t.WaitForScreen(want, colours);
    if (!difference.empty()) ADD_FAILURE() << name << ":\n" << difference;
  }
};

struct TerminalKind {
  const char* term;
  Colours colours;
  const char* golden;    // the golden screens' prefix
  bool alternateScreen;  // the terminal has one, so the shell's screen comes back
  const char* environment = "";
};

void PrintTo(const TerminalKind& kind, std::ostream* os) {
  *os << kind.term;
}

class DemoScreens : public TerminalE2e, public testing::WithParamInterface<TerminalKind> {};

TEST_P(DemoScreens, EqualTheirGoldenFiles) {
  const TerminalKind& kind = GetParam();
  if (system(("infocmp " + std::string(kind.term) + " >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "terminfo has no " << kind.term << " (tools/install-deps.sh installs it)";
  }
  Tmux t(kind.term, 80, 25, "C.UTF-8", kind.environment);
  t.Run(Echo("the shell was here"));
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
    testing::Values(TerminalKind{"screen", Colours::k8, "e2e_demo", true},
                    TerminalKind{"screen-16color", Colours::k16, "e2e_demo", true},
                    TerminalKind{"tmux-256color", Colours::kTrueColour, "e2e_demo", true,
                                 "COLORTERM=truecolor"},
                    TerminalKind{"tmux-256color", Colours::k256, "e2e_demo", true},
                    TerminalKind{"vt220", Colours::kMonochrome, "e2e_demo_mono", false}),
    [](const auto& kind) {
      std::string name = kind.param.term;
      if (kind.param.colours == Colours::kTrueColour) name += "_truecolour";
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
  // dash, which leaves the terminal as the program left it.
  Tmux t("tmux-256color", 80, 25, "C.UTF-8", "", "dash");
  t.Run("stty -a > " + t.Dir() + "/before; " + Echo("the shell was here"));
  ASSERT_TRUE(t.WaitFor("the shell was here"));
  StartDemo(t, GetParam().args);
  EXPECT_EQ(t.Text().find("the shell was here"), std::string::npos) << "no alternate screen";
  GetParam().end(t, DemoPid(t));
  ASSERT_TRUE(t.WaitGone("Kestrum screen demo")) << t.Text();
  t.Run("stty -a > " + t.Dir() + "/after; cmp -s " + t.Dir() + "/before " + t.Dir() + "/after && " +
        Echo("same settings"));
  EXPECT_TRUE(t.WaitFor("same settings")) << ReadFile(t.Dir() + "/before") << "\n"
                                          << ReadFile(t.Dir() + "/after");
  EXPECT_NE(t.Text().find("the shell was here"), std::string::npos) << t.Text();
  EXPECT_EQ(t.Show("#{alternate_on} #{cursor_flag} #{insert_flag} #{keypad_cursor_flag} "
                   "#{mouse_any_flag}"),
            "0 1 0 0 0")
      << "the alternate screen left, the cursor shown, the terminal's modes as they were, "
         "no mouse reports asked for";
  // Text written now has the terminal's plain attributes.
  t.Run(Echo("plain text"));
  ASSERT_TRUE(t.WaitFor("plain text"));
  e2e::Screen s = t.Capture(Colours::k256);
  for (int r = 0; r < s.rows; ++r) {
    size_t at = s.Row(r).find("plain text");
    if (at == std::string::npos || s.Row(r).find("echo") != std::string::npos) continue;
    EXPECT_EQ(s.attribute[size_t(r) * size_t(s.columns) + at], 0x07) << s.Row(r);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalGivenBack,
    testing::Values(Ending{"NormalEnd", "", [](Tmux& tmux, pid_t) { tmux.Keys("Escape"); }},
                    Ending{"Sigterm", "", [](Tmux&, pid_t pid) { kill(pid, SIGTERM); }},
                    Ending{"Sighup", "", [](Tmux&, pid_t pid) { kill(pid, SIGHUP); }},
                    Ending{"Sigquit", "", [](Tmux&, pid_t pid) { kill(pid, SIGQUIT); }},
                    Ending{"Sigusr1", "", [](Tmux&, pid_t pid) { kill(pid, SIGUSR1); }},
                    Ending{"Sigalrm", "", [](Tmux&, pid_t pid) { kill(pid, SIGALRM); }},
                    Ending{"Sigrtmax", "", [](Tmux&, pid_t pid) { kill(pid, SIGRTMAX); }},
                    Ending{"FatalEnd", "crash", [](Tmux& tmux, pid_t) { tmux.Keys("x"); }},
                    Ending{"Terminate", "terminate", [](Tmux& tmux, pid_t) { tmux.Keys("x"); }}),
    [](const auto& ending) { return std::string(ending.param.name); });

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
      EXPECT_EQ(big.text[size_t(r) * 100 + size_t(c)], " ") << "row " << r << " column " << c;
    }
  }
  t.Keys("Escape");
  EXPECT_TRUE(t.WaitFor("screen demo: done"));
}

// Outside a UTF-8 locale the frames are drawn with the terminal's line-drawing set, switched
// on as its terminfo entry says (enacs, then smacs and rmacs around the line drawing), and
// every byte sent is ASCII.
TEST_F(TerminalE2e, WithoutUtf8LinesComeFromTheLineDrawingSet) {
  Tmux t("tmux-256color", 80, 25, "C");
  std::string sent = t.Dir() + "/sent";
  t.RecordOutput(sent);
  StartDemo(t);
  std::string text = t.Text();
  // The pane keeps the line-drawing set's letters: l q k is a frame's top.
  EXPECT_NE(text.find("lqqqqqqqqqqqq Double frame qqqqqqqqqqqqk"), std::string::npos) << text;
  EXPECT_NE(text.find("Espanol: ?Desinfectar?"), std::string::npos) << text;
  t.Keys("Escape");
  ASSERT_TRUE(t.WaitFor("screen demo: done"));
  std::string bytes = ReadFile(sent);
  size_t enable = bytes.find("\x1b)0"), on = bytes.find('\x0e');
  ASSERT_NE(on, std::string::npos);
  EXPECT_LT(enable, on) << "the line-drawing set is enabled before it is used";
  for (char c : bytes) ASSERT_LT(uint8_t(c), 0x80);
}

// Stopped from outside, the program gives the terminal back; continued, it takes it again.
TEST_F(TerminalE2e, StopAndContinue) {
  Tmux t("tmux-256color");
  t.Run(Echo("the shell was here"));
  StartDemo(t);
  kill(DemoPid(t), SIGTSTP);
  ASSERT_TRUE(t.WaitFor("the shell was here")) << t.Text();
  t.Run(Echo("back in the shell"));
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

// A terminal that terminfo does not know is no terminal either; its name is shown with its
// control bytes as '?'.
TEST_F(TerminalE2e, UnknownTerminalTypeEndsWithStatusThree) {
  Tmux t("no\x1bsuch");
  t.Run(std::string(SCREEN_DEMO_BIN) +
        " 2>&1 | tr -d '\\n'; s=${PIPESTATUS[0]}; echo; echo \" stat\"\"us=$s\"");
  // The status comes on a line of its own, so the pane cannot wrap it; the command line as
  // typed does not hold it.
  ASSERT_TRUE(t.WaitFor("status=")) << t.Text();
  std::string text = t.Text();
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  EXPECT_NE(text.find("kestrum: terminfo does not know the terminal \"no?such\"; kestrum-scan "
                      "scans unattended status=3"),
            std::string::npos)
      << text;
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
