// The input line: picture classes, fixed positions, right-to-left entry, insert and overwrite,
// the keys that move and delete, auto-exit, replace, squeeze and trim, sideways scrolling with
// its markers, the hooks, mouse presses, and the input dialog.
#include "widgets/inputline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/mouse.h"
#include "platform/mouse.h"
#include "tests/widget_fixture.h"

namespace {

class InputLine : public WidgetTest {
 protected:
  InputLine() {
    WindowInit(10, 5, 60, 9, 1, 1, &win_);
    win_.colour = 0x70;
    WindowShow(&win_);
    InputState = {};
  }
  ~InputLine() override {
    WindowClose(&win_);
    SetEditValidator(nullptr);
    SetEditNotifier(nullptr);
    SetIdleHook(nullptr);
  }
  // Edits value in a field at inside (2, 1): screen column 13, row 7.
  int16_t Edit(std::string* value, const char* templ, const char* picture, uint16_t flags,
               int16_t width = -1) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%s", value->c_str());
    win_.cursorCol = 2;
    win_.cursorRow = 1;
    int16_t result = LineEdit(buffer, templ, picture, 0x1E, flags,
                              width < 0 ? int16_t(strlen(picture)) : width, &win_);
    *value = buffer;
    return result;
  }
  // What the screen shows from column col of the field's row.
  static std::string Shown(int col, int count) {
    golden::Cells c = Now();
    std::string s;
    for (int i = 0; i < count; ++i) s += char(c[size_t(7 * 80 + col + i) * 2]);
    return s;
  }
  static uint8_t AttrAt(int col) { return Now()[size_t(7 * 80 + col) * 2 + 1]; }
  TextWindow win_ = {};
};

struct Case {
  const char* what;
  const char* value;
  const char* templ;
  const char* picture;
  uint16_t flags;
  const char* keys;
  int16_t result;
  const char* after;
};

