// The format rules of the entry-point locator: COM and BIN, EXE, device drivers, object
// modules.  Each reads the file's head from offset 0, hands the file to another rule when its
// contents contradict its extension, and leaves the file positioned at the entry it finds.
#include <cstdint>
#include <cstring>

#include "entrypoint/entrypoint.h"
#include "platform/dos.h"

namespace {

EntryPointResult Found(uint32_t offset) {
  return EntryPointResult{offset, nullptr, 0};
}

// A failed read or seek: the system's error when the call answered -1, none when it merely
// came back short or landed elsewhere.
EntryPointResult Failed(const EntryFailure& failure, bool systemFailed) {
  return EntryPointResult{0, &failure, systemFailed ? dos::LastError() : 0};
}

uint16_t Word(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

bool IsExeSignature(const uint8_t* bytes) {
  return (bytes[0] == 'M' && bytes[1] == 'Z') || (bytes[0] == 'Z' && bytes[1] == 'M');
}

// Moves to an entry offset; the answer is the offset, or the failure of that step.
EntryPointResult SeekTo(int fd, uint32_t offset, const EntryFailure& failure) {
  if (dos::Seek(fd, static_cast<platform::FileOffset>(offset), dos::kFromStart) < 0) {
    return Failed(failure, true);
  }
  return Found(offset);
}

EntryPointResult ExeRule(int fd, bool mayHandOver);

// COM and BIN.  Only the bytes the read delivered are looked at: a file shorter than three
// bytes matches no opcode and answers 0, positioned at its end.
EntryPointResult ComRule(int fd, bool mayHandOver) {
  uint8_t head[3] = {0, 0, 0};
  int32_t got = dos::Read(fd, head, sizeof head);
  if (got < 0) return Failed(kComRead, true);
  if (mayHandOver && got >= 2 && IsExeSignature(head)) {
    if (dos::Seek(fd, 0, dos::kFromStart) < 0) return Failed(kComTurnedExe, true);
    return ExeRule(fd, false);
  }
  if (got == 3 && (head[0] == 0xE9 || head[0] == 0xE8)) {
    // The displacement is unsigned and the sum is 32 bits wide: E9 FE FF leads to 10001h.
    return SeekTo(fd, uint32_t{Word(head + 1)} + 3, kComSeekNear);
  }
  if (got >= 2 && head[0] == 0xEB) {
    return SeekTo(fd, uint32_t{head[1]} + 2, kComSeekShort);
  }
  return Found(0);
}

// EXE.  The header's 28 bytes are required in full.
EntryPointResult ExeRule(int fd, bool mayHandOver) {
  uint8_t header[28];
  int32_t got = dos::Read(fd, header, sizeof header);
  if (got != static_cast<int32_t>(sizeof header)) return Failed(kExeRead, got < 0);
  if (mayHandOver && !IsExeSignature(header)) {
    if (dos::Seek(fd, 0, dos::kFromStart) < 0) return Failed(kExeTurnedCom, true);
    return ComRule(fd, false);
  }
  uint32_t headerParagraphs = Word(header + 0x08);
  uint32_t ip = Word(header + 0x14);
  uint32_t cs = Word(header + 0x16);
  if (cs == 0xFFF0) return SeekTo(fd, headerParagraphs * 16, kExePklite);
  return SeekTo(fd, headerParagraphs * 16 + cs * 16 + ip, kExeSeekEntry);
}

}  // namespace

// The hand-overs between the COM and EXE rules go one way only: a rule reached by a hand-over
// does not hand the file back, so even a file that changes while it is read cannot make them
// call each other without end.
EntryPointResult GETCOMep(int fd) {
  return ComRule(fd, true);
}

EntryPointResult GETEXEep(int fd) {
  return ExeRule(fd, true);
}

EntryPointResult GetSYSep(int fd) {
  uint8_t header[30];
  int32_t got = dos::Read(fd, header, sizeof header);
  if (got != static_cast<int32_t>(sizeof header)) return Failed(kSysRead, got < 0);
  if (IsExeSignature(header)) {
    if (dos::Seek(fd, 0, dos::kFromStart) < 0) return Failed(kSysTurnedExe, true);
    return GETEXEep(fd);
  }
  if (header[0] == 0xE8 || header[0] == 0xE9 || header[0] == 0xEB) {
    if (dos::Seek(fd, 0, dos::kFromStart) < 0) return Failed(kSysTurnedCom, true);
    return GETCOMep(fd);
  }
  // A device driver: the header's word at 08h is the offset of its interrupt routine.
  return SeekTo(fd, Word(header + 0x08), kSysSeek);
}

// Object modules: records of a type byte, a 16-bit length and that many bytes, up to the
// end-of-module record 8Ah.  The entry is the first byte after the header of the last data
// record (A0h) when it comes just before the end of the module.
//
// The records are read through a buffer: a record header costs no system call of its own, and
// a skip that stays inside the buffer none either.  The file is left where the record-by-record
// reading would leave it: just after the 8Ah header, or at the A0h record's body.
namespace {

// On DOS the buffer shares the one data segment with the heap that the windows need.
constexpr int32_t kObjBufferSize = platform::kHostRules ? 4096 : 512;

struct ObjReader {
  uint8_t bytes[kObjBufferSize];
  platform::FileOffset start;         // the file offset of bytes[0]
  int32_t length;                     // the bytes held
  platform::FileOffset filePosition;  // where the handle stands
};
KESTRUM_PER_THREAD ObjReader obj;

// Makes the 3 bytes at pos available in obj.bytes; null when it cannot, with the failure.
const uint8_t* ObjHeaderAt(int fd, platform::FileOffset pos, EntryPointResult* failure) {
  platform::FileOffset end = obj.start + obj.length;
  if (pos >= obj.start && pos + 3 <= end) return obj.bytes + (pos - obj.start);
  // Keep what is held of the header, read the rest behind it.
  int32_t kept = 0;
  if (pos >= obj.start && pos < end) {
    kept = static_cast<int32_t>(end - pos);
    memmove(obj.bytes, obj.bytes + (pos - obj.start), static_cast<size_t>(kept));
  }
  platform::FileOffset readFrom = pos + kept;
  if (obj.filePosition != readFrom) {
    platform::FileOffset landed = dos::Seek(fd, readFrom, dos::kFromStart);
    if (landed != readFrom) {
      *failure = Failed(kObjSkipField, landed < 0);
      return nullptr;
    }
    obj.filePosition = readFrom;
  }
  int32_t got = dos::Read(fd, obj.bytes + kept,
                          static_cast<uint16_t>(sizeof obj.bytes - static_cast<size_t>(kept)));
  if (got < 0) {
    *failure = Failed(kObjReadField, true);
    return nullptr;
  }
  obj.filePosition += got;
  obj.start = pos;
  obj.length = kept + got;
  if (obj.length < 3) {
    *failure = Failed(kObjReadField, false);
    return nullptr;
  }
  return obj.bytes;
}

}  // namespace

EntryPointResult GetOBJep(int fd) {
  bool haveRecord = false;
  uint8_t lastType = 0;
  platform::FileOffset lastBody = 0;
  obj.start = 0;
  obj.length = 0;
  obj.filePosition = 0;  // every rule starts at offset 0
  platform::FileOffset pos = 0;
  for (;;) {
    EntryPointResult failure;
    const uint8_t* record = ObjHeaderAt(fd, pos, &failure);
    if (record == nullptr) return failure;
    uint8_t type = record[0];
    uint16_t length = Word(record + 1);
    pos += 3;
    if (type == 0x8A) break;
    lastType = type;
    lastBody = pos;
    haveRecord = true;
    pos += length;
  }
  if (!haveRecord || lastType != 0xA0) {
    // Just after the end-of-module header, as a reader of single records would stand; this
    // is the seek that skipping the records one by one would have made.
    if ((haveRecord || obj.filePosition != pos) && dos::Seek(fd, pos, dos::kFromStart) < 0) {
      return Failed(kObjSkipField, true);
    }
    return Found(0);
  }
  return SeekTo(fd, static_cast<uint32_t>(lastBody), kObjSeekData);
}
