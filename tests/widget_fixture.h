// A fresh emulated PC with an 80 x 25 colour screen behind a patterned background, for the
// toolkit's dialogs: keys typed by name, and the screen recorded each time the program asks for
// a key, so that a test sees what the user saw before each key.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "console/mouse.h"
#include "console/video.h"
#include "platform/host/machine/emulator.h"
#include "platform/video.h"
#include "tests/golden.h"
#include "tests/rig.h"
#include "window/window.h"

class WidgetTest : public ::testing::Test {
 protected:
  struct Seen {
    golden::Cells cells;
    uint8_t cursorCol;
    uint8_t cursorRow;
    bool cursorVisible;
  };

  WidgetTest() {
    host::emu::Start(host::emu::Clock::kVirtual, false);
    VideoMode = 3;
    ScreenCols = 80;
    ScreenRows = 25;
    CellHeight = 8;
    VideoBuffer = {pc::kColourTextSegment, 0};
    FlagStackDepth = 0;
    MousePresent = 0;
    // A background that shows every cell a dialog fails to put back.
    for (int i = 0; i < 2000; ++i) {
      pc::WriteCell(pc::AddressPlus(VideoBuffer, uint16_t(i * 2)),
                    uint16_t(0x1700 | (i % 3 == 0 ? 0xB1 : 'a' + i % 26)));
    }
    seen().clear();
    host::emu::SetKeyRequestHook(&Record);
  }
  ~WidgetTest() override {
    host::emu::SetKeyRequestHook(nullptr);
    EXPECT_EQ(FlagStackDepth, 0);
    MousePresent = 0;
  }

  // Keys by name, separated by blanks ("Down Space Tab Enter"); "Space" is the blank key.  They
  // come 20 ms apart, as a quick typist's, so that a long run of them never fills the BIOS's
  // type-ahead buffer.
  void Keys(const std::string& names) {
    std::istringstream in(names);
    std::string name;
    while (in >> name) pc.Type(name.c_str(), 20);
  }

  // The screens the program showed when it asked for its keys, the first key's first.
  static std::vector<Seen>& seen() {
    static std::vector<Seen> screens;
    return screens;
  }
  static void Record() {
    host::emu::Display d = host::emu::PeekDisplay();
    Seen s;
    std::copy(d.cells, d.cells + s.cells.size(), s.cells.begin());
    s.cursorCol = d.cursorCol;
    s.cursorRow = d.cursorRow;
    s.cursorVisible = d.cursorVisible;
    seen().push_back(s);
  }
  static golden::Cells Now() { return golden::Display(); }

  // Every key typed was taken.
  void ExpectAllKeysTaken() {
    EXPECT_EQ(pc.KeysBuffered(), 0u);
    EXPECT_EQ(pc.KeysInTransit(), 0u);
  }

  rig::Pc pc;
};
