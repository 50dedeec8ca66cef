// The real-mode machine beneath the DOS build of the platform: far memory, I/O ports and
// calls to interrupt handlers.  Only platform/dos/ uses it.
//
// Compiled code needs DS = ES = SS at all times, so a segment register other than FS is
// changed only inside one asm statement and put back in the same statement.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

// The assembly side (start.S, interrupts.S).
extern "C" {
extern uint16_t ProgramSegmentPrefix;
void DosCallFar(uint32_t offset, uint32_t segment);
void DosCallFarRegisters(pc::Registers* registers, uint32_t offset, uint32_t segment);
void DosInterruptEntries();
}

namespace dosm {

inline constexpr uint16_t kCarry = 0x0001;
inline constexpr uint16_t kZero = 0x0040;
inline constexpr uint16_t kInterruptEnable = 0x0200;

inline uint16_t CodeSegment() {
  uint16_t cs;
  asm volatile("movw %%cs, %0" : "=r"(cs));
  return cs;
}
inline uint16_t DataSegment() {
  uint16_t ds;
  asm volatile("movw %%ds, %0" : "=r"(ds));
  return ds;
}

inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(uint32_t{offset})
               : "memory");
  return value;
}
inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r"(value)
               : "r"(segment), "r"(uint32_t{offset})
               : "memory");
  return value;
}
inline void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  asm volatile("movw %0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(segment), "r"(uint32_t{offset}), "q"(value)
               : "memory");
}
inline void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %0, %%fs\n\tmovw %2, %%fs:(%1)"
               :
               : "r"(segment), "r"(uint32_t{offset}), "r"(value)
               : "memory");
}

// count bytes from segment:offset into the program's memory, and the other way.
inline void CopyFromFar(void* to, uint16_t segment, uint16_t offset, uint16_t count) {
  uint32_t source = offset;
  uint32_t n = count;
  asm volatile("pushw %%ds\n\tmovw %3, %%ds\n\trep movsb\n\tpopw %%ds"
               : "+D"(to), "+S"(source), "+c"(n)
               : "r"(segment)
               : "memory");
}
inline void CopyToFar(uint16_t segment, uint16_t offset, const void* from, uint16_t count) {
  uint32_t target = offset;
  uint32_t n = count;
  asm volatile("pushw %%es\n\tmovw %3, %%es\n\trep movsb\n\tpopw %%es"
               : "+D"(target), "+S"(from), "+c"(n)
               : "r"(segment)
               : "memory");
}

// count words from one far address to another (DS:SI to ES:DI, rep movsw).  Forward from the
// first word up; backward from the last word down (the direction flag set only for the move),
// for a target that overlaps its source from above.
inline void MoveFarWords(uint16_t toSegment, uint16_t toOffset, uint16_t fromSegment,
                         uint16_t fromOffset, uint16_t count, bool backward) {
  if (count == 0) return;
  uint32_t target = toOffset;
  uint32_t source = fromOffset;
  uint32_t n = count;
  if (backward) {
    target = uint16_t(toOffset + 2 * (count - 1));
    source = uint16_t(fromOffset + 2 * (count - 1));
    asm volatile(
        "pushw %%ds\n\tpushw %%es\n\tmovw %3, %%es\n\tmovw %4, %%ds\n\tstd\n\trep movsw\n\t"
        "cld\n\tpopw %%es\n\tpopw %%ds"
        : "+D"(target), "+S"(source), "+c"(n)
        : "r"(toSegment), "r"(fromSegment)
        : "memory", "cc");
  } else {
    asm volatile(
        "pushw %%ds\n\tpushw %%es\n\tmovw %3, %%es\n\tmovw %4, %%ds\n\trep movsw\n\t"
        "popw %%es\n\tpopw %%ds"
        : "+D"(target), "+S"(source), "+c"(n)
        : "r"(toSegment), "r"(fromSegment)
        : "memory");
  }
}

inline uint8_t In(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
inline void Out(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

// The registers for a service call: AX to DX as given, DS and ES naming the program's own
// memory, the others zero.
inline pc::Registers CallRegisters(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Registers r = {};
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.ds = r.es = DataSegment();
  return r;
}

// Calls the handler of an interrupt as the int instruction would, with registers: the
// vector is read from the interrupt table and the handler called with the flags pushed
// and interrupts as they are now.  Answers the flags the handler returned.
uint16_t Interrupt(uint8_t number, pc::Registers* registers);

// Set when Ctrl-C or Ctrl-Break was pressed outside the program's screen (start.cpp); the
// next write to standard output or error then ends the program with kBreakStatus.
extern volatile uint8_t breakRequested;
inline constexpr uint8_t kBreakStatus = 130;  // as a shell reports a program ended by Ctrl-C

// The handler routines behind the interrupt entries (pc.cpp).
extern "C" void DosInterrupt(uint32_t frameSegment, uint32_t frameOffset);

}  // namespace dosm
