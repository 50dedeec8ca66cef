// The DOS services of platform/dos.h over interrupt 21h.
#include "platform/dos.h"

#include <cstdlib>
#include <cstring>

#include "platform/dos/machine.h"
#include "platform/video.h"

namespace dos {

namespace {

int lastError = 0;

// DOS's own texts for its error numbers.
const char* const kErrorTexts[] = {
    nullptr,
    "Invalid function",                     // 01h
    "File not found",                       // 02h
    "Path not found",                       // 03h
    "Too many open files",                  // 04h
    "Access denied",                        // 05h
    "Invalid handle",                       // 06h
    "Memory control blocks destroyed",      // 07h
    "Insufficient memory",                  // 08h
    "Invalid memory block address",         // 09h
    "Invalid environment",                  // 0Ah
    "Invalid format",                       // 0Bh
    "Invalid access code",                  // 0Ch
    "Invalid data",                         // 0Dh
    nullptr,                                // 0Eh
    "Invalid drive",                        // 0Fh
    "Attempt to remove current directory",  // 10h
    "Not same device",                      // 11h
    "No more files",                        // 12h
    "Write-protected disk",                 // 13h
    "Unknown unit",                         // 14h
    "Drive not ready",                      // 15h
    "Unknown command",                      // 16h
    "Data error (CRC)",                     // 17h
    "Bad request structure length",         // 18h
    "Seek error",                           // 19h
    "Unknown media type",                   // 1Ah
    "Sector not found",                     // 1Bh
    "Printer out of paper",                 // 1Ch
    "Write fault",                          // 1Dh
    "Read fault",                           // 1Eh
    "General failure",                      // 1Fh
    "Sharing violation",                    // 20h
    "Lock violation",                       // 21h
    "Invalid disk change",                  // 22h
    "FCB unavailable",                      // 23h
    "Sharing buffer overflow",              // 24h
};
struct NumberedText {
  uint8_t error;
  const char* text;
};
const NumberedText kFurtherTexts[] = {
    {0x27, "Insufficient disk space"},
    {0x32, "Network request not supported"},
    {0x50, "File exists"},
    {0x52, "Cannot make directory entry"},
    {0x53, "Fail on INT 24"},
    {0x57, "Invalid parameter"},
};

// An offset beyond what DOS's 32-bit file pointer holds.
constexpr int kErrorSeek = 0x19;

uint16_t Call(pc::Registers* r) {
  return dosm::Interrupt(0x21, r);
}

// DS:DX and ES:DI name the program's own memory.
pc::Registers WithAx(uint16_t ax) {
  return dosm::CallRegisters(ax);
}

uint16_t Offset(const void* p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// A call that reports failure by the carry flag and its error number in AX.
bool Failed(pc::Registers* r) {
  if ((Call(r) & dosm::kCarry) == 0) return false;
  lastError = r->ax;
  return true;
}

// Read (3Fh) or write (40h) of count bytes at buffer through a handle: the count DOS moved.
int32_t Transfer(uint16_t ax, int handle, const void* buffer, uint16_t count) {
  pc::Registers r = WithAx(ax);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = count;
  r.dx = Offset(buffer);
  if (Failed(&r)) return -1;
  return r.ax;
}

int32_t WriteHandle(int handle, const void* bytes, uint16_t count) {
  return Transfer(0x4000, handle, bytes, count);
}

// A write that DOS takes only in part: the disk of a redirected output is full, which DOS
// reports by the count alone.
bool WriteAll(int handle, const uint8_t* bytes, size_t count) {
  int32_t wrote = WriteHandle(handle, bytes, static_cast<uint16_t>(count));
  if (wrote == static_cast<int32_t>(count)) return true;
  if (wrote >= 0) lastError = kErrorDiskFull;
  return false;
}

// Text for the standard handles: each line feed that does not follow a carriage return gets
// one, across calls too.
bool afterCarriageReturn[3] = {false, false, false};

int32_t WriteTextNow(int handle, const void* bytes, size_t count);

// Text on the screen through the video BIOS's teletype output, for standard output or error
// when its handle cannot take it (the handle lost, the disk of a redirection full): no line,
// and never the one that tells why the program ends, is lost with the handle.
void BiosText(const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) {
      pc::Registers r = WithAx(0x0E0D);
      r.bx = 0x0007;
      dosm::Interrupt(0x10, &r);
    }
    pc::Registers r = WithAx(pc::Word(0x0E, p[i]));
    r.bx = 0x0007;
    dosm::Interrupt(0x10, &r);
  }
}

int32_t WriteText(int handle, const void* bytes, size_t count) {
  int32_t wrote = WriteTextNow(handle, bytes, count);
  if (wrote < 0) BiosText(bytes, count);
  // DOS has shown "^C" itself.
  if (dosm::breakRequested) Terminate(dosm::kBreakStatus);
  return wrote;
}

int32_t WriteTextNow(int handle, const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  bool& afterCr = afterCarriageReturn[handle];
  uint8_t chunk[128];
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (used + 2 > sizeof chunk) {
      if (!WriteAll(handle, chunk, used)) return -1;
      used = 0;
    }
    if (p[i] == '\n' && !afterCr) chunk[used++] = '\r';
    chunk[used++] = p[i];
    afterCr = p[i] == '\r';
  }
  if (used > 0 && !WriteAll(handle, chunk, used)) return -1;
  return static_cast<int32_t>(count);
}

}  // namespace

