// Keyboard input: every key of the user interface comes through GetKey as one KeyCode, and
// WaitTicks is the busy wait on the timer-tick clock between tones.
#pragma once

#include <cstdint>

// 1 to 255: the code page 437 character of a key; 256 + scan code: a key without a character
// (Up 328, Alt+A 286); 256: an entry with neither (Ctrl+Break, a blanked Ctrl+C).
using KeyCode = uint16_t;

// The code GetKey returned last (0 at start); read by the line editor.
extern KeyCode LastKey;
// The shift and lock flags read with the last key (the flags in the low byte, 0 at start);
// read by the line editor.
extern uint16_t ShiftState;
// Called at every turn of WaitTicks' loop when set; none at start.
extern void (*IdleHook)();

// Waits until a key is in the keyboard buffer, removes it and returns its code.
KeyCode GetKey();
// Returns after at least ticks ticks of the clock have passed since the call began (compared
// as signed 32-bit numbers); the answer is the number of ticks that actually passed.
uint32_t WaitTicks(uint32_t ticks);
// Sets the operation WaitTicks calls while it waits (null for none).
void SetIdleHook(void (*hook)());
