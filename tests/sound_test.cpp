// The timer hook and the speaker, as the emulated PC sees and plays them.
#include <gtest/gtest.h>

#include <vector>

#include "console/keyboard.h"
#include "console/sound.h"
#include "console/timer.h"
#include "tests/rig.h"

namespace {

using rig::kStillSounding;
using rig::kTick;

constexpr uint32_t kDivisor2048 = 582;  // 1193181 / 2048
constexpr uint32_t kDivisor1024 = 1165;

// A handler standing in for a resident program that hooked the timer before us: it counts and
// chains to the BIOS.
int residentTicks = 0;
// Must be filled with the vector found before ResidentTimer is hooked, or the chain would lead to
// address 0:0 or back into ResidentTimer itself.
pc::FarAddress residentPrevious = {0, 0};
void ResidentTimer() {
  ++residentTicks;
  pc::CallAsInterrupt(residentPrevious);
}

// Only the first tone varies in length with the offset: begun at kTick - 1 it lasts one tick and
// one cycle, while the other two start on a tick and last exactly two.
TEST(BeepError, PlaysHighLowHighTwoTicksEachAndReturnsBeforeTheLastEnds) {
  // However far into a tick the beep starts, the first tone ends on the second tick and each
  // wait ends on the tick that ends the tone before it.
  for (uint64_t offset : {uint64_t{0}, kTick / 2, kTick - 1}) {
    SCOPED_TRACE(offset);
    rig::Pc pc;
    TimerInstall(0xFFFF);
    pc.Run(offset);
    BeepError();
    EXPECT_EQ(pc.Now(), 4 * kTick) << "returns on the fourth tick";
    EXPECT_EQ(SoundActive, 1);
    pc.RunTicks(3);
    std::vector<rig::Tone> tones = pc.Tones();
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[0].divisor, kDivisor2048);
    EXPECT_EQ(tones[1].divisor, kDivisor1024);
    EXPECT_EQ(tones[2].divisor, kDivisor2048);
    EXPECT_EQ(tones[0].start, offset);
    EXPECT_EQ(tones[0].end, 2 * kTick);
    EXPECT_EQ(tones[1].start, 2 * kTick) << "no pause between the tones";
    EXPECT_EQ(tones[1].end, 4 * kTick);
    EXPECT_EQ(tones[2].start, 4 * kTick);
    EXPECT_EQ(tones[2].end, 6 * kTick) << "the timer ends the last tone two ticks later";
    EXPECT_EQ(SoundActive, 0);
    EXPECT_FALSE(pc.Sounding());
  }
}

// The divisor must fit in 16 bits. At 18 Hz it would be 1193181 / 18 = 66287, over 65535, so no
// tone starts; 19 Hz gives 62799. At the other end 65535 Hz gives 18.2, cut to 18.
TEST(SoundOn, DivisorFromTheFrequencyAndNothingBelow19Hz) {
  struct Case {
    uint16_t freq;
    uint32_t divisor;  // 0: no tone
  };
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{18, 0}, Case{19, 62799}, Case{1024, kDivisor1024},
                 Case{2048, kDivisor2048}, Case{65535, 18}}) {
    SCOPED_TRACE(c.freq);
    rig::Pc pc;
    TimerInstall(0xFFFF);
    SoundOn(c.freq, 5);
    if (c.divisor == 0) {
      EXPECT_FALSE(pc.Sounding());
      EXPECT_EQ(SoundActive, 0);
      EXPECT_EQ(SoundTicks, 0);
      EXPECT_TRUE(pc.Tones().empty());
    } else {
      EXPECT_TRUE(pc.Sounding());
      EXPECT_EQ(pc.TimerDivisor(2), c.divisor);
      EXPECT_EQ(SoundActive, 1);
      EXPECT_EQ(SoundTicks, 5);
    }
  }
}

// Without the hook no tick would count the tone down and end it. The 7 in SoundTicks is a marker:
// a call that went ahead would overwrite it with 5.
TEST(SoundOn, DoesNothingWhileTheTimerHookIsNotInstalled) {
  rig::Pc pc;
  SoundTicks = 7;  // as an earlier tone left it
  SoundOn(2048, 5);
  EXPECT_FALSE(pc.Sounding());
  EXPECT_EQ(SoundActive, 0);
  EXPECT_EQ(SoundTicks, 7);
  TimerInstall(0xFFFF);
  TimerRemove();
  SoundOn(2048, 5);
  EXPECT_FALSE(pc.Sounding());
  EXPECT_EQ(SoundTicks, 7);
  EXPECT_TRUE(pc.Tones().empty());
}

