// Keyboard input: every key of the user interface comes through GetKey as one KeyCode, and
// WaitTicks is the busy wait on the timer-tick clock between tones.
#pragma once

#include <cstdint>

#include "console/ascii.h"

// 1 to 255: the code page 437 character of a key; 256 + scan code: a key without a character
// (Up 328, Alt+A 286); 256: an entry with neither (Ctrl+Break, a blanked Ctrl+C).
using KeyCode = uint16_t;

// The codes of the keys the toolkit and the screens look for.  A key with a character is that
// character; a key without one is kKeyExtended + its scan code.
inline constexpr KeyCode kKeyBackspace = 8;
inline constexpr KeyCode kKeyTab = 9;
inline constexpr KeyCode kKeyEnter = 13;
inline constexpr KeyCode kKeyCtrlY = 25;
inline constexpr KeyCode kKeyEsc = 27;
inline constexpr KeyCode kKeySpace = 32;
inline constexpr KeyCode kKeyExtended = 256;
inline constexpr KeyCode kKeyAltI = kKeyExtended + 0x17;   // 279
inline constexpr KeyCode kKeyAltA = kKeyExtended + 0x1E;   // 286
inline constexpr KeyCode kKeyAltS = kKeyExtended + 0x1F;   // 287
inline constexpr KeyCode kKeyAltC = kKeyExtended + 0x2E;   // 302
inline constexpr KeyCode kKeyHome = kKeyExtended + 0x47;   // 327
inline constexpr KeyCode kKeyUp = kKeyExtended + 0x48;     // 328
inline constexpr KeyCode kKeyPgUp = kKeyExtended + 0x49;   // 329
inline constexpr KeyCode kKeyLeft = kKeyExtended + 0x4B;   // 331
inline constexpr KeyCode kKeyRight = kKeyExtended + 0x4D;  // 333
inline constexpr KeyCode kKeyEnd = kKeyExtended + 0x4F;    // 335
inline constexpr KeyCode kKeyDown = kKeyExtended + 0x50;   // 336
inline constexpr KeyCode kKeyPgDn = kKeyExtended + 0x51;   // 337
inline constexpr KeyCode kKeyIns = kKeyExtended + 0x52;    // 338
inline constexpr KeyCode kKeyDel = kKeyExtended + 0x53;    // 339

// The low byte of a key code, which is all that the dialogs and lists compare: a key without a
// character then looks like the character of its scan code (Alt+A like 30, Up like 'H'), and
// that character is taken for the key as well.
inline constexpr uint8_t KeyLowByte(KeyCode key) {
  return uint8_t(key & 0xFF);
}
// KeyLowByte with A-Z lower-cased, as the lists and the viewer read keys: Up is 'h', and both
// 'H' and 'h' act as Up.
inline constexpr uint8_t KeyLowByteFolded(KeyCode key) {
  return uint8_t(AsciiLower(char(KeyLowByte(key))));
}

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
