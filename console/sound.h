// The PC speaker: tones that the timer hook (console/timer.h) ends after a number of ticks,
// so that the program goes on while they sound, and the sound patterns made of them.
#pragma once

#include <cstdint>

// State shared with TimerTick; both 0 at start.
// 1 while a tone started by SoundOn sounds.
extern volatile int16_t SoundActive;
// Ticks left for the current tone.
extern volatile uint16_t SoundTicks;

// Starts (or changes) a tone of freq Hz that the timer ends after ticks ticks: it lasts between
// ticks - 1 and ticks tick periods (0: it ends at the next tick).  Ignored while the timer hook
// is not installed and for freq <= 18.
void SoundOn(uint16_t freq, uint16_t ticks);
// Silences the speaker at once.
void SoundOff();
// The three-tone error beep: 2048, 1024, 2048 Hz, two ticks each; returns while the last tone
// still sounds.
void BeepError();
// A sweep from 420 Hz up to 499 Hz and down again, twice, 8 ms a step.
void Siren();
