// The PC of platform/pc.h on real hardware: interrupt vectors, the program's interrupt
// entries, I/O ports, the BIOS data area, the BIOS keyboard and the tick clock.
#include "platform/pc.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/dos/machine.h"
#include "platform/stopwatch.h"

namespace dosm {

// Carries control both ways between compiled code and real-mode interrupts. Outward, Interrupt
// looks up a vector and calls its handler with a register set, and the DOS and BIOS services below
// go through it. Inward, HandlerAddress ties a routine to a slot of the entries table and answers
// the address of the matching assembly entry, which SetVector can install; when it fires,
// DosInterrupt finds the routine by slot number. The tick clock keeps its own state across calls,
// and both the delay fallback and MonotonicMicroseconds build on it.
uint16_t Interrupt(uint8_t number, pc::Registers* registers) {
  uint16_t flags;
  asm volatile("pushfw\n\tpopw %0" : "=r"(flags));
  registers->flags = flags;
  // A vector takes four bytes in segment 0, offset word first: for 21h the words lie at 84h and
  // 86h.
  uint16_t offset = PeekWord(0, static_cast<uint16_t>(number * 4));
  uint16_t segment = PeekWord(0, static_cast<uint16_t>(number * 4 + 2));
  DosCallFarRegisters(registers, offset, segment);
  return registers->flags;
}

}  // namespace dosm

namespace {

constexpr uint16_t kBiosSegment = pc::kBiosDataSegment;
constexpr int kEntries = 16;
constexpr uint16_t kEntrySize = 8;  // interrupts.S aligns each entry to 8 bytes

// The routine behind each interrupt entry: one of the two kinds, or none while it is free.
struct Entry {
  pc::Handler plain;
  pc::RegisterHandler withRegisters;
};
// A slot once taken is never given back, so the limit is 16 different routines over the whole run.
Entry entries[kEntries];

// What the common entry saved, from its lowest address.
#pragma pack(push, 1)
struct Frame {
  // The order must match what the assembly entry pushes; ip, cs and flags are what the processor
  // itself pushed on the interrupt.
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
  uint16_t gs, fs, es, ds;
  uint16_t entry;
  uint16_t ip, cs, flags;
};
#pragma pack(pop)
static_assert(sizeof(Frame) == 48, "the frame of interrupts.S");

// Handlers see 16-bit registers, but the interrupted code may be using the upper halves, so these
// are kept.
void SetLow(uint32_t* full, uint16_t word) {
  *full = (*full & 0xFFFF0000u) | word;
}

pc::FarAddress EntryAddress(int index) {
  uint16_t first = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&DosInterruptEntries));
  return pc::FarAddress{dosm::CodeSegment(), static_cast<uint16_t>(first + index * kEntrySize)};
}

// A routine already registered gets its old slot again, so asking for its address repeatedly uses
// up nothing.
int EntryFor(pc::Handler plain, pc::RegisterHandler withRegisters) {
  for (int i = 0; i < kEntries; ++i) {
    if (entries[i].plain == plain && entries[i].withRegisters == withRegisters) return i;
  }
  for (int i = 0; i < kEntries; ++i) {
    if (entries[i].plain == nullptr && entries[i].withRegisters == nullptr) {
      entries[i].plain = plain;
      entries[i].withRegisters = withRegisters;
      return i;
    }
  }
  // More handler routines than entries: a fault of the program itself.
  static const char text[] = "Out of interrupt entries\r\n";
  dos::WriteRaw(dos::kStderr, text, sizeof text - 1);
  dos::Terminate(3);
}

uint32_t startTicks = 0;
uint32_t lastTicks = 0;
uint32_t dayTicks = 0;  // whole days that passed, in ticks
bool clockStarted = false;

}  // namespace

extern "C" void DosInterrupt(uint32_t frameSegment, uint32_t frameOffset) {
  // The frame is worked on as a copy, since its segment need not be the program's data segment,
  // the only one plain pointers reach.
  Frame frame;
  dosm::CopyFromFar(&frame, static_cast<uint16_t>(frameSegment), static_cast<uint16_t>(frameOffset),
                    sizeof frame);
  if (frame.entry >= kEntries) return;
  const Entry& e = entries[frame.entry];
  if (e.plain != nullptr) {
    // A plain routine gets no registers, so the saved frame stays as it was.
    e.plain();
    return;
  }
  if (e.withRegisters == nullptr) return;
  pc::Registers r = {
      static_cast<uint16_t>(frame.eax),
      static_cast<uint16_t>(frame.ebx),
      static_cast<uint16_t>(frame.ecx),
      static_cast<uint16_t>(frame.edx),
      static_cast<uint16_t>(frame.esi),
      static_cast<uint16_t>(frame.edi),
      static_cast<uint16_t>(frame.ebp),
      frame.ds,
      frame.es,
      frame.flags,
  };
  e.withRegisters(&r);
  SetLow(&frame.eax, r.ax);
  SetLow(&frame.ebx, r.bx);
  SetLow(&frame.ecx, r.cx);
  SetLow(&frame.edx, r.dx);
  SetLow(&frame.esi, r.si);
  SetLow(&frame.edi, r.di);
  SetLow(&frame.ebp, r.bp);
  frame.ds = r.ds;
  frame.es = r.es;
  // The handler's flags replace the saved ones, so an interrupted caller can receive a result in
  // carry or zero.
  frame.flags = r.flags;
  dosm::CopyToFar(static_cast<uint16_t>(frameSegment), static_cast<uint16_t>(frameOffset), &frame,
                  sizeof frame);
}

