// The DOS console input services (input status 0Bh, input without echo 07h) on the emulated
// PC: they read the BIOS's type-ahead buffer, and a key without a character comes as 0 and then
// its scan code.
#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "platform/dos.h"
#include "tests/rig.h"

namespace {

TEST(DosConsole, GivesCharactersAndExtendedKeysAsZeroThenTheirScanCode) {
  rig::Pc pc;
  for (const char* key : {"a", "Enter", "Up", "Esc", "Alt+C", "F1", "."}) pc.Type(key);
  const uint8_t expected[] = {'a', 13, 0, 0x48, 27, 0, 0x2E, 0, 0x3B, '.'};
  for (uint8_t byte : expected) EXPECT_EQ(dos::ConsoleInputNoEcho(), byte);
}

TEST(DosConsole, InputStatusSeesWaitingKeysAndThePendingScanCode) {
  rig::Pc pc;
  EXPECT_EQ(dos::InputStatus(), 0);
  pc.Type("Down");
  pc::InPort(pc::kPortSpeaker);  // the key arrives inside a platform call
  EXPECT_EQ(dos::InputStatus(), 0xFF);
  EXPECT_EQ(pc.KeysBuffered(), 1u);  // the check leaves the key where it is
  EXPECT_EQ(dos::ConsoleInputNoEcho(), 0);
  // The buffer is empty now, but the second half of the key waits.
  EXPECT_EQ(pc.KeysBuffered(), 0u);
  EXPECT_EQ(dos::InputStatus(), 0xFF);
  EXPECT_EQ(dos::ConsoleInputNoEcho(), 0x50);
  EXPECT_EQ(dos::InputStatus(), 0);
}

TEST(DosConsole, SharesTheBufferWithTheBiosServices) {
  rig::Pc pc;
  pc.TypeText("xy");
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_EQ(dos::ConsoleInputNoEcho(), 'y');
}

TEST(DosConsole, AWaitLetsTheVirtualClockRunToTheKey) {
  rig::Pc pc;
  pc.Type("z", 700);
  EXPECT_EQ(dos::ConsoleInputNoEcho(), 'z');
  EXPECT_EQ(pc.Now(), host::emu::CyclesForMilliseconds(700));
}

TEST(DosConsole, APollingLoopOnInputStatusLetsTheVirtualClockRun) {
  rig::Pc pc;
  pc.Type("Esc", 400);
  while (dos::InputStatus() == 0) {
  }
  EXPECT_EQ(pc.Now(), host::emu::CyclesForMilliseconds(400));
  EXPECT_EQ(dos::ConsoleInputNoEcho(), 27);
}

TEST(DosConsole, AFreshMachineHasNoScanCodePending) {
  {
    rig::Pc pc;
    pc.Type("F2");
    EXPECT_EQ(dos::ConsoleInputNoEcho(), 0);
  }
  rig::Pc pc;
  EXPECT_EQ(dos::InputStatus(), 0);
}

}  // namespace