int Open(const char* path, Access access) {
  pc::Registers r = WithAx(static_cast<uint16_t>(0x3D00 | access));
  r.dx = Offset(path);
  if (Failed(&r)) return -1;
  return r.ax;
}

int Create(const char* path) {
  pc::Registers r = WithAx(0x3C00);
  r.cx = 0;  // normal attributes
  r.dx = Offset(path);
  if (Failed(&r)) return -1;
  return r.ax;
}

int OpenWithLength(const char* path, Access access, platform::FileOffset* length) {
  *length = -1;
  int handle = Open(path, access);
  if (handle < 0) return -1;
  *length = FileLength(handle);
  if (*length < 0) {
    int error = lastError;
    Close(handle);
    lastError = error;
    return -1;
  }
  return handle;
}

int Close(int handle) {
  pc::Registers r = WithAx(0x3E00);
  r.bx = static_cast<uint16_t>(handle);
  return Failed(&r) ? -1 : 0;
}

int Delete(const char* path) {
  pc::Registers r = WithAx(0x4100);
  r.dx = Offset(path);
  return Failed(&r) ? -1 : 0;
}

int32_t Read(int handle, void* buffer, uint16_t count) {
  return Transfer(0x3F00, handle, buffer, count);
}

int32_t Write(int handle, const void* buffer, uint16_t count) {
  if (handle == kStdout || handle == kStderr) return WriteText(handle, buffer, count);
  return WriteHandle(handle, buffer, count);
}

int32_t WriteRaw(int handle, const void* buffer, size_t count) {
  if (handle == kStdout || handle == kStderr) return WriteText(handle, buffer, count);
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    uint16_t n = static_cast<uint16_t>(count - done > 0x8000 ? 0x8000 : count - done);
    int32_t wrote = WriteHandle(handle, p + done, n);
    if (wrote < 0) return -1;
    done += static_cast<size_t>(wrote);
    if (wrote < n) break;
  }
  return static_cast<int32_t>(done);
}

platform::FileOffset Seek(int handle, platform::FileOffset offset, Origin origin) {
  // A position before the start of the file is refused.
  if (origin == kFromStart && offset < 0) {
    lastError = kErrorSeek;
    return -1;
  }
  uint32_t distance = static_cast<uint32_t>(offset);
  pc::Registers r = WithAx(static_cast<uint16_t>(0x4200 | origin));
  r.bx = static_cast<uint16_t>(handle);
  r.cx = static_cast<uint16_t>(distance >> 16);
  r.dx = static_cast<uint16_t>(distance);
  if (Failed(&r)) return -1;
  uint32_t position = (uint32_t{r.dx} << 16) | r.ax;
  // A position past 2 GB does not fit a file offset: refused, never taken as negative.
  if (position > uint32_t{INT32_MAX}) {
    lastError = kErrorSeek;
    return -1;
  }
  return static_cast<platform::FileOffset>(position);
}

