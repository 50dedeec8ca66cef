// The DOS internals of platform/dosint.h: far memory, the PSP, the list of lists, the system
// file tables, device information, the disk compressors' checks, and the single-step trace
// (trace.S).
#include "platform/dosint.h"

#include "platform/dos/machine.h"

extern "C" {
// trace.S: traces the handler of vector (AH = function) until an instruction in segment
// target; answers the entries recorded, -1 when more than max segments came first.  The
// entries (offset, segment) lie in the code segment at TraceEntries.
int32_t DosTraceChain(uint32_t vector, uint32_t function, uint32_t target, uint32_t max);
extern uint16_t TraceEntries[];
}

namespace pc {

void ReadMemory(FarAddress at, void* out, uint16_t count) {
  // One byte at a time, so that the offset wraps within the segment as in real mode.
  uint8_t* o = static_cast<uint8_t*>(out);
  for (uint16_t i = 0; i < count; ++i) o[i] = dosm::PeekByte(at.segment, uint16_t(at.offset + i));
}

}  // namespace pc

namespace dos {

namespace {

constexpr int kTraceCapacity = 48;

pc::Registers WithAx(uint16_t ax) {
  pc::Registers r = {};
  r.ax = ax;
  r.ds = r.es = dosm::DataSegment();
  return r;
}

}  // namespace

uint16_t ProgramSegment() {
  return ProgramSegmentPrefix;
}

pc::FarAddress ListOfLists() {
  pc::Registers r = WithAx(0x5200);
  dosm::Interrupt(0x21, &r);
  return pc::FarAddress{r.es, r.bx};
}

int DeviceInformation(int handle, uint16_t* information) {
  pc::Registers r = WithAx(0x4400);
  r.bx = uint16_t(handle);
  if ((dosm::Interrupt(0x21, &r) & dosm::kCarry) != 0) return -1;
  *information = r.dx;
  return 0;
}

int SystemFileNumber(int handle, uint8_t* number) {
  pc::Registers r = WithAx(0x1220);
  r.bx = uint16_t(handle);
  if ((dosm::Interrupt(0x2F, &r) & dosm::kCarry) != 0) return -1;
  uint8_t entry = dosm::PeekByte(r.es, r.di);
  if (entry == 0xFF) return -1;  // the handle is not open
  *number = entry;
  return 0;
}

int SystemFileEntry(uint8_t number, pc::FarAddress* entry) {
  pc::Registers r = WithAx(0x1216);
  r.bx = number;
  if ((dosm::Interrupt(0x2F, &r) & dosm::kCarry) != 0) return -1;
  *entry = pc::FarAddress{r.es, r.di};
  return 0;
}

uint16_t DoubleSpaceCheck() {
  pc::Registers r = WithAx(0x4A11);
  r.bx = 0;
  dosm::Interrupt(0x2F, &r);
  return r.bx;
}

void StackerQuery(uint8_t buffer[8]) {
  // Interrupt 25h returns with the caller's flags still on the stack, and keeps no register
  // but the segment registers: everything is saved around it here.
  uint8_t sector[512];
  for (int i = 0; i < 8; ++i) sector[i] = buffer[i];
  uint32_t at = uint32_t(reinterpret_cast<uintptr_t>(sector));
  asm volatile(
      "pushal\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "movw $0xCDCD, %%ax\n\t"
      "movw $1, %%cx\n\t"
      "xorw %%dx, %%dx\n\t"
      "int $0x25\n\t"
      "popfw\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popal"
      :
      : "b"(at)
      : "memory", "cc");
  for (int i = 0; i < 8; ++i) buffer[i] = sector[i];
}

int16_t TraceInterrupt(uint8_t vector, uint8_t function, uint16_t target, pc::FarAddress* entries,
                       int16_t max) {
  if (max > kTraceCapacity) max = kTraceCapacity;
  if (max < 1) return -1;
  int32_t count = DosTraceChain(vector, function, target, uint32_t(max));
  if (count < 0) return -1;
  uint16_t cs = dosm::CodeSegment();
  uint16_t base = uint16_t(reinterpret_cast<uintptr_t>(TraceEntries));
  for (int32_t i = 0; i < count; ++i) {
    entries[i].offset = dosm::PeekWord(cs, uint16_t(base + 4 * i));
    entries[i].segment = dosm::PeekWord(cs, uint16_t(base + 4 * i + 2));
  }
  return int16_t(count);
}

}  // namespace dos
