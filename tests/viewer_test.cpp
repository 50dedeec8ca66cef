// The text viewer and the list: paging, the thumb's rows, long lines, the keys' letters,
// printing to the stand-in printer and the box without one, short texts and short lists, and
// the list scrolling under its bar.
#include "widgets/viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/printer.h"
#include "tests/widget_fixture.h"
#include "widgets/listselect.h"

namespace {

// Lines "Linea 1" ... "Linea n", each ending in carriage return and line feed.
std::string Lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "Linea " + std::to_string(i) + "\r\n";
  return text;
}

class Viewer : public WidgetTest {
 protected:
  // Runs the viewer over an exact copy of text, so that a read past its end is caught.
  void View(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    TextViewer(" Texto ", copy.data(), uint32_t(copy.size()));
  }
  // The text of inside row r of the page (screen row 5 + r), from screen column 5.
  static std::string PageRow(const golden::Cells& c, int r, int count = 12) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(c[size_t((5 + r) * 80 + 5 + i) * 2]);
    return s;
  }
  // The inside row of the outer window where the thumb stands (screen column 73), 0 if none.
  static int ThumbRow(const golden::Cells& c) {
    int row = 0;
    for (int r = 2; r <= 10; ++r) {
      uint8_t ch = c[size_t((2 + 1 + r) * 80 + 73) * 2];
      if (ch == 0xFE)
        row = row == 0 ? r : -1;
      else
        EXPECT_EQ(ch, 0xB0) << "track row " << r;
    }
    return row;
  }
};

TEST_F(Viewer, TwentyLinesPageToTheEnd) {
  golden::Cells before = Now();
  Keys("Down Down Down Down Down Down Down Down Down Down Down Down Down Alt+S");
  View(Lines(20));
  ExpectAllKeysTaken();
  ASSERT_EQ(seen().size(), 14u);
  golden::ExpectCells(seen()[0].cells, "viewer_first_page");
  EXPECT_EQ(ThumbRow(seen()[0].cells), 2);
  EXPECT_EQ(PageRow(seen()[1].cells, 0), "Linea 2     ");
  // Twelve presses stop at top 11: lines 12 to 20, the thumb on the track's last row.
  for (size_t k : {12u, 13u}) {
    EXPECT_EQ(PageRow(seen()[k].cells, 0), "Linea 12    ");
    EXPECT_EQ(PageRow(seen()[k].cells, 8), "Linea 20    ");
    EXPECT_EQ(ThumbRow(seen()[k].cells), 10);
  }
  EXPECT_EQ(ThumbRow(seen()[6].cells), 6);
  EXPECT_EQ(Now(), before);
}

TEST_F(Viewer, NineLinesCannotMove) {
  Keys("Down Up PgDn Alt+S");
  View(Lines(9));
  ASSERT_EQ(seen().size(), 4u);
  for (const Seen& s : seen()) {
    EXPECT_EQ(PageRow(s.cells, 0), "Linea 1     ");
    EXPECT_EQ(PageRow(s.cells, 8), "Linea 9     ");
    EXPECT_EQ(ThumbRow(s.cells), 10);
  }
}

TEST_F(Viewer, PagesAndTheKeysLetters) {
  // Thirteen lines: lineCount 5.  PgDn stops at top 4; PgUp goes back to 0.
  Keys("PgDn PgUp q i p P h H Ctrl+_");
  View(Lines(13));
  ASSERT_EQ(seen().size(), 9u);
  const char* firstLines[] = {"Linea 1 ", "Linea 5 ", "Linea 1 ", "Linea 5 ", "Linea 1 ",
                              "Linea 2 ", "Linea 3 ", "Linea 2 ", "Linea 1 "};
  for (size_t k = 0; k < seen().size(); ++k) {
    EXPECT_EQ(PageRow(seen()[k].cells, 0, 8), firstLines[k]) << "before key " << k;
  }
}

TEST_F(Viewer, ALongLinePilesIntoTheLastColumn) {
  std::string line;
  for (int i = 0; i < 80; ++i) line += char('0' + i % 10);
  line[79] = '#';
  Keys("Alt+S");
  View(line + "\r\n" + Lines(9));
  ASSERT_EQ(seen().size(), 1u);
  std::string row = PageRow(seen()[0].cells, 0, 68);
  EXPECT_EQ(row.substr(0, 66), line.substr(0, 66));
  EXPECT_EQ(row[66], '#');
  // The frame's cyan border follows.
  EXPECT_EQ(seen()[0].cells[(5 * 80 + 72) * 2 + 1], 0x33);
  EXPECT_EQ(PageRow(seen()[0].cells, 1), "Linea 1     ");
}

// Fewer than nine line ends: the page shows what there is and stays put.
TEST_F(Viewer, AShortTextIsShownWhole) {
  for (const char* text : {"Solo\r\ndos\r\n", "sin fin de linea", ""}) {
    SCOPED_TRACE(text);
    rig::Pc fresh;
    host::emu::SetKeyRequestHook(&Record);
    seen().clear();
    Keys("Down PgDn Alt+S");
    View(text);
    ExpectAllKeysTaken();
    ASSERT_EQ(seen().size(), 3u);
    for (const Seen& s : seen()) EXPECT_EQ(ThumbRow(s.cells), 10);
  }
  EXPECT_EQ(PageRow(seen()[2].cells, 0), "            ");
}

