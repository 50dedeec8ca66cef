// The toolkit tour end to end: its dialogs and widgets in a tmux pane, driven with the
// terminal's keys and with mouse presses in the terminal's SGR form, the pane compared with
// the golden screens, and what the user chose written after the screen is given back.
//
// KESTRUM_UPDATE_GOLDEN=1 writes the golden screens anew from the tour's own dumps.
#include <gtest/gtest.h>
#include <time.h>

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

class ToolkitTour : public testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // The tour's screen as it asked for its key number n, once it has asked for it.
  static std::string Dumped(Tmux& t, int n) {
    std::string dumped;
    for (int waited = 0; waited < 5000 && dumped.empty(); waited += 20) {
      dumped = ReadFile(t.Dir() + "/" + std::to_string(n) + ".txt");
      if (dumped.empty()) SleepMs(20);
    }
    return dumped;
  }

  // Waits until the tour asks for key n, and expects that screen to be the golden one and
  // the pane to show it: for a key not yet sent, so that the tour is still waiting for it.
  static void ExpectScreen(Tmux& t, const char* name, int n) {
    std::string dumped = Dumped(t, n);
    ASSERT_FALSE(dumped.empty()) << "the tour never asked for key " << n << "\n" << t.Text();
    std::string path = golden::GoldenPath(name);
    if (getenv("KESTRUM_UPDATE_GOLDEN") != nullptr) std::ofstream(path) << dumped;
    golden::Cells cells;
    std::string error;
    ASSERT_TRUE(golden::ReadGolden(name, &cells, &error)) << error;
    EXPECT_EQ(dumped, golden::Format(cells)) << "the tour's screen is not its golden " << name;
    e2e::Screen want = e2e::FromCells(cells);
    std::string difference = t.WaitForScreen(want, Colours::k256);
    if (!difference.empty()) ADD_FAILURE() << name << ":\n" << difference;
  }

  // A press and release of the left button on a screen cell (from 0).
  static void Click(Tmux& t, int col, int row) {
    std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
    t.Literal("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");
  }
};

TEST_F(ToolkitTour, EveryWidgetWithKeysAndTheMouse) {
  Tmux t("tmux-256color");
  t.Run("TOOLKIT_TOUR_DUMP=" + t.Dir() + " " + TOOLKIT_TOUR_BIN);
  // The check list: entry 1 marked, then Aceptar.
  ExpectScreen(t, "tour_checklist", 1);
  t.Keys("Down");
  t.Keys("Space");
  t.Keys("Tab");
  ExpectScreen(t, "tour_checklist_buttons", 4);
  t.Keys("Enter");
  // The radio list: entry 3 marked, its neighbours not.
  ASSERT_FALSE(Dumped(t, 5).empty());
  for (const char* key : {"Down", "Down", "Down", "Space", "Tab", "Enter"}) t.Keys(key);
  // The input dialog: a name, upper-cased, then Aceptar.  (The line editor asks for a key only
  // once one has come, so its screens are dumped as the keys are read.)
  ASSERT_TRUE(t.WaitFor(" Nombre ")) << t.Text();
  t.Literal("kestrum");
  t.Keys("Enter");
  ExpectScreen(t, "tour_input_buttons", 19);
  t.Keys("Enter");
  // The date field: two digits, a press on its first cell, a digit there, a press outside.
  ASSERT_TRUE(t.WaitFor("Fecha:")) << t.Text();
  t.Literal("23");
  ASSERT_FALSE(Dumped(t, 21).empty());
  ASSERT_TRUE(t.WaitFor("Fecha: 23/  /")) << t.Text();
  Click(t, 30, 11);
  ASSERT_TRUE(t.WaitFor("Ratón: 30,11")) << t.Text();
  t.Literal("1");
  ASSERT_TRUE(t.WaitFor("Fecha: 13/  /")) << t.Text();
  Click(t, 5, 3);
  // The viewer: a page down, then Alt+S.
  ExpectScreen(t, "tour_viewer", 23);
  t.Keys("q");
  ExpectScreen(t, "tour_viewer_down", 24);
  t.Keys("M-s");
  // The list: twelve items down, Enter, Alt+S.
  ASSERT_FALSE(Dumped(t, 25).empty());
  for (int i = 0; i < 12; ++i) t.Keys("Down");
  ExpectScreen(t, "tour_list", 37);
  t.Keys("Enter");
  t.Keys("M-s");
  ASSERT_TRUE(t.WaitFor("toolkit tour: done")) << t.Text();
  std::string text = t.Text();
  for (const char* line :
       {"check:1 1 0 1", "radio:0 0 0 0 1 0", "input:1 KESTRUM", "field:-1 13/  /", "list:0 12"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
