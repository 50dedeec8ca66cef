// The emulated PC itself: its vectors and BIOS handlers, the timer and the interrupt
// controller, the type-ahead buffer, the keys on their way and the door for a key source.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/host/machine/emulator.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "tests/rig.h"

namespace {

using rig::kBiosTick;

int calls = 0;
void CountCalls() {
  ++calls;
}
void CountAndAcknowledge() {
  ++calls;
  pc::OutPort(pc::kPortPicCommand, pc::kEndOfInterrupt);
}

TEST(EmulatedPc, StartsWithTheBiosAndDosHandlersInstalled) {
  rig::Pc pc;
  EXPECT_EQ(pc.Vector(pc::kIntTimer), (pc::FarAddress{0xF000, 0xFEA5}));
  EXPECT_EQ(pc.Vector(pc::kIntKeyboard), (pc::FarAddress{0xF000, 0xE987}));
  // Ctrl-Break, Ctrl-C and critical error: harmless when called.
  for (uint8_t v : {pc::kIntCtrlBreak, pc::kIntCtrlC, pc::kIntCriticalError, uint8_t{0x1C}}) {
    SCOPED_TRACE(int(v));
    pc::FarAddress handler = pc::GetVector(v);
    EXPECT_NE(handler.segment, 0);
    pc::CallAsInterrupt(handler);
  }
  EXPECT_EQ(pc.BiosWord(pc::kBiosKeyHead), pc::kBiosKeyBuffer);
  EXPECT_EQ(pc.BiosWord(pc::kBiosKeyTail), pc::kBiosKeyBuffer);
  EXPECT_EQ(pc.BiosTicks(), 0u);
  EXPECT_EQ(pc.TimerDivisor(0), 65536u);
  EXPECT_FALSE(pc.Sounding());
  EXPECT_TRUE(pc.InterruptsEnabled());
}

TEST(EmulatedPc, VectorsHoldWhatIsSetAndHandlerAddressesStay) {
  rig::Pc pc;
  pc::FarAddress mine = pc::HandlerAddress(CountCalls);
  EXPECT_EQ(pc::HandlerAddress(CountCalls), mine);
  EXPECT_NE(pc::HandlerAddress(CountAndAcknowledge), mine);
  pc::SetVector(0x60, mine);
  EXPECT_EQ(pc::GetVector(0x60), mine);
  calls = 0;
  pc::CallAsInterrupt(pc::GetVector(0x60));
  EXPECT_EQ(calls, 1);
}

TEST(EmulatedPc, TheTimerDivisorSetsTheTickRate) {
  struct Case {
    uint16_t divisor;
    uint32_t ticksInASecond;
  };
  for (Case c : {Case{0xFFFF, 18}, Case{0, 18}, Case{0x8000, 36}, Case{1193, 1000}}) {
    SCOPED_TRACE(c.divisor);
    rig::Pc pc;
    pc::OutPort(pc::kPortTimerControl, 0x36);
    pc::OutPort(pc::kPortTimer0, uint8_t(c.divisor));
    pc::OutPort(pc::kPortTimer0, uint8_t(c.divisor >> 8));
    pc.Run(pc::kTimerClockHz);
    EXPECT_EQ(pc.BiosTicks(), c.ticksInASecond);
    EXPECT_EQ(pc::TickClock(), c.ticksInASecond);
  }
}

TEST(EmulatedPc, ATimerHandlerThatForgetsTheEndOfInterruptStopsTheClock) {
  rig::Pc pc;
  calls = 0;
  pc::SetVector(pc::kIntTimer, pc::HandlerAddress(CountCalls));
  pc.RunTicks(1);
  pc.Type("a");
  pc.RunTicks(4);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pc.KeysBuffered(), 0u) << "the keyboard's interrupt waits behind the timer's";
  pc::OutPort(pc::kPortPicCommand, pc::kEndOfInterrupt);
  EXPECT_EQ(calls, 2) << "the tick pending meanwhile";
  EXPECT_EQ(pc.KeysBuffered(), 0u);
  pc::SetVector(pc::kIntTimer, pc::HandlerAddress(CountAndAcknowledge));
  pc::OutPort(pc::kPortPicCommand, pc::kEndOfInterrupt);
  EXPECT_EQ(pc.KeysBuffered(), 1u);
  pc.RunTicks(5);
  EXPECT_EQ(calls, 7);
}