TEST_F(Viewer, PrintsToThePrinter) {
  testsupport::StandInPrinter printer(true);
  std::string text = "Se\xA4or\r\n" + Lines(9);
  Keys("Alt+I Ctrl+W Alt+S");
  View(text);
  ExpectAllKeysTaken();
  std::string utf8 = "Señor\r\n" + Lines(9);
  EXPECT_EQ(printer.Printed(), utf8 + utf8);
  EXPECT_EQ(printer.Jobs(), 2);
}

TEST_F(Viewer, WithoutAPrinterTheErrorBox) {
  testsupport::StandInPrinter none(false);
  golden::Cells before = Now();
  Keys("Alt+I Enter Alt+S");
  View(Lines(12));
  ExpectAllKeysTaken();
  ASSERT_EQ(seen().size(), 3u);
  golden::ExpectCells(seen()[1].cells, "viewer_no_printer");
  // Back in the viewer, the page as it was.
  EXPECT_EQ(seen()[2].cells, seen()[0].cells);
  EXPECT_EQ(Now(), before);
}

class List : public WidgetTest {
 protected:
  static std::vector<int16_t>& entered() {
    static std::vector<int16_t> e;
    return e;
  }
  static int16_t OnEnter(int16_t index) {
    entered().push_back(index);
    return 0;
  }
  // A list window of 10 rows: the outer window (5, 2) to (61, 20).
  int16_t Run(const std::vector<std::string>& names) {
    std::vector<const char*> items;
    for (const std::string& n : names) items.push_back(n.c_str());
    entered().clear();
    return ListSelect(5, 2, 60, 20, OnEnter, int16_t(items.size()), items.data(), " Lista ");
  }
  static std::vector<std::string> Items(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("Elemento " + std::to_string(i));
    return v;
  }
  // The text of list row r (screen row 5 + r) from screen column 8.
  static std::string ListRow(const golden::Cells& c, int r, int count = 12) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(c[size_t((5 + r) * 80 + 8 + i) * 2]);
    return s;
  }
  static uint8_t ListAttr(const golden::Cells& c, int r) {
    return c[size_t((5 + r) * 80 + 8) * 2 + 1];
  }
};

TEST_F(List, ThirtyItemsScrollUnderTheBar) {
  golden::Cells before = Now();
  std::string keys;
  for (int i = 0; i < 25; ++i) keys += "Down ";
  Keys(keys + "Enter PgUp Enter Alt+S");
  EXPECT_EQ(Run(Items(30)), -1);
  ExpectAllKeysTaken();
  EXPECT_EQ(entered(), (std::vector<int16_t>{25, 15}));
  ASSERT_EQ(seen().size(), 29u);
  golden::ExpectCells(seen()[0].cells, "list_first");
  // Down from the last row scrolls the list up; the bar stays on the last row.
  const golden::Cells& tenth = seen()[10].cells;
  EXPECT_EQ(ListRow(tenth, 0), "Elemento 1  ");
  EXPECT_EQ(ListRow(tenth, 9), "Elemento 10 ");
  EXPECT_EQ(ListAttr(tenth, 9), 0x1F);
  EXPECT_EQ(ListAttr(tenth, 8), 0x30);
  golden::ExpectCells(tenth, "list_scrolled");
  // PgUp from item 25 goes back ten items.
  const golden::Cells& back = seen()[27].cells;
  EXPECT_EQ(ListRow(back, 0), "Elemento 15 ");
  EXPECT_EQ(ListAttr(back, 0), 0x1F);
  EXPECT_EQ(Now(), before);
}

TEST_F(List, AShortListFillsOnlyItsRows) {
  Keys("Down Down Down Enter Up Enter Alt+S");
  EXPECT_EQ(Run(Items(3)), -1);
  ExpectAllKeysTaken();
  EXPECT_EQ(entered(), (std::vector<int16_t>{2, 1}));
  const golden::Cells& first = seen()[0].cells;
  EXPECT_EQ(ListRow(first, 2), "Elemento 2  ");
  EXPECT_EQ(ListRow(first, 3), "            ");
  EXPECT_EQ(ListAttr(seen()[3].cells, 2), 0x1F);
}

TEST_F(List, OneItemAndNone) {
  Keys("Down Enter i Alt+S");
  EXPECT_EQ(Run(Items(1)), -1);
  EXPECT_EQ(entered(), (std::vector<int16_t>{0}));
  // The thumb stands on the track's last row (outer inside row 11: screen row 14, column 59).
  EXPECT_EQ(seen()[0].cells[(14 * 80 + 59) * 2], 0xFE);
  Keys("Down Enter Alt+S");
  EXPECT_EQ(Run({}), -1);
  EXPECT_TRUE(entered().empty());
  ExpectAllKeysTaken();
}

}  // namespace
