// The emulated PC's BIOS data area (segment 0040h), its type-ahead buffer, and the BIOS
// keyboard services that read it.
#include "platform/host/machine/machine.h"

namespace host::emu {

namespace {

constexpr uint64_t kCyclesKeyPatience = uint64_t{pc::kTimerClockHz} * 10;

// The buffer's bounds, as the BIOS keeps them at 0080h and 0082h; nonsense there falls back to
// the standard 001Eh to 003Eh.
void BufferBounds(uint16_t* start, uint16_t* end) {
  *start = BiosWord(pc::kBiosKeyBufferStart);
  *end = BiosWord(pc::kBiosKeyBufferEnd);
  if (*start >= *end || *end > 0xFE || (*start & 1) != (*end & 1) || *end - *start < 4) {
    *start = pc::kBiosKeyBuffer;
    *end = pc::kBiosKeyBuffer + 32;
  }
}

// A head or tail pointer, kept inside the buffer whatever was written there.
uint16_t BufferPointer(uint16_t offset, uint16_t start, uint16_t end) {
  uint16_t p = BiosWord(offset);
  return (p >= start && p < end && ((p - start) & 1) == 0) ? p : start;
}

}  // namespace

void ResetBiosData(uint32_t ticksSinceMidnight) {
  Machine& m = M();
  for (uint8_t& b : m.bios) b = 0;
  SetBiosWord(pc::kBiosEquipment, 0x0021);  // a diskette drive, 80x25 colour display
  SetBiosWord(pc::kBiosMemory, 640);
  SetBiosWord(pc::kBiosKeyHead, pc::kBiosKeyBuffer);
  SetBiosWord(pc::kBiosKeyTail, pc::kBiosKeyBuffer);
  m.bios[pc::kBiosVideoMode] = 3;
  SetBiosWord(pc::kBiosColumns, 80);
  SetBiosWord(pc::kBiosPageSize, 0x1000);
  SetBiosWord(pc::kBiosCrtPort, 0x3D4);
  SetBiosWord(pc::kBiosTickCount, uint16_t(ticksSinceMidnight));
  SetBiosWord(pc::kBiosTickCount + 2, uint16_t(ticksSinceMidnight >> 16));
  SetBiosWord(pc::kBiosKeyBufferStart, pc::kBiosKeyBuffer);
  SetBiosWord(pc::kBiosKeyBufferEnd, pc::kBiosKeyBuffer + pc::kBiosKeyBufferBytes);
  m.bios[pc::kBiosLastRow] = 24;
  m.bios[pc::kBiosCharHeight] = 16;
  m.bios[pc::kBiosVideoControl] = 0x60;
}

uint16_t BiosWord(uint16_t offset) {
  Machine& m = M();
  if (offset >= sizeof m.bios - 1) return 0;
  return uint16_t(m.bios[offset] | (m.bios[offset + 1] << 8));
}

void SetBiosWord(uint16_t offset, uint16_t value) {
  Machine& m = M();
  if (offset >= sizeof m.bios - 1) return;
  m.bios[offset] = uint8_t(value);
  m.bios[offset + 1] = uint8_t(value >> 8);
}

uint32_t BiosTicks() {
  return BiosWord(pc::kBiosTickCount) | (uint32_t(BiosWord(pc::kBiosTickCount + 2)) << 16);
}

bool BufferEmpty() {
  return BiosWord(pc::kBiosKeyHead) == BiosWord(pc::kBiosKeyTail);
}

bool BufferPut(uint16_t word) {
  uint16_t start, end;
  BufferBounds(&start, &end);
  uint16_t head = BufferPointer(pc::kBiosKeyHead, start, end);
  uint16_t tail = BufferPointer(pc::kBiosKeyTail, start, end);
  uint16_t next = uint16_t(tail + 2);
  if (next >= end) next = start;
  if (next == head) return false;
  SetBiosWord(tail, word);
  SetBiosWord(pc::kBiosKeyTail, next);
  return true;
}

uint16_t BufferTake() {
  uint16_t start, end;
  BufferBounds(&start, &end);
  uint16_t head = BufferPointer(pc::kBiosKeyHead, start, end);
  uint16_t word = BiosWord(head);
  uint16_t next = uint16_t(head + 2);
  if (next >= end) next = start;
  SetBiosWord(pc::kBiosKeyHead, next);
  return word;
}

void BufferClear() {
  uint16_t start, end;
  BufferBounds(&start, &end);
  SetBiosWord(pc::kBiosKeyHead, start);
  SetBiosWord(pc::kBiosKeyTail, start);
}

}  // namespace host::emu