// A tone started a third into a tick loses that third: a count of 2 sounds for one and two thirds
// ticks. A count of 0 ends on the first tick, just like 1.
TEST(SoundOn, LastsItsTicksCountedFromTheNextTick) {
  struct Case {
    uint16_t ticks;
    uint64_t endsAt;  // in ticks of the machine
  };
  for (Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{10, 10}}) {
    SCOPED_TRACE(c.ticks);
    rig::Pc pc;
    TimerInstall(0xFFFF);
    pc.Run(kTick / 3);
    SoundOn(1024, c.ticks);
    pc.RunTicks(12);
    std::vector<rig::Tone> tones = pc.Tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].start, kTick / 3);
    EXPECT_EQ(tones[0].end, c.endsAt * kTick);
    EXPECT_EQ(SoundActive, 0);
  }
}

TEST(SoundOn, ASecondToneReplacesTheFirstAtOnce) {
  rig::Pc pc;
  TimerInstall(0xFFFF);
  SoundOn(2048, 10);
  pc.RunTicks(1);
  SoundOn(1024, 2);
  // Had the first tone's count of 10 survived, the speaker would sound well past tick 3; the new
  // count of 2 starts at tick 1.
  pc.RunTicks(12);
  std::vector<rig::Tone> tones = pc.Tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].divisor, kDivisor2048);
  EXPECT_EQ(tones[0].end, kTick);
  EXPECT_EQ(tones[1].divisor, kDivisor1024);
  EXPECT_EQ(tones[1].start, kTick);
  EXPECT_EQ(tones[1].end, 3 * kTick) << "two ticks after the second call";
}

TEST(SoundOnAndOff, LeaveTheOtherBitsOfPort61hAlone) {
  rig::Pc pc;
  // Bits 0 and 1 of the port drive the speaker and are clear in ACh, so the tone must give ACh |
  // 03h = AFh.
  pc::OutPort(pc::kPortSpeaker, 0xAC);
  TimerInstall(0xFFFF);
  SoundOn(2048, 3);
  EXPECT_EQ(pc::InPort(pc::kPortSpeaker), 0xAF);
  SoundOff();
  EXPECT_EQ(pc::InPort(pc::kPortSpeaker), 0xAC);
  EXPECT_FALSE(pc.Sounding());
  EXPECT_EQ(SoundActive, 0);
  EXPECT_EQ(SoundTicks, 3) << "SoundOff leaves the count";
}

TEST(SoundOff, SilencesTheSpeakerAlsoWithoutTheHook) {
  rig::Pc pc;
  pc::OutPort(pc::kPortSpeaker, pc::InPort(pc::kPortSpeaker) | 0x03);
  EXPECT_TRUE(pc.Sounding()) << "channel 2 as the BIOS left it";
  SoundOff();
  EXPECT_FALSE(pc.Sounding());
}

TEST(TimerInstall, HooksTheTimerOnceAndTimerRemoveGivesBackHandlerAndRate) {
  rig::Pc pc;
  // A resident program hooked the timer before us.
  residentTicks = 0;
  residentPrevious = pc::GetVector(pc::kIntTimer);
  pc::FarAddress resident = pc::HandlerAddress(ResidentTimer);
  pc::SetVector(pc::kIntTimer, resident);

  TimerInstall(0xFFFF);
  EXPECT_EQ(TimerInstalled, 1);
  EXPECT_EQ(pc.Vector(pc::kIntTimer), pc::HandlerAddress(TimerTick));
  EXPECT_EQ(pc.TimerDivisor(0), 0xFFFFu);
  // Hooking again would save TimerTick as its own previous handler, and the chain would never
  // reach the resident program.
  TimerInstall(0x1000);  // ignored
  EXPECT_EQ(pc.TimerDivisor(0), 0xFFFFu);
  EXPECT_EQ(ChainRatio, 1u);
  EXPECT_EQ(PreviousTimerHandler, resident);

  pc.RunTicks(3);
  EXPECT_EQ(residentTicks, 3) << "TimerTick chains to the handler it found";
  SoundOn(2048, 100);
  TimerRemove();
  EXPECT_EQ(TimerInstalled, 0);
  EXPECT_EQ(pc.Vector(pc::kIntTimer), resident);
  EXPECT_EQ(pc.TimerDivisor(0), 65536u);
  EXPECT_FALSE(pc.Sounding()) << "a tone still sounding is silenced";
  EXPECT_EQ(SoundActive, 0);
  TimerRemove();  // ignored
  EXPECT_EQ(pc.Vector(pc::kIntTimer), resident);

  uint32_t before = pc.BiosTicks();
  pc.RunTicks(4);
  // Three ticks came through TimerTick, and four straight from the vector after the removal.
  EXPECT_EQ(residentTicks, 7);
  EXPECT_EQ(pc.BiosTicks(), before + 4);
}

