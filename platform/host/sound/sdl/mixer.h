// The speaker's changes on their way from the emulation's thread to the audio thread, and the
// mixer that turns them into samples.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace host::audio {

struct SpeakerChange {
  uint64_t cycles;  // machine time, in timer cycles
  uint32_t divisor;
  bool on;
};

// A queue with one writer (the emulation) and one reader (the audio callback), without locks.
// A change that finds it full is dropped.
class ChangeQueue {
 public:
  bool Push(const SpeakerChange& change);
  bool Peek(SpeakerChange* change) const;
  void Pop();
  void Clear();  // only while nobody reads

 private:
  static constexpr size_t kSize = 4096;
  SpeakerChange items_[kSize] = {};
  std::atomic<size_t> head_{0};
  std::atomic<size_t> tail_{0};
};

// Renders a square wave that follows the changes: sample n lies at machine time
// origin + n * kTimerClockHz / rate, and each change takes effect at the first sample at or
// after its time.
class Mixer {
 public:
  void Reset(int sampleRate, uint64_t originCycles);
  void Render(ChangeQueue& queue, int16_t* out, size_t samples);
  // The machine time of the next sample.
  uint64_t Position() const;
  int rate() const { return rate_; }

 private:
  void Apply(const SpeakerChange& change);

  int rate_ = 48000;
  uint64_t origin_ = 0;
  uint64_t rendered_ = 0;
  bool on_ = false;
  double step_ = 0;   // cycles of the wave per sample
  double phase_ = 0;  // 0 to 1
};

}  // namespace host::audio
