// The timer hook: TimerTick on interrupt 08h at a rate of the program's choosing, ending the
// speaker's tones (console/sound.h) and passing the tick on to the handler it found.
#pragma once

#include <cstdint>

#include "platform/pc.h"

// State shared between the program and TimerTick; all 0 at start.
// 1 while TimerTick is the handler of interrupt 08h.
extern volatile int16_t TimerInstalled;
// The handler of interrupt 08h that TimerInstall found; TimerRemove puts it back.
extern pc::FarAddress PreviousTimerHandler;
// After how many ticks of the program's rate the previous handler is called once.
extern volatile uint32_t ChainRatio;
// Ticks since the previous handler was last called.
extern volatile uint32_t ChainCount;

// Hooks interrupt 08h and sets the tick rate (the interval timer's divisor, 0 for 65536);
// ignored when already installed.
void TimerInstall(uint16_t divisor);
// Silences the speaker, puts the standard rate and the previous handler back; ignored when not
// installed.
void TimerRemove();
// Reprograms the tick rate; ignored when not installed.
void TimerSetRate(uint16_t divisor);
// The handler of interrupt 08h.
void TimerTick();