// The expected ratio is 65535 / divisor without the fraction: 4000h gives 3 and 1000h gives 15.
// Divisor 0, which the timer chip takes as 65536, gives 1. At ratio 3, 12 ticks pass 4 on to the
// BIOS.
TEST(TimerTick, PassesTicksOnToTheBiosAtTheChainRatio) {
  struct Case {
    uint16_t divisor;
    uint32_t chainRatio;
    uint32_t ticks;
    uint32_t biosTicks;  // counted by the BIOS's handler meanwhile
  };
  for (Case c : {Case{0xFFFF, 1, 10, 10}, Case{0, 1, 10, 10}, Case{0x8000, 1, 10, 10},
                 Case{0x4000, 3, 12, 4}, Case{0x1000, 15, 45, 3}}) {
    SCOPED_TRACE(c.divisor);
    rig::Pc pc;
    TimerInstall(c.divisor);
    EXPECT_EQ(pc.TimerDivisor(0), c.divisor == 0 ? 65536u : c.divisor);
    EXPECT_EQ(ChainRatio, c.chainRatio);
    uint32_t ticks = pc::TickClock();
    uint32_t bios = pc.BiosTicks();
    uint64_t delivered = host::emu::InterruptsDelivered(0);
    pc.RunTicks(c.ticks);
    EXPECT_EQ(pc.BiosTicks() - bios, c.biosTicks);
    EXPECT_EQ(pc::TickClock() - ticks, c.biosTicks) << "the program's clock follows the BIOS";
    EXPECT_EQ(host::emu::InterruptsDelivered(0) - delivered, c.ticks)
        << "every tick is acknowledged, so the timer keeps running";
    // Each case runs a whole multiple of its ratio, such as 45 ticks at 15, so no partial count is
    // left.
    EXPECT_EQ(ChainCount, 0u);
  }
}

TEST(TimerSetRate, ChangesTheRateOnlyWhileInstalled) {
  rig::Pc pc;
  TimerSetRate(0x1000);
  EXPECT_EQ(pc.TimerDivisor(0), 65536u);
  EXPECT_EQ(ChainRatio, 0u);
  TimerInstall(0xFFFF);
  TimerSetRate(0);
  EXPECT_EQ(pc.TimerDivisor(0), 65536u);
  EXPECT_EQ(ChainRatio, 1u);
  TimerSetRate(0x2000);
  EXPECT_EQ(pc.TimerDivisor(0), 0x2000u);
  EXPECT_EQ(ChainRatio, 7u);
  EXPECT_TRUE(pc.InterruptsEnabled());
}

TEST(Siren, SweepsUpAndDownTwiceAndLeavesTheLastCountToTheTimer) {
  rig::Pc pc;
  TimerInstall(0xFFFF);
  Siren();
  std::vector<uint32_t> steps;
  std::vector<uint32_t> expected;
  // A round is 80 steps up and 80 down, so two rounds make the 320 steps of 8 ms checked below.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t f = 420; f <= 499; ++f) steps.push_back(f);
    for (uint32_t f = 499; f >= 420; --f) steps.push_back(f);
  }
  for (uint32_t f : steps) {
    // 499 Hz twice at the turn, and 420 Hz twice between the rounds, is one tone.
    if (expected.empty() || expected.back() != pc::kTimerClockHz / f) {
      expected.push_back(pc::kTimerClockHz / f);
    }
  }
  std::vector<uint32_t> played;
  for (const rig::Tone& t : pc.Tones()) played.push_back(t.divisor);
  EXPECT_EQ(played, expected);
  EXPECT_FALSE(pc.Sounding());
  EXPECT_EQ(SoundActive, 1) << "the speaker bits went off without SoundOff";
  EXPECT_EQ(pc.Now(), 320 * host::emu::CyclesForMilliseconds(8));
  // The speaker is already silent; these ticks let the remaining count run out so that the timer
  // clears SoundActive.
  pc.RunTicks(8);
  EXPECT_EQ(SoundActive, 0);
}

}  // namespace
