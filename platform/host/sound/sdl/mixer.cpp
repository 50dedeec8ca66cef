// The square-wave mixer and the queue of speaker changes that feeds it.
#include "platform/host/sound/sdl/mixer.h"

#include "platform/pc.h"

namespace host::audio {

namespace {

// Turns timed speaker changes into square-wave samples. One thread fills the queue with Push, and
// Render drains it on the other. For each sample Render asks Position for the machine time,
// applies the changes due by then and writes one value. The count of samples rendered since Reset
// is the clock.
constexpr int16_t kAmplitude = 6000;

}  // namespace

// Both indices only count up and are reduced modulo kSize on access, so equal means empty and
// kSize apart means full.
bool ChangeQueue::Push(const SpeakerChange& change) {
  size_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) == kSize) return false;
  items_[tail % kSize] = change;
  // Release order publishes the item written above before the reader can see the new tail.
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool ChangeQueue::Peek(SpeakerChange* change) const {
  size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return false;
  *change = items_[head % kSize];
  return true;
}

void ChangeQueue::Pop() {
  head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void ChangeQueue::Clear() {
  head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
}

void Mixer::Reset(int sampleRate, uint64_t originCycles) {
  rate_ = sampleRate > 0 ? sampleRate : 48000;
  origin_ = originCycles;
  rendered_ = 0;
}

uint64_t Mixer::Position() const {
  // Whole seconds and the remainder are scaled apart to keep the products small: 72000 samples at
  // 48000 give one second's clock plus 24000/48000 of it.
  return origin_ + rendered_ / uint64_t(rate_) * pc::kTimerClockHz +
         rendered_ % uint64_t(rate_) * pc::kTimerClockHz / uint64_t(rate_);
}

void Mixer::Apply(const SpeakerChange& change) {
  double hz = double(pc::kTimerClockHz) / (change.divisor == 0 ? 65536 : change.divisor);
  // A tone beyond half the sample rate cannot be rendered; it is beyond hearing anyway.
  on_ = change.on && hz < rate_ / 2.0;
  step_ = hz / rate_;
  if (!on_) phase_ = 0;
}

void Mixer::Render(ChangeQueue& queue, int16_t* out, size_t samples) {
  for (size_t i = 0; i < samples; ++i) {
    uint64_t t = Position();
    SpeakerChange change;
    while (queue.Peek(&change) && change.cycles <= t) {
      Apply(change);
      queue.Pop();
    }
    if (on_) {
      out[i] = phase_ < 0.5 ? kAmplitude : int16_t(-kAmplitude);
      phase_ += step_;
      // Apply lets only steps below 0.5 sound, so one subtraction is enough.
      if (phase_ >= 1) phase_ -= 1;
    } else {
      out[i] = 0;
    }
    ++rendered_;
  }
}

}  // namespace host::audio