TEST(EmulatedPc, InterruptsComeOnlyInsidePlatformCallsAndNotWhileDisabled) {
  rig::Pc pc;
  pc.Type("a");
  EXPECT_EQ(pc.KeysBuffered(), 0u) << "not between two statements of the program";
  pc::InPort(pc::kPortSpeaker);
  EXPECT_EQ(pc.KeysBuffered(), 1u);

  uint64_t lost = host::emu::InterruptsLost(0);
  pc::DisableInterrupts();
  pc.Type("b");
  pc.RunTicks(3);
  EXPECT_EQ(pc.BiosTicks(), 0u);
  EXPECT_EQ(pc.KeysBuffered(), 1u);
  pc::EnableInterrupts();
  EXPECT_EQ(pc.BiosTicks(), 1u) << "the tick pending is delivered at once";
  EXPECT_EQ(host::emu::InterruptsLost(0) - lost, 2u) << "the ones before it are lost";
  EXPECT_EQ(pc.KeysBuffered(), 2u);
}

TEST(EmulatedPc, TheBiosKeyServicesTakeKeysEvenFromACallerThatDisabledInterrupts) {
  rig::Pc pc;
  pc::DisableInterrupts();
  pc.Type("q", 200);
  EXPECT_EQ(pc::BiosReadKey(), 0x1071);
  EXPECT_FALSE(pc.InterruptsEnabled()) << "the caller's flag comes back";
}

TEST(EmulatedPc, TheTypeAheadBufferHoldsFifteenKeys) {
  rig::Pc pc;
  for (int i = 0; i < 16; ++i) pc.TypeWord(uint16_t(0x1E61 + i));
  pc::InPort(pc::kPortSpeaker);
  EXPECT_EQ(pc.KeysBuffered(), 15u) << "the sixteenth is dropped";
  EXPECT_EQ(pc.BiosWord(pc::kBiosKeyTail), 0x3C);
  uint16_t word = 0;
  EXPECT_EQ(pc::BiosKeyAvailable(&word), 1);
  EXPECT_EQ(word, 0x1E61);
  // Round and round the buffer, in order.
  uint16_t next = 0x1E61;
  for (int i = 0; i < 15; ++i) EXPECT_EQ(pc::BiosReadKey(), next++);
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) pc.TypeWord(uint16_t(next + i));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pc::BiosReadKey(), next++);
  }
  EXPECT_EQ(pc::BiosKeyAvailable(nullptr), 0);
  uint16_t head = pc.BiosWord(pc::kBiosKeyHead);
  EXPECT_GE(head, 0x1E);
  EXPECT_LE(head, 0x3C);
}

TEST(EmulatedPc, CtrlBreakEmptiesTheBufferCallsInterrupt1BhAndLeavesABlankEntry) {
  rig::Pc pc;
  calls = 0;
  pc::SetVector(pc::kIntCtrlBreak, pc::HandlerAddress(CountCalls));
  pc.TypeText("abc");
  pc.Type("Ctrl+Break");
  pc.Type("d");
  pc::InPort(pc::kPortSpeaker);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pc.BiosByte(pc::kBiosBreakFlag) & 0x80, 0x80);
  EXPECT_EQ(pc::BiosReadKey(), 0x0000);
  EXPECT_EQ(pc::BiosReadKey(), 0x2064);
}

