// Terminal mouse reports: the SGR and X10 forms, reports cut short, and bytes that are not
// mouse reports at all.
#include "platform/host/terminal/mouse_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::MouseEvent;

struct Case {
  const char* bytes;
  // The length of the report alone, even when more bytes follow it.
  int consumed;
  MouseEvent::Kind kind;
  uint8_t button;
  // Counted from 0, while the reports count from 1.
  uint16_t col, row;
  uint8_t modifiers;
};

// In the SGR form M ends a press and m a release. The first number carries more than the button:
// 16 is button 0 with modifier 16, 35 is motion (32) with button 3, and 64 and 65 are the wheel,
// which is given button 3. In the X10 form # is 35 - 32 = 3, a release, and p is 112 - 32 = 80,
// column 79 from 0.
TEST(MouseDecode, ReportsOfBothForms) {
  const Case cases[] = {
      {"\x1b[<0;1;1M", 9, MouseEvent::kPress, 0, 0, 0, 0},
      {"\x1b[<0;80;25m", 11, MouseEvent::kRelease, 0, 79, 24, 0},
      {"\x1b[<2;10;5M", 10, MouseEvent::kPress, 2, 9, 4, 0},
      {"\x1b[<1;3;4M", 9, MouseEvent::kPress, 1, 2, 3, 0},
      {"\x1b[<32;7;8M", 10, MouseEvent::kMotion, 0, 6, 7, 0},
      {"\x1b[<35;7;8M", 10, MouseEvent::kMotion, 3, 6, 7, 0},
      {"\x1b[<64;2;2M", 10, MouseEvent::kWheelUp, 3, 1, 1, 0},
      {"\x1b[<65;2;2M", 10, MouseEvent::kWheelDown, 3, 1, 1, 0},
      {"\x1b[<16;300;2M", 12, MouseEvent::kPress, 0, 299, 1, 16},
      {"\x1b[<4;1;1Mxyz", 9, MouseEvent::kPress, 0, 0, 0, 4},
      // X10: button, column and row each plus 32, positions from 1.
      {"\x1b[M !!", 6, MouseEvent::kPress, 0, 0, 0, 0},
      {"\x1b[M#p9", 6, MouseEvent::kRelease, 3, 79, 24, 0},
      {"\x1b[M\"+&", 6, MouseEvent::kPress, 2, 10, 5, 0},
      {"\x1b[M@+&", 6, MouseEvent::kMotion, 0, 10, 5, 0},
  };
  for (const Case& c : cases) {
    // Skips the escape byte, which would garble the trace.
    SCOPED_TRACE(std::string(c.bytes + 1));
    MouseEvent e = {};
    std::string bytes(c.bytes);
    ASSERT_EQ(
        host::DecodeMouseReport(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &e),
        c.consumed);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.button, c.button);
    EXPECT_EQ(e.col, c.col);
    EXPECT_EQ(e.row, c.row);
    EXPECT_EQ(e.modifiers, c.modifiers);
  }
}

TEST(MouseDecode, IncompleteAndForeignBytes) {
  struct Other {
    const char* bytes;
    // 0 means the bytes may still grow into a report, so the caller should wait for more; -1 means
    // they cannot. Five bytes of an X10 report give 0, but a missing number, a fourth number or a
    // wrong last letter gives -1.
    int answer;
  };
  const Other cases[] = {
      {"", 0},
      {"\x1b", 0},
      {"\x1b[", 0},
      {"\x1b[<", 0},
      {"\x1b[<0;12", 0},
      {"\x1b[<0;12;4", 0},
      {"\x1b[M", 0},
      {"\x1b[M !", 0},
      {"a", -1},
      {"\x1b[A", -1},
      {"\x1bOP", -1},
      {"\x1b[<0;1M", -1},
      {"\x1b[<;1;1M", -1},
      {"\x1b[<0;1;1;1M", -1},
      {"\x1b[<0;1;1x", -1},
      {"\x1b[<123456;1;1M", -1},
      {"\x1b[<32;1;1m", -1},
      {"\x1b[<66;1;1M", -1},
      {"\x1b[M\x10!!", -1},
  };
  for (const Other& c : cases) {
    SCOPED_TRACE(std::string(c.bytes));
    MouseEvent e = {};
    std::string bytes(c.bytes);
    EXPECT_EQ(
        host::DecodeMouseReport(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &e),
        c.answer);
  }
}

// The mask does not follow the button numbers: button 0 is bit 0x01, button 1 is 0x04 and button 2
// is 0x02.
TEST(MouseDecode, ButtonStateFollowsTheEvents) {
  uint8_t b = 0;
  b = host::MouseButtonsAfter(b, MouseEvent{MouseEvent::kPress, 0, 0, 0, 0});
  EXPECT_EQ(b, 0x01);
  b = host::MouseButtonsAfter(b, MouseEvent{MouseEvent::kPress, 2, 0, 0, 0});
  EXPECT_EQ(b, 0x03);
  b = host::MouseButtonsAfter(b, MouseEvent{MouseEvent::kPress, 1, 0, 0, 0});
  EXPECT_EQ(b, 0x07);
  // The wheel has no held state, so the mask stays as it was.
  b = host::MouseButtonsAfter(b, MouseEvent{MouseEvent::kWheelUp, 3, 0, 0, 0});
  EXPECT_EQ(b, 0x07);
  // A release that names its button clears that bit alone: 0x07 becomes 0x06.
  b = host::MouseButtonsAfter(b, MouseEvent{MouseEvent::kRelease, 0, 0, 0, 0});
  EXPECT_EQ(b, 0x06);
  // An X10 release does not name its button: all are up.
  b = host::MouseButtonsAfter(b, MouseEvent{MouseEvent::kRelease, 3, 0, 0, 0});
  EXPECT_EQ(b, 0x00);
  // Motion reports the button held, so the mask gains 0x02 although no press came before; button 3
  // in a motion means none is down.
  b = host::MouseButtonsAfter(b, MouseEvent{MouseEvent::kMotion, 2, 0, 0, 0});
  EXPECT_EQ(b, 0x02);
  b = host::MouseButtonsAfter(b, MouseEvent{MouseEvent::kMotion, 3, 0, 0, 0});
  EXPECT_EQ(b, 0x00);
}

}  // namespace
