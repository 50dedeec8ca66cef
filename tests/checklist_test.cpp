// The check-list and radio-list dialogs: how they look, the marks after the user's keys,
// Cancelar putting them back, the buttons' keys, and lists too long to be put back.
#include "widgets/checklist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/widget_fixture.h"

namespace {

const char* const kItems[] = {"Archivos COM", "Archivos EXE", "Controladores SYS", "Objetos OBJ",
                              "Todo"};

using CheckList = WidgetTest;

TEST_F(CheckList, ScreensOfTheTwoPhases) {
  golden::Cells before = Now();
  int16_t marks[4] = {1, 0, 0, 1};
  Keys("Down Space Tab Enter");
  CheckListDialog(10, 5, " Tipos ", marks, kItems, 4);
  ExpectAllKeysTaken();
  EXPECT_EQ(std::vector<int16_t>(marks, marks + 4), (std::vector<int16_t>{1, 1, 0, 1}));
  ASSERT_EQ(seen().size(), 4u);
  golden::ExpectCells(seen()[0].cells, "checklist_entry");
  // The hardware cursor stands on the current entry: first at the list's first cell, then on
  // the mark of the entry moved to.
  EXPECT_TRUE(seen()[0].cursorVisible);
  EXPECT_EQ(seen()[0].cursorCol, 12);
  EXPECT_EQ(seen()[0].cursorRow, 7);
  EXPECT_EQ(seen()[1].cursorCol, 13);
  EXPECT_EQ(seen()[1].cursorRow, 8);
  golden::ExpectCells(seen()[3].cells, "checklist_buttons");
  EXPECT_FALSE(seen()[3].cursorVisible);
  // Closed, the dialog leaves the screen as it found it.
  EXPECT_EQ(Now(), before);
}

struct Case {
  const char* what;
  bool radio;
  std::vector<int16_t> marks;
  const char* keys;
  std::vector<int16_t> after;
  int16_t result;  // radio lists only
};

TEST_F(CheckList, MarksAfterTheKeys) {
  const Case cases[] = {
      {"Tab and Enter straight away", false, {0, 1, 0}, "Tab Enter", {0, 1, 0}, 0},
      {"Enter ends the entries too", true, {0, 1, 0}, "Enter Enter", {0, 1, 0}, 0},
      {"Space twice", false, {0, 1, 0}, "Down Space Space Tab Enter", {0, 1, 0}, 0},
      {"Space on each", false, {0, 1, 0}, "Space Down Space Down Space Tab Enter", {1, 0, 1}, 0},
      {"radio: below the marked one",
       true,
       {0, 0, 1, 0, 1},
       "Down Down Down Space Tab Enter",
       {0, 0, 0, 1, 0},
       0},
      {"radio: the first entry has none above",
       true,
       {0, 1, 1, 0, 0},
       "Space Tab Enter",
       {1, 0, 1, 0, 0},
       0},
      {"radio: the last entry has none below",
       true,
       {0, 0, 0, 1, 1},
       "Down Down Down Down Space Enter Enter",
       {0, 0, 0, 0, 1},
       0},
      {"Cancelar by Tab", false, {0, 1, 0}, "Space Down Space Tab Tab Enter", {0, 1, 0}, 0},
      {"radio: Cancelar by Tab", true, {0, 1, 0}, "Space Tab Tab Enter", {0, 1, 0}, -1},
      {"radio: Alt+C", true, {0, 1, 0}, "Space Tab Alt+C", {0, 1, 0}, -1},
      {"the full stop is Alt+C", true, {0, 1, 0}, "Space Tab .", {0, 1, 0}, -1},
      {"radio: Alt+A", true, {0, 1, 0}, "Space Tab Tab Alt+A", {1, 0, 0}, 0},
      {"character 30 is Alt+A", false, {0, 1, 0}, "Space Tab Tab Ctrl+^", {1, 1, 0}, 0},
      {"H and P are Up and Down", false, {0, 0, 0}, "P P Space H Space Tab Enter", {0, 1, 1}, 0},
      {"h and p are nothing", false, {0, 0, 0}, "p p Space h Tab Enter", {1, 0, 0}, 0},
      {"Up on the first, Down on the last",
       false,
       {0, 0, 0},
       "Up Space Down Down Down Down Space Tab Enter",
       {1, 0, 1},
       0},
      {"Esc is nothing", true, {0, 1, 0}, "Esc Tab Esc Enter", {0, 1, 0}, 0},
      {"no way back to the entries", false, {0, 0, 0}, "Tab Space Down Enter", {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig::Pc fresh;  // a fresh machine for each case
    std::vector<int16_t> marks = c.marks;
    Keys(c.keys);
    int16_t count = int16_t(marks.size());
    if (c.radio) {
      EXPECT_EQ(RadioListDialog(10, 5, "", marks.data(), kItems, count), c.result);
    } else {
      CheckListDialog(10, 5, "", marks.data(), kItems, count);
    }
    ExpectAllKeysTaken();
    EXPECT_EQ(marks, c.after);
  }
}

// The saved marks hold 20 values: a longer list is refused before anything is shown.
TEST_F(CheckList, MoreThanTwentyEntriesAreRefused) {
  const char* items[21];
  for (const char*& item : items) item = "x";
  int16_t marks[21] = {};
  marks[20] = 1;
  golden::Cells before = Now();
  Keys("Space Tab Enter");
  EXPECT_EQ(RadioListDialog(0, 0, "", marks, items, 21), -1);
  CheckListDialog(0, 0, "", marks, items, 21);
  EXPECT_EQ(seen().size(), 0u);
  EXPECT_EQ(pc.KeysInTransit() + pc.KeysBuffered(), 3u);
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(marks[0], 0);
  EXPECT_EQ(marks[20], 1);
  // Twenty is still taken.
  int16_t twenty[20] = {};
  CheckListDialog(0, 0, "", twenty, items, 20);
  EXPECT_EQ(twenty[0], 1);
}

}  // namespace