TEST(EmulatedPc, ScriptedKeysArriveAfterTheirDelays) {
  rig::Pc pc;
  pc.Type("a", 100);
  pc.Type("b", 100);
  pc.Run(host::emu::CyclesForMilliseconds(99));
  EXPECT_EQ(pc.KeysBuffered(), 0u);
  pc.Run(host::emu::CyclesForMilliseconds(2));
  EXPECT_EQ(pc.KeysBuffered(), 1u);
  pc.Run(host::emu::CyclesForMilliseconds(100));
  EXPECT_EQ(pc.KeysBuffered(), 2u);
  EXPECT_EQ(pc.KeysInTransit(), 0u);
  // A key scripted when none is waiting counts its delay from now.
  pc.Type("c", 50);
  uint64_t typed = pc.Now();
  EXPECT_EQ(pc::BiosReadKey(), 0x1E61);
  EXPECT_EQ(pc::BiosReadKey(), 0x3062);
  EXPECT_EQ(pc::BiosReadKey(), 0x2E63);
  EXPECT_EQ(pc.Now(), typed + host::emu::CyclesForMilliseconds(50));
}

TEST(EmulatedPc, EachKeyRaisesTheKeyboardInterruptWhenStruckAndWhenLetGo) {
  rig::Pc pc;
  uint64_t before = host::emu::InterruptsDelivered(1);
  pc.Type("Shift+Tab");
  pc::InPort(pc::kPortSpeaker);
  EXPECT_EQ(host::emu::InterruptsDelivered(1) - before, 2u);
  EXPECT_EQ(pc::InPort(pc::kPortKeyboardData), 0x8F) << "the release of scan code 0Fh";
  EXPECT_EQ(pc.KeysBuffered(), 1u);
  EXPECT_EQ(pc.BiosByte(pc::kBiosShiftFlags), pc::kShiftLeft);
}

TEST(EmulatedPc, APollingLoopOnTheKeyboardLetsTheVirtualClockRun) {
  rig::Pc pc;
  pc.Type("Esc", 500);
  int polls = 0;
  while (!pc::BiosKeyAvailable(nullptr)) ++polls;
  EXPECT_GT(polls, 0);
  EXPECT_EQ(pc.Now(), host::emu::CyclesForMilliseconds(500));
  EXPECT_EQ(pc::BiosReadKey(), pc::kKeyEsc);
}

TEST(EmulatedPc, APollingLoopCountsItsHourFromWhenItBeganToLook) {
  constexpr uint64_t kHour = uint64_t{3600} * pc::kTimerClockHz;
  rig::Pc pc;
  // Two hours of other work before the program first looks for a key.
  pc.Run(2 * kHour);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(pc::BiosKeyAvailable(nullptr), 0);
  // A key read with the BIOS service an hour later ends that search too.
  pc.Type("a", 61 * 60 * 1000);
  EXPECT_EQ(pc::BiosReadKey(), 0x1E61);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(pc::BiosKeyAvailable(nullptr), 0);
}

TEST(EmulatedPc, DelayLetsTheTimeRun) {
  rig::Pc pc;
  pc::DelayMilliseconds(300);
  EXPECT_EQ(pc.Now(), host::emu::CyclesForMilliseconds(300));
  EXPECT_EQ(pc::TickClock(), 5u);  // 300 ms / 54.9 ms
}

TEST(EmulatedPcDeathTest, SaysWhatIsWrongInsteadOfHanging) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        rig::Pc pc;
        pc::BiosReadKey();
      },
      "no scripted key is left");
  EXPECT_DEATH(
      {
        rig::Pc pc;
        while (!pc::BiosKeyAvailable(nullptr)) {
        }
      },
      "looked for a key for an hour");
  EXPECT_DEATH(
      {
        rig::Pc pc;
        pc::CallAsInterrupt(pc::FarAddress{0x1234, 0x5678});
      },
      "1234:5678, where there is no code");
}

// A key source as the terminal's decoder will be: it reads what is there and hands each key
// to the machine.
int sourceFd = -1;
bool ReadSource() {
  char bytes[16];
  ssize_t n = read(sourceFd, bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) {
    host::emu::KeyArrived(pc::KeyForChar(static_cast<uint8_t>(bytes[i])));
  }
  return n > 0;
}

