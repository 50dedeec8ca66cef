// The ready-made dialogs: the keys that end them, what they answer, and the screen they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/appscreen.h"
#include "platform/host/machine/emulator.h"
#include "tests/golden.h"
#include "tests/rig.h"
#include "tests/screen_script.h"
#include "tests/window_fixture.h"
#include "widgets/boxes.h"

namespace {

// Each cell takes two bytes, so an 80 by 25 screen gives 4000. The bytes are copied into a vector
// so that a picture taken before a box opens can be compared with the one after it closes.
std::vector<uint8_t> Screen() {
  host::emu::Display d = host::emu::PeekDisplay();
  return std::vector<uint8_t>(d.cells, d.cells + d.rows * d.columns * 2);
}

using screenscript::Script;

// The shot must hold no more cells than golden::Cells, since the copy has no bound of its own;
// after a shorter one the rest stays zero.
golden::Cells CellsOf(const screenscript::Shot& shot) {
  golden::Cells cells = {};
  std::copy(shot.cells.begin(), shot.cells.end(), cells.begin());
  return cells;
}

// The boxes over the desktop, as they wait for their key.
class Boxes : public WindowTest {
 protected:
  // Every test here starts with the application screen open and must end with it open, because
  // TearDown closes it.
  void SetUp() override { OpenAppScreen(" Kestrum boxes "); }
  void TearDown() override { CloseAppScreen(); }
};

TEST_F(Boxes, ConfirmDialogShowsItsQuestionButtonsAndShadowAndPutsTheScreenBack) {
  const std::string desktop = Snapshot();
  // The script is set up before the call because the dialog returns only once its keys have come.
  // Shot n shows the screen before key n takes effect, so shot 0 precedes Tab.
  Script script(
      {{"Desinfect file?", "Tab"}, {"Desinfect file?", "Alt+A"}, {"Desinfect file?", "Enter"}});
  EXPECT_EQ(ConfirmDialog(20, 15, "Desinfect file? ", "Virus Found!"), 1);
  // Accept focused; after Tab, Cancel focused; after Alt+A, Accept again.
  golden::ExpectCells(CellsOf(script.ShotAt(0)), "confirm_dialog");
  golden::ExpectCells(CellsOf(script.ShotAt(1)), "confirm_dialog_cancel_focused");
  // The whole screen must match shot 0, so moving the focus away and back may leave no trace.
  EXPECT_EQ(script.ShotAt(2).cells, script.ShotAt(0).cells);
  EXPECT_TRUE(ScreenIs(desktop));
}

TEST_F(Boxes, EachBoxAsItWaits) {
  const char* const lines[] = {"The printer does not answer.", "Check that it is on line."};
  struct Case {
    const char* golden;
    const char* waitFor;
    // A plain function pointer lets boxes with different parameters share one table. Lambdas
    // without captures convert to it, which is why the lines come in as an argument.
    void (*open)(const char* const* lines);
  };
  const Case cases[] = {
      {"key_prompt_box", "Press any key",
       [](const char* const*) { KeyPromptBox(" Press any key to continue... "); }},
      {"error_box", "Pulse", [](const char* const*) { ErrorBox("No se pudo imprimir."); }},
      {"int24_box", "Aceptar", [](const char* const*) { Int24Box(); }},
      {"alert_box", "Aceptar", [](const char* const* l) { AlertBox(18, 6, l, 2); }},
      {"info_box", "Aceptar", [](const char* const* l) { InfoBox(18, 6, l, 2); }},
  };
  // Taken once for all boxes: anything one of them leaves behind fails its own check.
  const std::string desktop = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Script script(std::vector<screenscript::Step>{{c.waitFor, "Enter"}});
    c.open(lines);
    golden::ExpectCells(CellsOf(script.ShotAt(0)), c.golden);
    EXPECT_TRUE(ScreenIs(desktop));
  }
}

// The fatal box closes the application screen behind it and leaves itself unclosed.
TEST_F(Boxes, FatalErrorBoxSoundsItsToneAndClosesTheScreen) {
  Script script(std::vector<screenscript::Step>{{"Pulse", "x"}});
  FatalErrorBox("Memoria insuficiente.");
  golden::ExpectCells(CellsOf(script.ShotAt(0)), "fatal_error_box");
  // Stops the test when there is no tone, as the next line reads the first one.
  ASSERT_EQ(script.ShotAt(0).tones.size(), 1u);
  // The PC timer's clock divided by 2048 Hz, in whole numbers: 582.
  EXPECT_EQ(script.ShotAt(0).tones[0].divisor, 1193181u / 2048);
  EXPECT_EQ(AppScreenOpen, 0);
  EXPECT_FALSE(host::emu::DisplayTaken());
  OpenAppScreen(" Kestrum boxes ");  // for TearDown
}