platform::FileOffset FileLength(int handle) {
  platform::FileOffset here = Seek(handle, 0, kFromCurrent);
  if (here < 0) return -1;
  platform::FileOffset end = Seek(handle, 0, kFromEnd);
  if (end < 0) return -1;
  if (Seek(handle, here, kFromStart) < 0) return -1;
  return end;
}

int ChangeSize(int handle, platform::FileOffset size) {
  platform::FileOffset here = Seek(handle, 0, kFromCurrent);
  if (here < 0 || Seek(handle, size, kFromStart) < 0) return -1;
  int32_t wrote = WriteHandle(handle, "", 0);
  int error = lastError;
  // The position stays where it was, as with a host's truncate.
  if (Seek(handle, here, kFromStart) < 0 && wrote == 0) return -1;
  if (wrote != 0) {
    lastError = error;
    return -1;
  }
  return 0;
}

int Commit(int handle) {
  pc::Registers r = WithAx(0x6800);
  r.bx = static_cast<uint16_t>(handle);
  return Failed(&r) ? -1 : 0;
}

// DOS writes each file through at once.
int DeferCommit(int handle) {
  return Commit(handle);
}

int CommitDeferred() {
  return 0;
}

void BeginCommitDeferred() {}

int EndCommitDeferred() {
  return 0;
}

int GetAttributes(const char* path, uint16_t* attributes) {
  pc::Registers r = WithAx(0x4300);
  r.dx = Offset(path);
  if (Failed(&r)) return -1;
  *attributes = r.cx;
  return 0;
}

int SetAttributes(const char* path, uint16_t attributes) {
  pc::Registers r = WithAx(0x4301);
  r.cx = attributes;
  r.dx = Offset(path);
  return Failed(&r) ? -1 : 0;
}

int GetFileStamp(int handle, FileStamp* stamp) {
  pc::Registers r = WithAx(0x5700);
  r.bx = static_cast<uint16_t>(handle);
  if (Failed(&r)) return -1;
  stamp->time = r.cx;
  stamp->date = r.dx;
  stamp->hostSeconds = 0;
  stamp->hostNanos = 0;
  return 0;
}

int SetFileStamp(int handle, const FileStamp* stamp) {
  pc::Registers r = WithAx(0x5701);
  r.bx = static_cast<uint16_t>(handle);
  r.cx = stamp->time;
  r.dx = stamp->date;
  return Failed(&r) ? -1 : 0;
}

void ReadAhead(int, platform::FileOffset) {}

// DOS has no links, and no identity of a file beyond its path.
int OpenNoLink(const char* path, Access access, platform::FileOffset* length) {
  if (access == kRead) {
    return length != nullptr ? OpenWithLength(path, access, length) : Open(path, access);
  }
  if (length != nullptr) *length = -1;
  int handle = Open(path, access);
  if (handle < 0) return -1;
  // A write of no bytes at the end sets the length the file has: nothing changes but the
  // date and time, which go back as they were.
  FileStamp stamp;
  platform::FileOffset end = -1;
  if (GetFileStamp(handle, &stamp) != 0 || (end = Seek(handle, 0, kFromEnd)) < 0 ||
      WriteHandle(handle, "", 0) != 0 || SetFileStamp(handle, &stamp) != 0 ||
      Seek(handle, 0, kFromStart) != 0) {
    int error = lastError;
    Close(handle);
    lastError = error;
    return -1;
  }
  if (length != nullptr) *length = end;
  return handle;
}

int ResolveNamedLink(const char*, char*, size_t) {
  return 0;
}

