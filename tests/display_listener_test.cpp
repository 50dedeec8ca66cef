// The emulated PC tells whoever shows its display (the terminal presenter) when the program
// takes the screen and gives it back, and lets it bring the screen up to date before every
// wait, so that the last thing written is on the screen while the program waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/machine/emulator.h"
#include "platform/video.h"
#include "tests/rig.h"

namespace {

using host::emu::DisplayEvent;

// What the listener saw: the events other than kWorking, and at a wait the first cell's
// character (a wait over several timer periods counts once).
std::string seen;
std::string last;

void Record(DisplayEvent event) {
  std::string what;
  switch (event) {
    case DisplayEvent::kTaken:
      what = "taken ";
      break;
    case DisplayEvent::kGivenBack:
      what = "given-back ";
      break;
    case DisplayEvent::kWaiting:
      what = std::string("wait:") + char(host::emu::PeekDisplay().cells[0]) + " ";
      break;
    case DisplayEvent::kWorking:
      return;
  }
  if (what != last || event != DisplayEvent::kWaiting) seen += what;
  last = what;
}

class DisplayListener : public testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    last.clear();
    host::emu::SetDisplayListener(Record);
  }
  void TearDown() override { host::emu::SetDisplayListener(nullptr); }
  rig::Pc pc;
};

TEST_F(DisplayListener, ToldOfTakingGivingBackAndEveryWait) {
  const pc::FarAddress screen = {pc::kColourTextSegment, 0};
  pc::BiosSetVideoMode(3);
  pc::WriteCell(screen, 0x1E41);
  pc::WriteCell(pc::AddressPlus(screen, 2), 0x1E42);
  pc.Type("x", 100);
  EXPECT_EQ(pc::BiosReadKey(), 0x2D78);
  pc::WriteCell(screen, 0x1E43);
  pc::DelayMilliseconds(55);
  pc::BiosSetVideoMode(3);
  pc::WriteCell(screen, 0x0744);
  EXPECT_EQ(seen, "taken wait:A wait:C given-back taken ");
}

void SayGivenBack(DisplayEvent event) {
  if (event == DisplayEvent::kGivenBack) fputs("display given back\n", stderr);
}

// The emulated PC's own fatal end gives the display back before its message, so that the
// terminal shows the message.
TEST(DisplayListenerDeathTest, GivenBackBeforeTheMachinesFatalMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        rig::Pc pc;
        host::emu::SetDisplayListener(SayGivenBack);
        pc::BiosReadKey();
      },
      "display given back\nemulated PC: the program waits for a key");
}

}  // namespace
