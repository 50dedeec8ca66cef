// The emulated DOS's internals behind platform/dosint.h.
#include "platform/host/dos/internals.h"
#include "platform/host/machine/machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dosint.h"
#include "platform/host/host.h"
#include "platform/host/machine/emulator.h"
#include "platform/video.h"

namespace host::emu {

namespace {

// The highest address that can be formed, FFFF:FFFF, is FFFF0h + FFFFh = 10FFEFh, which still lies
// inside these 110000h bytes, so no segment and offset pair indexes past the block.
constexpr size_t kMemorySize = 0x100000 + 0x10000;  // and the high memory area's wrap
// Where the emulated DOS keeps its system file table entries.
constexpr uint16_t kSftSegment = 0x00D0;
constexpr uint16_t kSftEntrySize = 0x3B;

DosInternals& S() {
  return M().dosInternals;
}

size_t Linear(pc::FarAddress at) {
  return (size_t(at.segment) << 4) + at.offset;
}

// The block is allocated, zeroed, at first use, so a machine that never touches DOS memory doesn't
// pay for it. ResetDosInternals replaces the state that owns it, so the pointer must not be kept
// across a reset.
uint8_t* Memory() {
  if (S().memory.empty()) S().memory.assign(kMemorySize, 0);
  return S().memory.data();
}

bool SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? char(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b;
    if (x != y) return false;
    // Both characters are equal here, so testing one for the terminator is enough; "CON" and
    // "CONX" already differed at the fourth.
    if (x == '\0') return true;
  }
}

// The result points into the handle table, where a close moves entries, so use it before any
// handle is closed.
const DosDeviceHandle* FindHandle(int fd) {
  for (int i = 0; i < S().handleCount; ++i) {
    if (S().handles[i].fd == fd) return &S().handles[i];
  }
  return nullptr;
}

}  // namespace

void ResetDosInternals() {
  // The descriptors are closed first, because the assignment below forgets their numbers and they
  // would stay open.
  for (int i = 0; i < S().handleCount; ++i) close(S().handles[i].fd);
  S() = DosInternals{};
}

void PokeMemory(pc::FarAddress at, const void* bytes, size_t count) {
  uint8_t* m = Memory();
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    // The offset is cut to 16 bits for each byte: two bytes written at 1000:FFFF land at linear
    // 1FFFFh and 10000h.
    m[Linear(pc::FarAddress{at.segment, uint16_t(at.offset + i)})] = b[i];
  }
}

void PokeWord(pc::FarAddress at, uint16_t word) {
  uint8_t b[2] = {uint8_t(word), uint8_t(word >> 8)};
  PokeMemory(at, b, 2);
}

// The address 0070:0026 is laid down as the bytes 26 00 70 00.
void PokeFar(pc::FarAddress at, pc::FarAddress value) {
  PokeWord(at, value.offset);
  PokeWord(pc::AddressPlus(at, 2), value.segment);
}

void InstallResidentDevice(const char* name, pc::FarAddress header) {
  // With the table full the device is silently not installed.
  if (S().deviceCount == kDosMaxDevices) return;
  DosDevice& d = S().devices[S().deviceCount++];
  strncpy(d.name, name, sizeof d.name - 1);
  d.name[sizeof d.name - 1] = '\0';
  d.header = header;
}

void SetDoubleSpaceLoaded(bool loaded) {
  S().doubleSpace = loaded;
}

void SetStackerDriver(bool loaded, pc::FarAddress driver) {
  S().stacker = loaded;
  S().stackerDriver = driver;
}

void ScriptTrace(const pc::FarAddress* entries, int count) {
  if (count > kDosMaxTrace) count = kDosMaxTrace;
  for (int i = 0; i < count; ++i) S().trace[i] = entries[i];
  // A negative count copies nothing and is stored as it is, which TraceInterrupt takes as no
  // trace.
  S().traceCount = count;
}

