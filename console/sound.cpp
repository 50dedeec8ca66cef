// The speaker's tones and the sound patterns.
#include "console/sound.h"

#include "console/keyboard.h"
#include "console/timer.h"
#include "platform/pc.h"

volatile int16_t SoundActive = 0;
volatile uint16_t SoundTicks = 0;

namespace {

constexpr uint8_t kSpeakerBits = 0x03;  // port 61h: timer channel 2 gate, speaker data

}  // namespace

void SoundOn(uint16_t freq, uint16_t ticks) {
  if (TimerInstalled == 0 || freq <= 18) return;  // below 19 Hz the divisor needs 17 bits
  uint16_t divisor = uint16_t(pc::kTimerClockHz / freq);
  // With interrupts disabled, so that no tick can end the tone being replaced between the
  // look at the speaker gate and the new count, and TimerTick never sees the new tone with
  // the count of an earlier one.
  pc::DisableInterrupts();
  uint8_t gate = pc::InPort(pc::kPortSpeaker);
  if ((gate & kSpeakerBits) == 0) {
    pc::OutPort(pc::kPortSpeaker, uint8_t(gate | kSpeakerBits));
    pc::OutPort(pc::kPortTimerControl, 0xB6);  // channel 2, low then high byte, mode 3, binary
  }
  pc::OutPort(pc::kPortTimer2, uint8_t(divisor & 0xFF));
  pc::OutPort(pc::kPortTimer2, uint8_t(divisor >> 8));
  SoundTicks = ticks;
  SoundActive = 1;
  pc::EnableInterrupts();
}

void SoundOff() {
  uint8_t gate = pc::InPort(pc::kPortSpeaker);
  pc::OutPort(pc::kPortSpeaker, uint8_t(gate & ~kSpeakerBits));
  SoundActive = 0;
}

void BeepError() {
  SoundOn(2048, 2);
  WaitTicks(2);
  SoundOn(1024, 2);
  WaitTicks(2);
  SoundOn(2048, 2);
}

void Siren() {
  for (int round = 0; round < 2; ++round) {
    for (uint16_t freq = 420; freq <= 499; ++freq) {
      SoundOn(freq, 8);
      pc::DelayMilliseconds(8);
    }
    for (uint16_t freq = 499; freq >= 420; --freq) {
      SoundOn(freq, 8);
      pc::DelayMilliseconds(8);
    }
  }
  // The speaker bits go off directly: SoundActive stays 1 until TimerTick's count runs out.
  uint8_t gate = pc::InPort(pc::kPortSpeaker);
  pc::OutPort(pc::kPortSpeaker, uint8_t(gate & ~kSpeakerBits));
}
