// The terminal as the mouse: reports taken out of the terminal's bytes (also when they arrive
// in pieces) and handed to the emulated driver, the other bytes left for the key decoder, and
// the text pointer drawn into what the terminal shows.
#include "platform/host/terminal/mouse.h"

#include <gtest/gtest.h>

#include <string>

#include "console/mouse.h"
#include "console/video.h"
#include "platform/mouse.h"
#include "platform/video.h"
#include "tests/rig.h"

namespace {

class TerminalMouse : public ::testing::Test {
 protected:
  TerminalMouse() {
    host::emu::SetMouseSource(true);
    uint16_t buttons;
    pc::MouseDriverReset(&buttons);
  }
  std::string Split(const std::string& bytes, bool timedOut = false) {
    uint8_t out[512];
    size_t n = host::term::SplitMouseReports(
        &splitter_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), timedOut, out);
    return std::string(reinterpret_cast<char*>(out), n);
  }
  rig::Pc pc_;
  host::term::MouseSplitter splitter_;
};

TEST_F(TerminalMouse, ReportsGoToTheMouseAndKeysStay) {
  EXPECT_EQ(Split("ab\x1b[<0;11;6Mc\x1b[A"), "abc\x1b[A");
  pc::MouseButtonData press = pc::MouseDriverPressData(0);
  EXPECT_EQ(press.count, 1);
  EXPECT_EQ(press.x, 80);
  EXPECT_EQ(press.y, 40);
  EXPECT_EQ(pc::MouseDriverState().buttons, pc::kMouseLeft);
  // A report in pieces waits for its rest.
  EXPECT_EQ(Split("x\x1b[<0;1"), "x");
  EXPECT_TRUE(host::term::MousePending(splitter_));
  EXPECT_EQ(Split("1;6m"), "");
  EXPECT_FALSE(host::term::MousePending(splitter_));
  EXPECT_EQ(pc::MouseDriverReleaseData(0).count, 1);
  EXPECT_EQ(pc::MouseDriverState().buttons, 0);
  // The right button in the X10 form.
  EXPECT_EQ(Split("\x1b[M\"!!"), "");
  EXPECT_EQ(pc::MouseDriverPressData(1).count, 1);
  // A lone Esc that nothing follows is a key after all.
  EXPECT_EQ(Split("\x1b"), "");
  EXPECT_EQ(Split("", true), "\x1b");
  // The wheel moves nothing.
  EXPECT_EQ(Split("\x1b[<64;70;20M"), "");
  EXPECT_EQ(pc::MouseDriverState().x, 0);
}

TEST_F(TerminalMouse, PointerDrawnWhileShown) {
  VideoBuffer = {pc::kColourTextSegment, 0};
  pc::WriteCell(pc::AddressPlus(VideoBuffer, (3 * 80 + 5) * 2), 0x1E41);
  std::vector<uint8_t> storage;
  host::emu::MouseReported(5, 3, 0);
  host::emu::Display d = host::emu::PeekDisplay();
  host::emu::Display hidden = host::term::WithMousePointer(d, &storage);
  EXPECT_EQ(hidden.cells, d.cells);
  pc::MouseDriverShow();
  host::emu::Display shown = host::term::WithMousePointer(d, &storage);
  EXPECT_NE(shown.serial, hidden.serial);
  size_t at = (3 * 80 + 5) * 2;
  EXPECT_EQ(shown.cells[at], 'A');
  EXPECT_EQ(shown.cells[at + 1], 0x61);
  EXPECT_EQ(d.cells[at + 1], 0x1E);  // the screen itself is not changed
  host::emu::MouseReported(6, 3, 0);
  host::emu::Display moved = host::term::WithMousePointer(d, &storage);
  EXPECT_NE(moved.serial, shown.serial);
  EXPECT_EQ(moved.cells[at + 1], 0x1E);
}

TEST(TerminalMouseTypes, WhichTerminalsReportTheMouse) {
  EXPECT_TRUE(host::term::TerminalHasMouse("xterm-256color"));
  EXPECT_TRUE(host::term::TerminalHasMouse("tmux-256color"));
  EXPECT_TRUE(host::term::TerminalHasMouse("screen"));
  EXPECT_FALSE(host::term::TerminalHasMouse("linux"));
  EXPECT_FALSE(host::term::TerminalHasMouse("vt100"));
  EXPECT_FALSE(host::term::TerminalHasMouse("dumb"));
}

}  // namespace