TEST_F(InputLine, EditingCases) {
  const Case cases[] = {
      {"fixed position skipped", "", "  /  ", "## ##", 0, "1 2 3 4 Enter", 13, "12/34"},
      {"auto-exit after the last position", "", "  /  ", "## ##", EditAutoExit, "1 2 3 4", 13,
       "12/34"},
      {"value given with its fixed character", "12/34", "  /  ", "## ##", 0, "Enter", 13, "12/34"},
      {"value given without it", "1234", "  /  ", "## ##", 0, "Enter", 13, "12/34"},
      {"right to left", "", "     ", "#####", EditRightToLeft, "1 2 3 Enter", 13, "  123"},
      {"right to left, backspace", "", "     ", "#####", EditRightToLeft, "1 2 3 Backspace Enter",
       13, "   12"},
      {"right to left, auto-exit", "", "   ", "###", EditRightToLeft | EditAutoExit, "1 2 3", 13,
       "123"},
      {"right to left, value aligned right", "42", "     ", "#####", EditRightToLeft, "7 Enter", 13,
       "  427"},
      {"right to left, Ctrl+Y", "42", "     ", "#####", EditRightToLeft, "Ctrl+Y 7 Enter", 13,
       "    7"},
      {"replace: a character first clears", "ABC", "   ", "UUU", EditReplace, "x Enter", 13, "X  "},
      {"replace: Home first, then only overwrite", "ABC", "   ", "UUU", EditReplace, "Home x Enter",
       13, "XBC"},
      {"overwrite at the last position stays", "", "   ", "###", 0, "1 2 3 4 Enter", 13, "124"},
      {"an extended key is its scan code", "", "   ", "***", 0, "F1 Enter", 13, ";  "},
      {"... which a digit field refuses", "", "   ", "###", 0, "F1 Enter", 13, "   "},
      {"insert", "ABC", "     ", "*****", 0, "Home Ins x Enter", 13, "xABC "},
      {"insert pushes the last one out", "ABCDE", "     ", "*****", 0, "Ins x Enter", 13, "xABCD"},
      {"delete", "ABCD", "     ", "*****", 0, "Home Del Enter", 13, "BCD  "},
      {"delete over a fixed position", "12/34", "  /  ", "## ##", 0, "Del Enter", 13, "23/4 "},
      {"backspace", "ABCD", "     ", "*****", 0, "End Backspace Enter", 13, "ABC  "},
      {"backspace at the start", "ABCD", "     ", "*****", 0, "Backspace Enter", 13, "ABCD "},
      {"left and right", "ABCD", "     ", "*****", 0, "End Left Left x Right y Enter", 13, "ABxDy"},
      {"right stops at the end", "AB", "     ", "*****", 0, "Right Right Right Right x Enter", 13,
       "ABx  "},
      {"Ctrl+Y", "ABCD", "     ", "*****", 0, "Ctrl+Y x Enter", 13, "x    "},
      {"squeeze", "", "     ", "UUUUU", EditSqueeze, "a b Space c d Enter", 13, "ABCD"},
      {"trim", "AB", "_____", "*****", EditTrim, "Enter", 13, "AB"},
      {"no trim", "AB", "_____", "*****", 0, "Enter", 13, "AB___"},
      {"trim right to left", "", "_____", "#####", EditTrim | EditRightToLeft, "4 2 Enter", 13,
       "42"},
      {"capitals", "hello wORLD", "           ", "***********", EditCapitalise, "Enter", 13,
       "Hello World"},
      {"Esc keeps the value", "ABC", "   ", "***", 0, "x y Esc", 27, "ABC"},
      {"Tab", "", "   ", "***", 0, "a Tab", 9, "a  "},
      {"Up", "", "   ", "***", 0, "Up", 328, "   "},
      {"PgUp", "", "   ", "***", 0, "PgUp", 329, "   "},
      {"Down", "", "   ", "***", 0, "Down", 336, "   "},
      {"PgDn", "", "   ", "***", 0, "PgDn", 337, "   "},
      {"no editable position", "", "-/-", "   ", 0, "x Left Del Backspace Ins Enter", 13, "-/-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string value = c.value;
    Keys(c.keys);
    EXPECT_EQ(Edit(&value, c.templ, c.picture, c.flags), c.result);
    ExpectAllKeysTaken();
    EXPECT_EQ(value, c.after);
  }
}

TEST_F(InputLine, WhatEachPictureClassTakes) {
  // The characters offered, and what each class kept of them ('.' for refused).  0Bh is white
  // space; 82h (é) is neither a letter nor a digit.
  const char offered[] =
      "5aZ+-.Ee \x0B"
      "F\x82";
  struct Class {
    char picture;
    const char* kept;
  };
  const Class classes[] = {
      {'#', "5..........."},
      {'9', "5..+-.Ee...."},
      {'*',
       "5aZ+-.Ee \x0B"
       "F\x82"},
      {'A',
       "5aZ...Ee \x0B"
       "F."},
      {'a',
       ".aZ...Ee \x0B"
       "F."},
      {'X', "5a....Ee..F."},
      {'l', ".a.....e...."},
      {'u', "..Z...E...F."},
      {'L',
       "5az+-.ee \x0B"
       "f\x82"},
      {'U',
       "5AZ+-.EE \x0B"
       "F\x82"},
      {'?', "............"},
  };
  for (const Class& k : classes) {
    char picture[2] = {k.picture, '\0'};
    std::string kept;
    for (size_t i = 0; i + 1 < sizeof offered; ++i) {
      rig::Pc fresh;
      pc.TypeWord(pc::KeyForChar(uint8_t(offered[i])).word);
      pc.Type("Enter");
      std::string value;
      Edit(&value, ".", picture, 0);
      kept += value;
    }
    EXPECT_EQ(kept, k.kept) << "class " << k.picture;
  }
}

TEST_F(InputLine, FieldOnTheScreen) {
  // Colours: characters over a blank template in the window's colour, the rest of the field in
  // the field's colour.
  std::string value = "AB";
  Keys("Enter");
  Edit(&value, "  ----", "******", 0);
  EXPECT_EQ(Shown(13, 6), "AB----");
  EXPECT_EQ(AttrAt(13), 0x70);
  EXPECT_EQ(AttrAt(14), 0x70);
  EXPECT_EQ(AttrAt(15), 0x1E);
  // The hardware cursor stood on the field while it was edited, and is hidden after it.
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_TRUE(seen()[0].cursorVisible);
  EXPECT_EQ(seen()[0].cursorCol, 13);
  EXPECT_EQ(seen()[0].cursorRow, 7);
  EXPECT_FALSE(host::emu::PeekDisplay().cursorVisible);
}

TEST_F(InputLine, ScrolledSidewaysWithMarkers) {
  std::string value = "ABCDEFGHIJ";
  Keys("End Home Enter");
  Edit(&value, "          ", "**********", EditMarkers, 5);
  ASSERT_EQ(seen().size(), 3u);
  auto row = [](const Seen& s) {
    std::string r;
    for (int col = 12; col < 19; ++col) r += char(s.cells[size_t(7 * 80 + col) * 2]);
    return r;
  };
  // The field's five columns from 13, the markers just outside them.
  EXPECT_EQ(row(seen()[0]), " ABCDE\x10");
  EXPECT_EQ(row(seen()[1]),
            "\x11"
            "FGHIJ ");
  EXPECT_EQ(seen()[1].cursorCol, 17);
  EXPECT_EQ(row(seen()[2]), " ABCDE\x10");
  EXPECT_EQ(value, "ABCDEFGHIJ");
}

TEST_F(InputLine, HooksSeeTheEditing) {
  static std::vector<std::string> calls;
  calls.clear();
  SetEditValidator([](char* text, const char*, const char*, int16_t cur, int16_t,
                      TextWindow*) -> int16_t { return text[cur] == '3' ? 0 : 1; });
  SetEditNotifier([](char* text, const char*, const char*, int16_t cur, int16_t end, int16_t phase,
                     const InputEvent* event, TextWindow*) {
    calls.push_back(std::to_string(phase) + ":" + text + ":" + std::to_string(cur) + "," +
                    std::to_string(end) + ":" + std::to_string(event->key));
  });
  std::string value;
  Keys("1 3 2 Enter");
  Edit(&value, "    ", "####", EditValidate);
  // 3 was refused: its position got the template back and the cursor stayed.
  EXPECT_EQ(value, "12  ");
  const std::vector<std::string> want = {"0:    :0,0:0",  "1:    :0,0:49", "1:1   :1,1:51",
                                         "1:1   :1,1:50", "1:12  :2,2:13", "2:12  :2,2:13"};
  EXPECT_EQ(calls, want);
  // Without the flag the validator is not asked.
  Keys("3 Enter");
  value = "";
  Edit(&value, "    ", "####", 0);
  EXPECT_EQ(value, "3   ");
}

// A mouse press, reported while the editor waits once it has taken the x typed first.
struct Press {
  uint16_t col, row;
  bool sent;
};
Press press;
void PressWhenIdle() {
  if (press.sent || LastKey != 'x') return;
  press.sent = true;
  host::emu::MouseReported(press.col, press.row, pc::kMouseLeft);
  host::emu::MouseReported(press.col, press.row, 0);
}

TEST_F(InputLine, MousePresses) {
  host::emu::SetMouseSource(true);
  MouseInit();
  SetIdleHook(PressWhenIdle);
  struct MouseCase {
    const char* what;
    uint16_t col, row;
    const char* keysAfter;
    int16_t result;
    const char* after;
  };
  const MouseCase cases[] = {
      {"another row", 14, 8, "", -1, "xBCDE"},
      {"left of the field", 12, 7, "", -1, "xBCDE"},
      {"right of the field", 18, 7, "", -1, "xBCDE"},
      {"on the field's last cell", 17, 7, "y Enter", 13, "xBCDy"},
      {"on the field", 15, 7, "y Enter", 13, "xByDE"},
  };
  for (const MouseCase& c : cases) {
    SCOPED_TRACE(c.what);
    press = {c.col, c.row, false};
    LastKey = 0;
    Keys("x");
    std::string value = "ABCDE";
    // The keys after the press arrive a second later, when the press has been seen.
    std::istringstream in(c.keysAfter);
    std::string name;
    bool firstKey = true;
    while (in >> name) {
      pc.Type(name.c_str(), firstKey ? 1000 : 0);
      firstKey = false;
    }
    EXPECT_EQ(Edit(&value, "     ", "*****", 0), c.result);
    EXPECT_TRUE(press.sent);
    ExpectAllKeysTaken();
    EXPECT_EQ(value, c.after);
  }
  MouseDone();
}

TEST_F(InputLine, LongPicturesStayInTheirBuffer) {
  std::string picture(300, '*');
  std::string templ(300, ' ');
  std::string value(300, 'v');
  Keys("End a Enter");
  EXPECT_EQ(Edit(&value, templ.c_str(), picture.c_str(), 0, 40), 13);
  EXPECT_EQ(value, std::string(254, 'v') + "a");
}

using InputDialogTest = WidgetTest;

// Width 20 gives a box 24 columns wide and 7 rows high, the field at inside (1, 1).  Its
// " Cancelar " button, placed at inside column 14, is wider than the 8 columns left to it and
// runs on into the row below, as the box's fixed layout has it for fields this narrow.
TEST_F(InputDialogTest, AsksAndAccepts) {
  golden::Cells before = Now();
  char text[32] = "old";
  Keys("a b Space c d Enter Enter");
  EXPECT_EQ(InputDialog(10, 5, " Nombre ", text, 20), 1);
  ExpectAllKeysTaken();
  EXPECT_STREQ(text, "ABCD");
  ASSERT_EQ(seen().size(), 7u);
  golden::ExpectCells(seen()[5].cells, "inputdialog_field");
  golden::ExpectCells(seen()[6].cells, "inputdialog_buttons");
  EXPECT_EQ(Now(), before);
}

TEST_F(InputDialogTest, ButtonsAfterTheField) {
  struct DialogCase {
    const char* keys;
    int16_t result;
    const char* text;
  };
  const DialogCase cases[] = {
      {"x Esc Enter", 1, ""},           // Esc leaves the text empty, the buttons still come
      {"x Enter Tab Enter", 0, "X"},    // Cancelar
      {"x Enter Alt+C Enter", 0, "X"},  // Alt+C only moves the focus
      {"x Enter Alt+C Alt+A Enter", 1, "X"},
      {"x Enter Tab Tab Enter", 1, "X"},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.keys);
    char text[8] = "old";
    Keys(c.keys);
    EXPECT_EQ(InputDialog(10, 5, "", text, 5), c.result);
    ExpectAllKeysTaken();
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace

namespace {

// A second press while PollInput waits its four ticks after a first one.
int pressesDuringWait = 0;
void PressAgain() {
  if (pressesDuringWait-- <= 0) return;
  host::emu::MouseReported(40, 12, pc::kMouseRight);
  host::emu::MouseReported(40, 12, 0);
}

using PollInputTest = WidgetTest;

TEST_F(PollInputTest, PressesDoublePressesAndHowOftenTheMouseIsLookedAt) {
  host::emu::SetMouseSource(true);
  MouseInit();
  // A single press of the right button, and a second one during the wait: a double press.
  host::emu::MouseReported(40, 12, pc::kMouseRight);
  host::emu::MouseReported(40, 12, 0);
  pressesDuringWait = 1;
  SetIdleHook(PressAgain);
  WaitInput();
  SetIdleHook(nullptr);
  EXPECT_EQ(InputState.kind, 1);
  EXPECT_EQ(InputState.button, 1);
  EXPECT_EQ(InputState.presses, 2);
  EXPECT_EQ(InputState.mouseCol, 40);
  EXPECT_EQ(InputState.mouseRow, 12);
  // Two presses already counted need no wait; the next look comes only after more than two
  // ticks.
  for (int i = 0; i < 2; ++i) {
    host::emu::MouseReported(3, 4, pc::kMouseLeft);
    host::emu::MouseReported(3, 4, 0);
  }
  while (PollInput() == 0) {
  }
  EXPECT_EQ(InputState.presses, 2);
  EXPECT_EQ(InputState.button, 0);
  host::emu::MouseReported(5, 6, pc::kMouseMiddle);
  EXPECT_EQ(PollInput(), 0);
  pc.RunTicks(2);
  EXPECT_EQ(PollInput(), 0);
  pc.RunTicks(1);
  EXPECT_EQ(PollInput(), 1);
  EXPECT_EQ(InputState.button, 2);
  // A key comes before any press.
  host::emu::MouseReported(5, 6, 0);
  host::emu::MouseReported(5, 6, pc::kMouseLeft);
  pc.RunTicks(3);
  pc.Type("a");
  WaitInput();
  EXPECT_EQ(InputState.kind, 0);
  EXPECT_EQ(InputState.key, 'a');
  MouseDone();
  // Without a mouse only keys count.
  EXPECT_EQ(PollInput(), 0);
}

}  // namespace