TEST_F(Boxes, StatusTextIsWrittenOnTheBottomRowOnLightGrey) {
  // Kept to show that the status line's own colours leave the application's colour alone.
  int16_t colour = ApplicationScreen.colour;
  // Column -1 centres the text: (80 - 8) / 2 = 36, so it fills columns 36 to 43. Colour 1 on light
  // grey (7) makes attribute 0x71.
  StatusText(-1, "Scanning", 1);
  EXPECT_EQ(Text(36, 24, 8), "Scanning");
  for (int col = 36; col < 44; ++col) EXPECT_EQ(Attr(col, 24), 0x71) << col;
  EXPECT_EQ(ApplicationScreen.colour, colour);
  StatusText(3, "left", 4);
  EXPECT_EQ(Text(3, 24, 4), "left");
  EXPECT_EQ(Attr(3, 24), 0x74);
  // Clearing writes blanks in the application's colour, not in the light grey of the status text.
  StatusClear();
  for (int col = 0; col < 79; ++col) {
    EXPECT_EQ(Char(col, 24), ' ') << col;
    EXPECT_EQ(Attr(col, 24), colour) << col;
  }
}

TEST(ConfirmDialog, AnswersByTheFocusedButtonWhenEnterIsPressed) {
  struct Case {
    std::vector<const char*> keys;
    int16_t answer;
  };
  // Tab and the Alt keys only move the focus; Enter gives the answer. Tab, Tab, Enter goes from
  // Accept to Cancel and back, hence 1. In the last case Tab reaches Cancel and the nine keys
  // after it change nothing, hence 0.
  const Case cases[] = {
      {{"Enter"}, 1},
      {{"Tab", "Enter"}, 0},
      {{"Tab", "Tab", "Enter"}, 1},
      {{"Alt+C", "Enter"}, 0},
      {{"Alt+C", "Alt+A", "Enter"}, 1},
      {{"Alt+A", "Alt+A", "Enter"}, 1},
      {{".", "Enter"}, 0},  // the full stop's 46 is Alt+C's scan code
      {{"Ctrl+6", "Tab", "Enter"}, 0},
      {{"Tab", "Ctrl+6", "Enter"}, 1},  // and the character 30 is Alt+A's
      {{"Esc", "Esc", "Enter"}, 1},
      {{"Tab", "Esc", "a", "c", "C", "1", "Up", "F1", "Alt+X", "Space", "Enter"}, 0},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* k : c.keys) trace += std::string(k) + " ";
    SCOPED_TRACE(trace);
    // A new machine for each case, so no key or screen content carries over.
    rig::Pc pc;
    for (const char* k : c.keys) pc.Type(k);
    const std::vector<uint8_t> before = Screen();
    EXPECT_EQ(ConfirmDialog(20, 15, "Desinfect file? ", "Virus Found!"), c.answer);
    EXPECT_EQ(pc.KeysBuffered() + pc.KeysInTransit(), 0u);  // it ended on the last key
    EXPECT_EQ(Screen(), before);
  }
}

TEST(KeyPromptBox, EndsOnAnyKey) {
  for (const char* key : {"x", "Esc", "Up", "Alt+C", "F10", "Enter"}) {
    SCOPED_TRACE(key);
    rig::Pc pc;
    pc.Type(key);
    // A second key that must stay unread: the box may take one key and no more.
    pc.Type("z", 100);
    const std::vector<uint8_t> before = Screen();
    KeyPromptBox(" Press any key to continue... ");
    // Adding both counts makes the result independent of whether the z has already reached the
    // buffer.
    EXPECT_EQ(pc.KeysBuffered() + pc.KeysInTransit(), 1u);
    EXPECT_EQ(Screen(), before);
  }
}

TEST(AlertAndInfoBoxes, OnlyEnterEndsThem) {
  const char* const lines[] = {"one", "two"};
  for (auto box : {AlertBox, InfoBox}) {
    rig::Pc pc;
    // Five keys the box must swallow without closing. With Enter it takes six of the seven typed,
    // and the z is left.
    for (const char* key : {"Esc", "Space", "a", "Up", "Alt+A"}) pc.Type(key);
    pc.Type("Enter", 100);
    pc.Type("z", 100);
    const std::vector<uint8_t> before = Screen();
    box(10, 5, lines, 2);
    EXPECT_EQ(pc.KeysBuffered() + pc.KeysInTransit(), 1u);
    EXPECT_EQ(Screen(), before);
  }
}

}  // namespace
