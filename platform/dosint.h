// DOS internals that only the stealth bypass uses: conventional memory read by real-mode
// address, the program's PSP, DOS's list of lists and system file tables, device information,
// the disk compressors' installation checks, and the single-step trace of an interrupt's
// handler chain.  The interface carries no host types, so a real-mode DOS implementation can
// stand behind it unchanged.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

// Copies count bytes of memory at a real-mode address (the offset wraps within the segment).
void ReadMemory(FarAddress at, void* out, uint16_t count);

}  // namespace pc

namespace dos {

// 62h: the segment of the program's PSP.
uint16_t ProgramSegment();
// 52h: the address of DOS's list of lists (ES:BX); its word pair at offset 22h heads the
// device chain.
pc::FarAddress ListOfLists();
// 4400h: the handle's device information word (bit 7 set for a device): 0, or -1.
int DeviceInformation(int handle, uint16_t* information);
// Interrupt 2Fh 1220h: the system file table number that the handle's job file table entry
// holds: 0, or -1.
int SystemFileNumber(int handle, uint8_t* number);
// Interrupt 2Fh 1216h: the address of a system file table entry (its offset 07h holds the
// device header's address for a device): 0, or -1.
int SystemFileEntry(uint8_t number, pc::FarAddress* entry);
// Interrupt 2Fh 4A11h, BX = 0: the DoubleSpace installation check; answers BX (444Dh when
// DoubleSpace is loaded).
uint16_t DoubleSpaceCheck();
// Interrupt 25h with AX = CDCDh, CX = 1, DX = 0: the Stacker query.  A loaded Stacker driver
// answers with the word CDCDh at buffer offset 0 and its far address (offset, then segment)
// at offset 4; otherwise the buffer is left as it was.
void StackerQuery(uint8_t buffer[8]);

// Calls the handler of vector as an interrupt with AH = function, one instruction at a time
// (trap flag, interrupt 01h), recording the address of each instruction that begins a run in a
// new segment (not counting the program's own code) until one lies in the target segment; the
// recorded addresses go to entries.  Nothing of the target's code runs.  Answers the number
// recorded (the last lies in the target segment when the trace reached it), or -1 when the
// trace cannot be made here (a host has no processor to trace) or met more than max segments
// before the target.
int16_t TraceInterrupt(uint8_t vector, uint8_t function, uint16_t target, pc::FarAddress* entries,
                       int16_t max);

}  // namespace dos
