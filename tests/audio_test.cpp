// The error beep through the sound output's own path: the speaker's changes, the queue to the
// audio thread and the mixer that fills the device's buffers, rendered here into a buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "console/sound.h"
#include "console/timer.h"
#include "tests/rig.h"

namespace {

constexpr int kRate = 48000;

// Sign changes in samples [from, to), ignoring silence.
int Crossings(const std::vector<int16_t>& s, size_t from, size_t to) {
  int crossings = 0;
  int last = 0;
  for (size_t i = from; i < to; ++i) {
    int sign = s[i] > 0 ? 1 : s[i] < 0 ? -1 : 0;
    if (sign != 0 && last != 0 && sign != last) ++crossings;
    if (sign != 0) last = sign;
  }
  return crossings;
}

bool Silent(const std::vector<int16_t>& s, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (s[i] != 0) return false;
  }
  return true;
}

size_t SampleAt(uint64_t cycles) {
  return size_t(cycles * kRate / pc::kTimerClockHz);
}

TEST(Audio, TheErrorBeepSoundsHighLowHigh) {
  rig::Pc pc;
  if (!pc.CaptureAudio(kRate)) GTEST_SKIP() << "built without SDL2: no sound output";
  TimerInstall(0xFFFF);
  BeepError();
  pc.RunTicks(4);
  uint64_t tick = rig::kTick;
  std::vector<int16_t> samples = pc.RenderAudio(SampleAt(8 * tick));

  struct Segment {
    uint64_t from, to;  // in ticks
    double hz;
  };
  for (Segment seg : {Segment{0, 2, 2048}, Segment{2, 4, 1024}, Segment{4, 6, 2048}}) {
    SCOPED_TRACE(seg.hz);
    // A margin at both ends keeps the changes out of the count.
    size_t from = SampleAt(seg.from * tick) + 48;
    size_t to = SampleAt(seg.to * tick) - 48;
    double seconds = double(to - from) / kRate;
    double hz = Crossings(samples, from, to) / (2 * seconds);
    EXPECT_NEAR(hz, seg.hz, seg.hz * 0.01);
  }
  EXPECT_TRUE(Silent(samples, SampleAt(6 * tick) + 1, samples.size())) << "silent after";
}

}  // namespace