int GetFileInfo(const char* path, int handle, FileInfo* info) {
  info->device = 0;
  info->inode = 0;
  info->hostMode = 0;
  info->attributes = 0;
  info->changed = 0;
  if (GetAttributes(path, &info->attributes) < 0) return -1;
  info->length = FileLength(handle);
  return info->length < 0 ? -1 : 0;
}

int SetHandleAttributes(const char* path, int, uint16_t attributes) {
  return SetAttributes(path, attributes);
}

int CouldLiftProtection(const char*, int) {
  return 1;
}

int RestoreFileInfo(const char* path, int, const FileInfo* info) {
  return SetAttributes(path, info->attributes);
}

namespace {

// The program segment prefix's job file table: its size, and its far address (as loaded, the
// 20 entries at offset 18h of the prefix itself).
constexpr uint16_t kJobFileCount = 0x32;
constexpr uint16_t kJobFileTable = 0x34;
constexpr uint16_t kMostJobFiles = 255;  // each entry is a byte, FFh a free one
constexpr int kErrorNoMemory = 0x08;

uint8_t* ownJobFiles = nullptr;

// How many files the system can hold open at once: the entries of its file tables, chained
// from the list of lists (52h); 0 when that cannot be read.
uint16_t SystemFileEntries() {
  pc::Registers r = WithAx(0x5200);
  Call(&r);
  uint16_t offset = dosm::PeekWord(r.es, static_cast<uint16_t>(r.bx + 4));
  uint16_t segment = dosm::PeekWord(r.es, static_cast<uint16_t>(r.bx + 6));
  uint32_t total = 0;
  for (int tables = 0; offset != 0xFFFF && tables < 64; ++tables) {
    total += dosm::PeekWord(segment, static_cast<uint16_t>(offset + 4));
    uint16_t next = dosm::PeekWord(segment, offset);
    segment = dosm::PeekWord(segment, static_cast<uint16_t>(offset + 2));
    offset = next;
  }
  return total > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(total);
}

}  // namespace

// Not 67h: DOS before 3.3 has none, and DOSBox puts the new table in its own internal memory,
// where its FAT layer writes over it as soon as an imgmount'ed drive is first used (the
// standard handles then lead nowhere, and the program's output is lost).  The table goes into
// the program's own memory instead, where DOS looks for it through the prefix on every handle
// call (since DOS 3.0); its entries are copied from the one in use.
int SetHandleCount(uint16_t count) {
  uint16_t psp = ProgramSegmentPrefix;
  uint16_t have = dosm::PeekWord(psp, kJobFileCount);
  uint16_t wanted = count < kMostJobFiles ? count : kMostJobFiles;
  uint16_t system = SystemFileEntries();
  if (system != 0 && wanted > system) wanted = system;
  if (wanted <= have) return 0;
  // What the heap can give, less on refusal.
  uint8_t* table = nullptr;
  while (wanted > have && (table = static_cast<uint8_t*>(malloc(wanted))) == nullptr) {
    wanted = static_cast<uint16_t>(have + (wanted - have) / 2);
  }
  if (table == nullptr) {
    lastError = kErrorNoMemory;
    return -1;
  }
  dosm::CopyFromFar(table, dosm::PeekWord(psp, kJobFileTable + 2),
                    dosm::PeekWord(psp, kJobFileTable), have);
  memset(table + have, 0xFF, wanted - have);
  asm volatile("cli" ::: "memory");
  dosm::PokeWord(psp, kJobFileTable, Offset(table));
  dosm::PokeWord(psp, kJobFileTable + 2, dosm::DataSegment());
  dosm::PokeWord(psp, kJobFileCount, wanted);
  asm volatile("sti" ::: "memory");
  free(ownJobFiles);
  ownJobFiles = table;
  return 0;
}

// The find record is DOS's own 43-byte disk transfer area, so searches in several records
// interleave: each call points DOS at its record first.
namespace {

void SetTransferArea(FindRecord* record) {
  pc::Registers r = WithAx(0x1A00);
  r.dx = Offset(record);
  Call(&r);
}

}  // namespace