namespace {

[[gnu::noinline]] int OpenDeviceNamed(const char* path) {
  const DosDevice* device = nullptr;
  for (int i = 0; i < S().deviceCount; ++i) {
    // The search runs on after a match, so of two devices with the same name the one installed
    // last is opened.
    if (SameName(path, S().devices[i].name)) device = &S().devices[i];
  }
  if (device == nullptr) return -2;
  // Checked before the open, so that a full table leaves no descriptor to clean up.
  if (S().handleCount == kDosMaxDeviceHandles) return FailWith(EMFILE);
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  fd = AboveStandardHandles(fd);
  if (fd < 0) return Fail();
  // Closing a handle does not give its number back. Number 2 puts the header pointer at offset 2 *
  // 3Bh + 7 = 7Dh of the table's segment.
  uint8_t sft = S().nextSft++;
  S().handles[S().handleCount++] = DosDeviceHandle{fd, sft};
  // The entry's device header pointer, at offset 07h.
  PokeFar(pc::FarAddress{kSftSegment, uint16_t(sft * kSftEntrySize + 7)}, device->header);
  return fd;
}

[[gnu::noinline]] bool CloseDeviceHandle(int fd) {
  for (int i = 0; i < S().handleCount; ++i) {
    if (S().handles[i].fd != fd) continue;
    // The last entry fills the gap, so the table stays dense but not in order of opening.
    S().handles[i] = S().handles[--S().handleCount];
    close(fd);
    return true;
  }
  return false;
}

}  // namespace

// Every open and close asks: with no device installed, and no device handle open, the answer
// costs a look at one word.
int OpenResidentDevice(const char* path) {
  return S().deviceCount == 0 ? -2 : OpenDeviceNamed(path);
}

bool IsResidentDeviceHandle(int fd) {
  return FindHandle(fd) != nullptr;
}

bool CloseResidentDevice(int fd) {
  return S().handleCount != 0 && CloseDeviceHandle(fd);
}

}  // namespace host::emu

namespace pc {

void ReadMemory(FarAddress at, void* out, uint16_t count) {
  host::emu::Service();
  const uint8_t* m = host::emu::Memory();
  uint8_t* o = static_cast<uint8_t*>(out);
  // Wraps within the segment just as PokeMemory does, so what was written across a segment's end
  // reads back in the same order.
  for (uint16_t i = 0; i < count; ++i) {
    o[i] = m[host::emu::Linear(FarAddress{at.segment, uint16_t(at.offset + i)})];
  }
}

}  // namespace pc

namespace dos {

uint16_t ProgramSegment() {
  return host::emu::kProgramPsp;
}

pc::FarAddress ListOfLists() {
  return host::emu::kListOfLists;
}

int DeviceInformation(int handle, uint16_t* information) {
  // Asked first, because the descriptor beneath is /dev/null, which isatty denies and which would
  // pass for a file on disk.
  if (host::emu::IsResidentDeviceHandle(handle)) {
    *information = 0x80C0;  // character device, with IOCTL
    return 0;
  }
  // Reading the descriptor's flags changes nothing and fails when the handle is not open.
  if (fcntl(handle, F_GETFD) < 0) return host::FailWith(EBADF);
  *information = isatty(handle) ? 0x80D3 : 0x0002;  // console; a file on drive C:
  return 0;
}

int SystemFileNumber(int handle, uint8_t* number) {
  const host::emu::DosDeviceHandle* h = host::emu::FindHandle(handle);
  // Only resident device handles have a number here; an ordinary open file gets EBADF too.
  if (h == nullptr) return host::FailWith(EBADF);
  *number = h->sft;
  return 0;
}

// Pure arithmetic, with no check that the entry is in use: number 5 gives 00D0:0127.
int SystemFileEntry(uint8_t number, pc::FarAddress* entry) {
  *entry = pc::FarAddress{host::emu::kSftSegment, uint16_t(number * host::emu::kSftEntrySize)};
  return 0;
}

uint16_t DoubleSpaceCheck() {
  return host::emu::S().doubleSpace ? 0x444D : 0x0000;
}

void StackerQuery(uint8_t buffer[8]) {
  // The buffer is left untouched without a driver, so the caller has to fill it beforehand to tell
  // the two cases apart.
  if (!host::emu::S().stacker) return;
  pc::FarAddress d = host::emu::S().stackerDriver;
  uint8_t answer[8] = {0xCD,
                       0xCD,
                       0,
                       0,
                       uint8_t(d.offset),
                       uint8_t(d.offset >> 8),
                       uint8_t(d.segment),
                       uint8_t(d.segment >> 8)};
  memcpy(buffer, answer, sizeof answer);
}

// A scripted trace serves one call, since both ways out set the count to -1. One longer than max
// is dropped whole rather than cut short, and an empty one answers 0, not -1.
int16_t TraceInterrupt(uint8_t, uint8_t, uint16_t, pc::FarAddress* entries, int16_t max) {
  host::emu::DosInternals& s = host::emu::M().dosInternals;
  if (s.traceCount < 0 || s.traceCount > max) {
    s.traceCount = -1;
    return -1;
  }
  int16_t count = int16_t(s.traceCount);
  for (int i = 0; i < count; ++i) entries[i] = s.trace[i];
  s.traceCount = -1;
  return count;
}

}  // namespace dos