namespace pc {

FarAddress GetVector(uint8_t number) {
  Registers r = {};
  // DOS function 35h answers the vector in ES:BX.
  r.ax = Word(0x35, number);
  r.ds = r.es = dosm::DataSegment();
  dosm::Interrupt(0x21, &r);
  return FarAddress{r.es, r.bx};
}

void SetVector(uint8_t number, FarAddress handler) {
  Registers r = {};
  r.ax = Word(0x25, number);
  // DOS function 25h takes the new handler in DS:DX, so DS does not name the program's data here.
  r.ds = handler.segment;
  r.dx = handler.offset;
  r.es = dosm::DataSegment();
  dosm::Interrupt(0x21, &r);
}

FarAddress HandlerAddress(Handler routine) {
  return EntryAddress(EntryFor(routine, nullptr));
}

FarAddress HandlerAddress(RegisterHandler routine) {
  return EntryAddress(EntryFor(nullptr, routine));
}

void CallAsInterrupt(FarAddress handler) {
  DosCallFar(handler.offset, handler.segment);
}

void CallAsInterrupt(FarAddress handler, Registers* registers) {
  DosCallFarRegisters(registers, handler.offset, handler.segment);
}

void DisableInterrupts() {
  asm volatile("cli" ::: "memory");
}

void EnableInterrupts() {
  asm volatile("sti" ::: "memory");
}

uint8_t InPort(uint16_t port) {
  return dosm::In(port);
}

void OutPort(uint16_t port, uint8_t value) {
  dosm::Out(port, value);
}

uint8_t ReadBiosByte(uint16_t offset) {
  return dosm::PeekByte(kBiosSegment, offset);
}

void WriteBiosByte(uint16_t offset, uint8_t value) {
  dosm::PokeByte(kBiosSegment, offset, value);
}

uint16_t ReadBiosWord(uint16_t offset) {
  return dosm::PeekWord(kBiosSegment, offset);
}

void WriteBiosWord(uint16_t offset, uint16_t value) {
  dosm::PokeWord(kBiosSegment, offset, value);
}

uint16_t BiosReadKey() {
  Registers r = {};
  r.ds = r.es = dosm::DataSegment();
  // AX is 0 from the initialiser: function 0, which waits for a key and removes it from the
  // buffer.
  dosm::Interrupt(kIntBiosKeyboard, &r);
  return r.ax;
}

int16_t BiosKeyAvailable(uint16_t* key) {
  Registers r = {};
  r.ax = 0x0100;
  r.ds = r.es = dosm::DataSegment();
  // The zero flag set means no key is waiting. A key that is found stays in the buffer for
  // BiosReadKey.
  if ((dosm::Interrupt(kIntBiosKeyboard, &r) & dosm::kZero) != 0) return 0;
  if (key != nullptr) *key = r.ax;
  return 1;
}

uint8_t BiosShiftState() {
  Registers r = {};
  r.ax = 0x0200;
  r.ds = r.es = dosm::DataSegment();
  dosm::Interrupt(kIntBiosKeyboard, &r);
  return Low(r.ax);
}

uint32_t TickClock() {
  // Both words of the count from the same tick, and interrupts left as they were.
  uint16_t flags;
  // Flags are saved before cli. Were a tick to fall between the two reads at 0001FFFFh, high word
  // 1 could pair with low word 0, and the count would seem to jump back.
  asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
  uint32_t now = (uint32_t{ReadBiosWord(kBiosTickCount + 2)} << 16) | ReadBiosWord(kBiosTickCount);
  if ((flags & dosm::kInterruptEnable) != 0) EnableInterrupts();
  // The first call sets the origin, so it answers 0.
  if (!clockStarted) {
    clockStarted = true;
    startTicks = lastTicks = now;
  }
  // The count starts again at midnight.
  if (now < lastTicks) dayTicks += pc::kTicksPerDay;
  // Only one midnight can be noticed per call, so calls must come less than a day apart.
  lastTicks = now;
  // Started 10 ticks before midnight and read at 5 after it, this gives 15.
  return dayTicks + now - startTicks;
}

void DelayMilliseconds(uint16_t milliseconds) {
  // The AT BIOS's wait (15h/86h) takes microseconds in CX:DX.
  uint32_t micro = uint32_t{milliseconds} * 1000;
  Registers r = {};
  r.ax = 0x8600;
  // 100 ms is 100000 microseconds, 186A0h: CX gets 1 and DX 86A0h.
  r.cx = static_cast<uint16_t>(micro >> 16);
  r.dx = static_cast<uint16_t>(micro);
  r.ds = r.es = dosm::DataSegment();
  if ((dosm::Interrupt(0x15, &r) & dosm::kCarry) == 0) return;
  // Without it: whole ticks, rounded up.
  uint32_t ticks = (uint32_t{milliseconds} * 10 + 548) / 549;
  uint32_t start = TickClock();
  // One tick more, as the first may be nearly over already. The count moves only while interrupts
  // are on.
  while (TickClock() - start < ticks + 1) {
  }
}

}  // namespace pc

namespace platform {

int64_t MonotonicMicroseconds() {
  // Advances in steps of one tick, 54925 microseconds. Widened before multiplying, as 32 bits
  // would overflow after about 71 minutes.
  return int64_t{pc::TickClock()} * 54925;
}

}  // namespace platform