static_assert(sizeof(FindRecord) == 43, "DOS's find record");

int FindFirst(const char* pattern, uint8_t attributeMask, FindRecord* record) {
  SetTransferArea(record);
  pc::Registers r = WithAx(0x4E00);
  r.cx = static_cast<uint8_t>(attributeMask & ~(kFindNamesOnly | kFindNarrowed));
  r.dx = Offset(pattern);
  return Failed(&r) ? -1 : 0;
}

int FindFirstAgain(const char* pattern, uint8_t attributeMask, FindRecord* record) {
  return FindFirst(pattern, attributeMask, record);
}

int FindNext(FindRecord* record) {
  SetTransferArea(record);
  pc::Registers r = WithAx(0x4F00);
  return Failed(&r) ? -1 : 0;
}

void FindClose(FindRecord*) {}

int LastError() {
  return lastError;
}

const char* ErrorText(int error) {
  constexpr int kCount = sizeof kErrorTexts / sizeof kErrorTexts[0];
  if (error > 0 && error < kCount && kErrorTexts[error] != nullptr) return kErrorTexts[error];
  for (const NumberedText& t : kFurtherTexts) {
    if (t.error == error) return t.text;
  }
  return "Unknown error";
}

EntryType TypeOf(const char* path) {
  uint16_t attributes = 0;
  if (GetAttributes(path, &attributes) != 0) return kEntryNone;
  if ((attributes & kAttrDirectory) != 0) return kEntryDirectory;
  // A device answers 4300h too; find-first finds what a directory holds (a device it may
  // answer with bit 40h).
  FindRecord record;
  if (FindFirst(path, 0x27, &record) != 0 || (record.attributes & 0x40) != 0) return kEntryOther;
  return kEntryFile;
}

int ConsoleColumns(int) {
  return pc::BiosGetVideoMode().columns;
}

int FileSystemOf(const char* path, uint64_t* id) {
  char letter = path[0] >= 'a' && path[0] <= 'z' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
  if (letter >= 'A' && letter <= 'Z' && path[1] == ':') {
    *id = static_cast<uint64_t>(letter - 'A');
    return 0;
  }
  pc::Registers r = WithAx(0x1900);
  Call(&r);
  *id = pc::Low(r.ax);
  return 0;
}

int IsConsole(int handle) {
  pc::Registers r = WithAx(0x4400);
  r.bx = static_cast<uint16_t>(handle);
  if (Failed(&r)) return 0;
  // A character device that is the standard input or output device.
  return (r.dx & 0x80) != 0 && (r.dx & 0x03) != 0 ? 1 : 0;
}

uint8_t GetCtrlBreakCheck() {
  pc::Registers r = WithAx(0x3300);
  Call(&r);
  return pc::Low(r.dx);
}

void SetCtrlBreakCheck(uint8_t on) {
  pc::Registers r = WithAx(0x3301);
  r.dx = on;
  Call(&r);
}

uint8_t SetDate(uint16_t year, uint8_t month, uint8_t day) {
  pc::Registers r = WithAx(0x2B00);
  r.cx = year;
  r.dx = pc::Word(month, day);
  Call(&r);
  return pc::Low(r.ax);
}

uint8_t DesqviewCheck() {
  pc::Registers r = WithAx(0x2B01);
  r.cx = 0x4445;  // 'DE'
  r.dx = 0x5351;  // 'SQ'
  Call(&r);
  return pc::Low(r.ax);
}

uint8_t InputStatus() {
  pc::Registers r = WithAx(0x0B00);
  Call(&r);
  return pc::Low(r.ax);
}

uint8_t ConsoleInputNoEcho() {
  pc::Registers r = WithAx(0x0700);
  Call(&r);
  return pc::Low(r.ax);
}

[[noreturn]] void Terminate(uint8_t status) {
  pc::Registers r = WithAx(pc::Word(0x4C, status));
  Call(&r);
  for (;;) {
  }
}

}  // namespace dos
