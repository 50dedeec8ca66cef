// The PC as the program sees it: the interrupt vectors (DOS 35h / 25h), the BIOS keyboard
// services (16h), the BIOS data area, the I/O ports of the interval timer, the speaker and the
// interrupt controller, and the tick clock and millisecond delay of the standard library.
//
// Hardware interrupts (the timer, a key) reach the program's handlers only inside these
// operations and the DOS services of platform/dos.h, never between two statements of the
// program, and never while interrupts are disabled.  The interface carries no host types, so
// a real-mode DOS implementation can stand behind it unchanged.
#pragma once

#include <cstdint>

#include "platform/bios_data.h"

namespace pc {

// A real-mode code address.
struct FarAddress {
  uint16_t segment;
  uint16_t offset;
};
inline constexpr bool operator==(FarAddress a, FarAddress b) {
  return a.segment == b.segment && a.offset == b.offset;
}

// One of the program's interrupt handler routines.
using Handler = void (*)();

// The registers an interrupt handler receives and may change: a handler that must answer a
// value (the critical-error handler answers in AL) is of this kind.
struct Registers {
  uint16_t ax, bx, cx, dx, si, di, bp, ds, es, flags;
};
// A register's low and high byte (AL and AH of AX), and a word made of them.
inline constexpr uint8_t Low(uint16_t word) {
  return uint8_t(word & 0xFF);
}
inline constexpr uint8_t High(uint16_t word) {
  return uint8_t(word >> 8);
}
inline constexpr uint16_t Word(uint8_t high, uint8_t low) {
  return uint16_t((high << 8) | low);
}
using RegisterHandler = void (*)(Registers* registers);

// The interval timer's input clock, in Hz.
inline constexpr uint32_t kTimerClockHz = 1193181;
// Ticks of the BIOS tick count in a day: it wraps to 0 at midnight.
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

// I/O ports.
inline constexpr uint16_t kPortPicCommand = 0x20;    // write 20h: end of interrupt
inline constexpr uint16_t kPortPicMask = 0x21;       // interrupt mask, bit n masks IRQ n
inline constexpr uint16_t kPortTimer0 = 0x40;        // channel 0: the tick (interrupt 08h)
inline constexpr uint16_t kPortTimer2 = 0x42;        // channel 2: the speaker's tone
inline constexpr uint16_t kPortTimerControl = 0x43;  // control word
inline constexpr uint16_t kPortKeyboardData = 0x60;  // scan code of the last key
inline constexpr uint16_t kPortSpeaker = 0x61;       // bit 0 channel 2 gate, bit 1 speaker data
inline constexpr uint16_t kPortKeyboardStatus = 0x64;

inline constexpr uint8_t kEndOfInterrupt = 0x20;

// Interrupt numbers.
inline constexpr uint8_t kIntTimer = 0x08;
inline constexpr uint8_t kIntKeyboard = 0x09;
inline constexpr uint8_t kIntBiosKeyboard = 0x16;
inline constexpr uint8_t kIntCtrlBreak = 0x1B;
inline constexpr uint8_t kIntCtrlC = 0x23;
inline constexpr uint8_t kIntCriticalError = 0x24;

// BIOS data area offsets (segment 0040h): platform/bios_data.h.

// Shift and lock flags (kBiosShiftFlags, BiosShiftState).
inline constexpr uint8_t kShiftRight = 0x01;
inline constexpr uint8_t kShiftLeft = 0x02;
inline constexpr uint8_t kShiftCtrl = 0x04;
inline constexpr uint8_t kShiftAlt = 0x08;
inline constexpr uint8_t kLockScroll = 0x10;
inline constexpr uint8_t kLockNum = 0x20;
inline constexpr uint8_t kLockCaps = 0x40;
inline constexpr uint8_t kLockInsert = 0x80;

// Interrupt vectors.
// DOS 35h: the handler of an interrupt.
FarAddress GetVector(uint8_t number);
// DOS 25h: makes handler the handler of an interrupt.
void SetVector(uint8_t number, FarAddress handler);
// The far address of one of the program's handler routines, for SetVector.  The same routine
// always has the same address.
FarAddress HandlerAddress(Handler routine);
FarAddress HandlerAddress(RegisterHandler routine);
// Calls the handler at a far address as an interrupt handler: the flags are pushed, then a far
// call; the handler's return from interrupt restores the flags.  The way to chain to the
// handler found in a vector.
void CallAsInterrupt(FarAddress handler);
// The same with registers: the handler receives them and its changes come back in them.  A
// handler without registers leaves them as they were.
void CallAsInterrupt(FarAddress handler, Registers* registers);

// cli / sti.  An interrupt that fell due while they were disabled is delivered when they are
// enabled again (one per source: further timer ticks in between are lost, as on a PC).
void DisableInterrupts();
void EnableInterrupts();

// in / out: a byte read from or written to an I/O port (the ports above).
uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);

// The BIOS data area, segment 0040h: a byte or a word (low byte first) at an offset.
uint8_t ReadBiosByte(uint16_t offset);
void WriteBiosByte(uint16_t offset, uint8_t value);
uint16_t ReadBiosWord(uint16_t offset);
void WriteBiosWord(uint16_t offset, uint16_t value);

// BIOS keyboard services (interrupt 16h).  A key word holds the scan code in its high byte and
// the character in its low byte (0 for a key without a character); platform/keys.h lists them.
// 00h: waits until a key is in the type-ahead buffer, removes it and answers its key word.
uint16_t BiosReadKey();
// 01h: 1 with the oldest key word in *key (left in the buffer) when a key waits, else 0.
// key may be null.
int16_t BiosKeyAvailable(uint16_t* key);
// 02h: the shift and lock flags.
uint8_t BiosShiftState();

// The standard library's clock: timer ticks (about 18.2 a second) since the program started.
// It advances only as the BIOS timer handler counts ticks.
uint32_t TickClock();
// The standard library's delay: returns after at least that many milliseconds.
void DelayMilliseconds(uint16_t milliseconds);

}  // namespace pc