namespace pc {

using host::emu::M;
using host::emu::Machine;

uint8_t ReadBiosByte(uint16_t offset) {
  host::emu::ServiceNow();
  Machine& m = M();
  return offset < sizeof m.bios ? m.bios[offset] : 0;
}

void WriteBiosByte(uint16_t offset, uint8_t value) {
  host::emu::ServiceNow();
  Machine& m = M();
  if (offset < sizeof m.bios) m.bios[offset] = value;
}

uint16_t ReadBiosWord(uint16_t offset) {
  host::emu::ServiceNow();
  return host::emu::BiosWord(offset);
}

void WriteBiosWord(uint16_t offset, uint16_t value) {
  host::emu::ServiceNow();
  host::emu::SetBiosWord(offset, value);
}

namespace {

// Entry to a keyboard service: interrupts on, and whatever is due delivered, keys that the key
// source has ready included.  Answers the caller's interrupt flag, to put back on return.  A
// wait for a key (a read, or a check that follows the last one with no other platform call
// between: a program that polls) looks at the clock; a check among other work takes the time
// as the clock was last read, a few calls ago at most, and so costs no look at the host's
// clock for a program that checks for a key after each file.
bool EnterKeyService(Machine& m, bool wait) {
  if (wait || m.keyPolls.lastSerial == m.callSerial) {
    host::emu::ServiceNow();
  } else {
    host::emu::ServiceAsLastRead();
  }
  bool flags = m.interruptsEnabled;
  m.interruptsEnabled = true;
  if ((m.irr & ~m.imr) != 0) host::emu::DeliverPending();
  // With the real clock the key source is looked at a few times a tick, not at every call: a
  // program that asks for a key after each file would pay a system call for each, and the
  // timer looks at it once a tick anyway.
  constexpr uint64_t kCyclesBetweenLooks = 0x4000;  // a quarter of a tick, about 14 ms
  if (m.clock == host::emu::Clock::kVirtual || m.now - m.lastKeySourceLook >= kCyclesBetweenLooks ||
      m.now < m.lastKeySourceLook) {
    m.lastKeySourceLook = m.now;
    if (host::emu::PollKeySource(0)) host::emu::ServiceNow();
  }
  return flags;
}

}  // namespace

// The BIOS keyboard services enable interrupts while they run, as the BIOS's own code does, so
// keys arrive even for a caller that had disabled them; the caller's flag comes back on return.
uint16_t BiosReadKey() {
  Machine& m = M();
  if (m.keyRequestHook != nullptr) m.keyRequestHook();
  bool flags = EnterKeyService(m, true);
  uint64_t waitStart = m.now;
  while (host::emu::BufferEmpty()) {
    if (m.clock == host::emu::Clock::kVirtual) {
      if (host::emu::KeysInTransit() == 0 && !host::emu::PollKeySource(0)) {
        host::emu::Fatal("the program waits for a key, and no scripted key is left");
      }
      uint64_t lastDue = waitStart;
      if (!m.keys.empty() && m.keys.back().due > lastDue) lastDue = m.keys.back().due;
      if (m.now > lastDue + host::emu::kCyclesKeyPatience) {
        host::emu::Fatal(
            "the program waits for a key, and the keys typed do not reach the type-ahead "
            "buffer (is the keyboard interrupt held back or not acknowledged?)");
      }
    }
    host::emu::WaitForEvent();
  }
  uint16_t word = host::emu::BufferTake();
  m.noKeySince = host::emu::kNever;  // a key found ends a search by polling
  m.interruptsEnabled = flags;
  return word;
}

int16_t BiosKeyAvailable(uint16_t* key) {
  Machine& m = M();
  bool flags = EnterKeyService(m, false);
  // A program that keeps finding no key is waiting for one: the time goes on to the next
  // event (the virtual clock) or the program sleeps until it (the real clock, and only when
  // nothing but this service was called since its last answer).
  if (!host::emu::BufferEmpty() || !host::emu::LookInARow(m.keyPolls)) {
    m.noKeySince = host::emu::kNever;
  } else if (m.noKeySince == host::emu::kNever) {
    m.noKeySince = m.now;  // the search begins with the first poll that finds none
  }
  if (host::emu::WaitingAfterLook(&m.keyPolls, host::emu::BufferEmpty())) {
    if (m.clock == host::emu::Clock::kVirtual && host::emu::KeysInTransit() == 0 &&
        m.now - m.noKeySince > host::emu::kCyclesPerHour) {
      host::emu::Fatal("the program has looked for a key for an hour, and no scripted key is left");
    }
    host::emu::WaitForEvent();
  }
  host::emu::EndLook(&m.keyPolls);
  int16_t available = host::emu::BufferEmpty() ? 0 : 1;
  if (available && key != nullptr)
    *key = host::emu::BiosWord(host::emu::BiosWord(pc::kBiosKeyHead));
  m.interruptsEnabled = flags;
  return available;
}

uint8_t BiosShiftState() {
  host::emu::ServiceNow();
  return M().bios[kBiosShiftFlags];
}

}  // namespace pc
