// The timer hook on interrupt 08h.
#include "console/timer.h"

#include "console/sound.h"

volatile int16_t TimerInstalled = 0;
pc::FarAddress PreviousTimerHandler = {0, 0};
volatile uint32_t ChainRatio = 0;
volatile uint32_t ChainCount = 0;

void TimerInstall(uint16_t divisor) {
  if (TimerInstalled == 1) return;
  TimerInstalled = 1;
  PreviousTimerHandler = pc::GetVector(pc::kIntTimer);
  pc::DisableInterrupts();
  TimerSetRate(divisor);  // enables interrupts at its end
  pc::SetVector(pc::kIntTimer, pc::HandlerAddress(TimerTick));
  pc::EnableInterrupts();
}

void TimerRemove() {
  if (TimerInstalled == 0) return;
  // Only TimerTick ends a tone; once it is gone, a tone still sounding would go on for good.
  SoundOff();
  pc::DisableInterrupts();
  TimerSetRate(0);  // the standard rate; enables interrupts at its end
  pc::SetVector(pc::kIntTimer, PreviousTimerHandler);
  pc::EnableInterrupts();
  TimerInstalled = 0;
}

void TimerSetRate(uint16_t divisor) {
  if (TimerInstalled == 0) return;
  pc::DisableInterrupts();
  ChainRatio = divisor == 0 ? 1 : 65535u / divisor;
  pc::OutPort(pc::kPortTimerControl, 0x36);  // channel 0, low then high byte, mode 3, binary
  pc::OutPort(pc::kPortTimer0, uint8_t(divisor & 0xFF));
  pc::OutPort(pc::kPortTimer0, uint8_t(divisor >> 8));
  pc::EnableInterrupts();
}

// Runs with interrupts disabled throughout.
void TimerTick() {
  if (SoundTicks != 0) SoundTicks = uint16_t(SoundTicks - 1);
  ChainCount = ChainCount + 1;
  if (ChainCount >= ChainRatio) {
    // The previous handler acknowledges the interrupt itself.
    pc::CallAsInterrupt(PreviousTimerHandler);
    ChainCount = 0;
  } else {
    pc::OutPort(pc::kPortPicCommand, pc::kEndOfInterrupt);
  }
  if (SoundActive == 1 && SoundTicks == 0) SoundOff();
}
