// Keyboard input as the user sees it: the codes GetKey returns for the keys struck, and the
// waits on the tick clock.
#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "console/timer.h"
#include "tests/rig.h"

namespace {

using rig::kBiosTick;
using rig::kTick;

// A key word holds the scan code in its high byte and the character in its low byte. A nonzero
// character is the answer itself; with a zero character the answer is 256 plus the scan code. F1
// has scan code 0x3B = 59, giving 256 + 59 = 315, and Ctrl+Break, whose word is 0, gives 256 + 0 =
// 256.
TEST(GetKey, GivesTheCharacterOrTwoHundredFiftySixPlusTheScanCode) {
  struct Case {
    const char* key;
    KeyCode code;
  };
  const Case cases[] = {
      {"a", 97},        {"A", 65},      {"Ctrl+A", 1},  {"Enter", 13},      {"Esc", 27},
      {"Backspace", 8}, {"Tab", 9},     {"Space", 32},  {"Ctrl+C", 3},      {"1", 49},
      {"!", 33},        {".", 46},      {"F1", 315},    {"F10", 324},       {"Alt+A", 286},
      {"Alt+C", 302},   {"Alt+I", 279}, {"Alt+S", 287}, {"Up", 328},        {"PgUp", 329},
      {"Down", 336},    {"PgDn", 337},  {"Left", 331},  {"Right", 333},     {"Home", 327},
      {"End", 335},     {"Ins", 338},   {"Del", 339},   {"Shift+Tab", 271}, {"Ctrl+Break", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    rig::Pc pc;
    pc.Type(c.key);
    EXPECT_EQ(GetKey(), c.code);
    EXPECT_EQ(LastKey, c.code);
  }
}

TEST(GetKey, ABlankedBufferEntryGivesTwoHundredFiftySix) {
  rig::Pc pc;
  pc.Type("Ctrl+C");
  pc.Type("x");
  pc::InPort(pc::kPortSpeaker);  // the keys arrive inside a platform call
  ASSERT_EQ(pc.KeysBuffered(), 2u);
  // What the keyboard filter does to a Ctrl+C at the head of the buffer.
  uint16_t head = pc::ReadBiosWord(pc::kBiosKeyHead);
  // The word at kBiosKeyHead is the place of the oldest entry, not the entry itself, so a second
  // read is needed to get the key.
  ASSERT_EQ(pc::ReadBiosWord(head), pc::kKeyCtrlC);
  // Zeroing the word leaves the entry in the queue: GetKey still takes it, as character 0 and scan
  // code 0, and the x behind it comes out next.
  pc::WriteBiosWord(head, 0x0000);
  EXPECT_EQ(GetKey(), 256);
  EXPECT_EQ(GetKey(), 'x');
}

TEST(GetKey, AKeyTypedBeforeTheCallComesAtOnceAndKeysComeInOrder) {
  rig::Pc pc;
  pc.TypeText("Ab1");
  pc.Type("Up");
  pc.RunTicks(5);
  EXPECT_EQ(pc.KeysBuffered(), 4u);
  uint64_t now = pc.Now();
  EXPECT_EQ(GetKey(), 'A');
  EXPECT_EQ(GetKey(), 'b');
  EXPECT_EQ(GetKey(), '1');
  EXPECT_EQ(GetKey(), 328);
  EXPECT_EQ(pc.Now(), now) << "no waiting";
  EXPECT_EQ(pc.KeysBuffered(), 0u);
}

TEST(GetKey, WaitsUntilTheKeyIsStruck) {
  rig::Pc pc;
  TimerInstall(0xFFFF);
  pc.Type("Enter", 300);
  // The delay counts from the key before it: Esc is struck at 300 + 1000 = 1300 ms.
  pc.Type("Esc", 1000);
  EXPECT_EQ(GetKey(), 13);
  EXPECT_EQ(pc.Now(), host::emu::CyclesForMilliseconds(300));
  EXPECT_EQ(GetKey(), 27);
  EXPECT_EQ(pc.Now(), host::emu::CyclesForMilliseconds(1300));
  EXPECT_EQ(pc::TickClock(), 1300 * pc::kTimerClockHz / 1000 / kTick) << "the clock went on";
}

TEST(GetKey, KeepsTheShiftAndLockFlagsReadWithTheKey) {
  struct Case {
    const char* key;
    uint8_t locks;
    uint16_t shiftState;
  };
  for (Case c : {Case{"a", 0, 0}, Case{"A", 0, pc::kShiftLeft}, Case{"Alt+S", 0, pc::kShiftAlt},
                 Case{"Ctrl+Left", 0, pc::kShiftCtrl},
                 Case{"a", pc::kLockCaps | pc::kLockNum, pc::kLockCaps | pc::kLockNum},
                 Case{"Shift+Tab", pc::kLockInsert, pc::kLockInsert | pc::kShiftLeft}}) {
    SCOPED_TRACE(c.key);
    rig::Pc pc;
    // The locks are set in the BIOS flag byte before the key is typed, and the key's own shift is
    // added to them: Shift+Tab with the insert lock on must give both flags.
    pc::WriteBiosByte(pc::kBiosShiftFlags, c.locks);
    pc.Type(c.key);
    // Called for its effect on ShiftState; the key code is covered by the tests above.
    GetKey();
    EXPECT_EQ(ShiftState, c.shiftState);
  }
}

TEST(WaitTicks, ZeroReturnsAtOnce) {
  rig::Pc pc;
  TimerInstall(0xFFFF);
  // Starting in mid-tick shows up a wait that would run on to the next tick boundary.
  pc.Run(kTick / 2);
  EXPECT_EQ(WaitTicks(0), 0u);
  EXPECT_EQ(pc.Now(), kTick / 2);
}

TEST(WaitTicks, TwoEndsOnTheSecondTick) {
  // At the program's rate and at the BIOS's own, from anywhere within a tick.
  for (bool installed : {true, false}) {
    for (uint64_t offset : {uint64_t{0}, uint64_t{1}, kTick / 2, kTick - 1}) {
      SCOPED_TRACE(testing::Message() << "installed " << installed << " offset " << offset);
      rig::Pc pc;
      if (installed) TimerInstall(0xFFFF);
      uint64_t tick = installed ? kTick : kBiosTick;
      pc.Run(offset);
      EXPECT_EQ(WaitTicks(2), 2u);
      // The wait counts tick boundaries, not whole tick lengths, so its end does not depend on the
      // offset. At the installed rate, a start at kTick - 1 waits kTick + 1 cycles, a start at 0
      // the full 2 * kTick.
      EXPECT_EQ(pc.Now(), 2 * tick);
    }
  }
}

int idleCalls = 0;
void CountingIdleHook() {
  ++idleCalls;
  // The hook makes a platform call of its own, and the wait must still end exactly on the third
  // tick.
  pc::InPort(pc::kPortSpeaker);
}

TEST(WaitTicks, CallsTheIdleHookWhileItWaits) {
  rig::Pc pc;
  idleCalls = 0;
  SetIdleHook(CountingIdleHook);
  EXPECT_EQ(WaitTicks(3), 3u);
  EXPECT_GT(idleCalls, 0);
  EXPECT_EQ(pc.Now(), 3 * kBiosTick);
}

void SlowIdleHook() {
  pc::DelayMilliseconds(150);
}

TEST(WaitTicks, ReportsTheTicksThatActuallyPassed) {
  // An idle hook that holds the wait up for almost three ticks: the wait reports them.
  rig::Pc pc;
  SetIdleHook(SlowIdleHook);
  // BIOS ticks are about 55 ms apart, so during the 150 ms delay two pass, near 55 and 110 ms, and
  // the third is still to come. The result may thus exceed the number asked for.
  EXPECT_EQ(WaitTicks(1), 2u);
}

}  // namespace