TEST(EmulatedPc, AKeySourceHandsItsKeysInThroughTheDoor) {
  for (host::emu::Clock clock : {host::emu::Clock::kReal, host::emu::Clock::kVirtual}) {
    host::emu::Start(clock, false);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    sourceFd = fds[0];
    host::emu::SetKeySource(fds[0], ReadSource);
    ASSERT_EQ(write(fds[1], "hi\r", 3), 3);
    EXPECT_EQ(pc::BiosReadKey(), 0x2368);
    EXPECT_EQ(pc::BiosReadKey(), 0x1769);
    EXPECT_EQ(pc::BiosReadKey(), pc::kKeyEnter);
    close(fds[1]);
    close(fds[0]);
    host::emu::Stop();
  }
}

}  // namespace

namespace {

// With the real clock and no handler of the program on the timer, the machine leaves the clock
// alone between the calls that look at the time; what fell due meanwhile reaches the BIOS's
// count when something looks, and never a handler installed afterwards.
TEST(EmulatedPc, TicksOwedBeforeATimerHandlerIsInstalledGoToTheBios) {
  host::emu::Start(host::emu::Clock::kReal, false);
  uint16_t before = pc::ReadBiosWord(pc::kBiosTickCount);
  usleep(150000);                                                    // more than two ticks
  for (int i = 0; i < 100; ++i) pc::WriteCell({0xB800, 0}, 0x0720);  // work, no look at the time
  calls = 0;
  pc::SetVector(pc::kIntTimer, pc::HandlerAddress(CountAndAcknowledge));
  EXPECT_EQ(calls, 0);
  EXPECT_GE(uint16_t(pc::ReadBiosWord(pc::kBiosTickCount) - before), 2);
  usleep(150000);
  pc::InPort(pc::kPortSpeaker);
  EXPECT_GE(calls, 2);
  host::emu::Stop();
}

// With the real clock a machine on which nothing but the BIOS's tick count could change leaves
// the clock alone while the program only works; once anything else could see the time pass (a
// handler on the user timer interrupt, a key source, someone showing the display, a key on its
// way) the file and video services deliver the ticks as they fall due, and once it is gone the
// clock is left alone again.
void NoListener(host::emu::DisplayEvent) {}
TEST(EmulatedPc, WorkDeliversTicksOnlyWhileSomethingBesidesTheBiosCanSeeThem) {
  static int pipeFds[2] = {-1, -1};
  struct Case {
    const char* what;
    void (*make)();
    void (*undo)();  // null: it goes by itself only
  };
  const Case cases[] = {
      {"user timer handler", [] { pc::SetVector(0x1C, pc::HandlerAddress(CountCalls)); },
       [] { pc::SetVector(0x1C, host::emu::kBiosDummyHandler); }},
      {"key source",
       [] {
         ASSERT_EQ(pipe(pipeFds), 0);
         sourceFd = pipeFds[0];
         host::emu::SetKeySource(pipeFds[0], ReadSource);
       },
       [] {
         host::emu::SetKeySource(-1, nullptr);
         close(pipeFds[0]);
         close(pipeFds[1]);
       }},
      {"display listener", [] { host::emu::SetDisplayListener(NoListener); },
       [] { host::emu::SetDisplayListener(nullptr); }},
      {"key on its way", [] { host::emu::ScriptKey(pc::KeyForChar('k'), 60000); }, nullptr},
  };
  // The ticks the BIOS counted while the program did nothing but write to the screen for a few
  // ticks' time.
  auto ticksWhileWorking = [] {
    uint16_t before = host::emu::PeekBiosWord(pc::kBiosTickCount);
    for (int round = 0; round < 3; ++round) {
      usleep(60000);  // more than a tick
      for (int i = 0; i < 130; ++i) pc::WriteCell({0xB800, 0}, 0x0720);
    }
    return uint16_t(host::emu::PeekBiosWord(pc::kBiosTickCount) - before);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::emu::Start(host::emu::Clock::kReal, false);
    EXPECT_EQ(ticksWhileWorking(), 0);
    c.make();
    EXPECT_GE(ticksWhileWorking(), 2);
    if (c.undo != nullptr) {
      c.undo();
      EXPECT_EQ(ticksWhileWorking(), 0);
    }
    host::emu::Stop();
  }
}

// With the real clock a key check among other work takes the time as the clock was last read,
// and still sees a key typed meanwhile.
TEST(EmulatedPc, AKeyCheckAmongOtherWorkSeesAKeyTypedMeanwhile) {
  host::emu::Start(host::emu::Clock::kReal, false);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  sourceFd = fds[0];
  host::emu::SetKeySource(fds[0], ReadSource);
  for (int i = 0; i < 1000; ++i) {
    pc::WriteCell({0xB800, 0}, 0x0720);
    ASSERT_EQ(pc::BiosKeyAvailable(nullptr), 0);
  }
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  // Timed by the host's clock: the machine's is left to the calls under test.
  auto typed = std::chrono::steady_clock::now();
  int checks = 0;
  while (pc::BiosKeyAvailable(nullptr) == 0 &&
         std::chrono::steady_clock::now() - typed < std::chrono::seconds(2)) {
    for (int i = 0; i < 10; ++i) pc::WriteCell({0xB800, 0}, 0x0720);
    ++checks;
  }
  EXPECT_EQ(pc::BiosReadKey(), 0x256B) << "after " << checks << " checks";
  host::emu::SetKeySource(-1, nullptr);
  close(fds[0]);
  close(fds[1]);
  host::emu::Stop();
}

// A block move within video memory leaves every target cell holding what its source held
// before, however the two blocks overlap, and no other cell changes; the display counts it as
// a change.
TEST(EmulatedPc, ABlockMoveInVideoMemoryMovesAsThroughACopy) {
  struct Case {
    uint16_t to, from;  // cells from B800:0000
    uint16_t count, rows, pitch;
  };
  const Case cases[] = {
      {80 * 3 + 5, 80 * 4 + 5, 60, 10, 80},  // up a row, as a window scrolls up
      {80 * 4 + 5, 80 * 3 + 5, 60, 10, 80},  // down a row
      {80 * 2 + 9, 80 * 2 + 5, 30, 5, 80},   // right within the rows
      {80 * 2 + 5, 80 * 2 + 9, 30, 5, 80},   // left within the rows
      {80 * 7 + 3, 80 * 5 + 1, 20, 6, 80},   // down and right
      {80 * 0, 80 * 2, 80, 20, 80},          // whole rows up two
      {80 * 3, 80 * 1, 80, 20, 80},          // whole rows down two
      {80 * 20, 80 * 1, 10, 3, 80},          // apart
  };
  rig::Pc pc;
  const pc::FarAddress screen = {pc::kColourTextSegment, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    uint16_t before[2000], want[2000];
    for (uint16_t i = 0; i < 2000; ++i) {
      before[i] = uint16_t(i * 7919u);
      pc::WriteCell(pc::AddressPlus(screen, uint16_t(2 * i)), before[i]);
    }
    memcpy(want, before, sizeof want);
    for (uint16_t r = 0; r < c.rows; ++r) {
      for (uint16_t i = 0; i < c.count; ++i)
        want[c.to + r * c.pitch + i] = before[c.from + r * c.pitch + i];
    }
    uint64_t serial = host::emu::PeekDisplay().serial;
    pc::MoveCellBlock(pc::AddressPlus(screen, uint16_t(2 * c.to)),
                      pc::AddressPlus(screen, uint16_t(2 * c.from)), c.count, c.rows, c.pitch);
    EXPECT_NE(host::emu::PeekDisplay().serial, serial);
    for (uint16_t i = 0; i < 2000; ++i) {
      ASSERT_EQ(pc::ReadCell(pc::AddressPlus(screen, uint16_t(2 * i))), want[i]) << "cell " << i;
    }
  }
}

}  // namespace
