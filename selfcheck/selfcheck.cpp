#include "selfcheck/selfcheck.h"

#include <cstring>

#include "platform/dos.h"
#include "selfcheck/companion.h"
#include "selfcheck/crc32.h"

namespace {

// On DOS the block shares the one data segment with the heap that the windows need.
constexpr uint16_t kReadBlock = platform::kHostRules ? 4096 : 512;
constexpr platform::FileOffset kTrailerSize = 4;

// The check's working data.  WipeSelfCheck clears all of it, the CRC table included.
struct SelfCheckData {
  uint8_t block[kReadBlock];
  char companionPath[kCompanionPathSize];
  int16_t spent;
};
SelfCheckData check;

void Say(const char* text) {
  dos::Write(dos::kStdout, text, static_cast<uint16_t>(strlen(text)));
}

[[noreturn]] void Halt() {
  Say("\xAD"
      "Sistema Detenido!\n\a\a\a");
  dos::Terminate(kSelfCheckFailedStatus);
}

[[noreturn]] void HaltUnreadable() {
  Say("\xAD"
      "Error!.\n");
  Say("\xAD"
      "Imposible Abrir Archivo!\n");
  Halt();
}

}  // namespace

int16_t Crc32OfProgramBody(int handle, platform::FileOffset length, uint32_t* crc) {
  platform::FileOffset body = length - kTrailerSize;
  uint32_t value = kCrcStartValue;
  platform::FileOffset position = 0;
  // Blocks that lie wholly within the trailer would contribute nothing: the reads stop once
  // every byte before it has been seen.
  while (position < body) {
    int32_t n = dos::Read(handle, check.block, kReadBlock);
    if (n <= 0) return 1;
    platform::FileOffset wanted = body - position;
    uint16_t counted = static_cast<uint16_t>(n < wanted ? n : wanted);
    value = Crc32Update(value, check.block, counted);
    position += n;
  }
  *crc = value;
  return 0;
}

void CheckSelf(const char* programPath) {
  if (check.spent) return;
  bool havePath = programPath != nullptr && MakeCompanionPath(programPath, check.companionPath,
                                                              sizeof check.companionPath) == 0;

  Say("\nm\xA2"
      "dulo AVLSF: chequeando integridad ... ");

  if (havePath) {
    int companion = dos::Open(check.companionPath, dos::kRead);
    if (companion != -1) {
      Say("\xAD"
          "Error!.\n");
      Say("\xAD"
          "Existe un archivo acompaniante!\n");
      dos::Close(companion);
      Halt();
    }
  }

  int handle = havePath ? dos::Open(programPath, dos::kRead) : -1;
  if (handle == -1) HaltUnreadable();

  // A file that cannot be read to the end, or whose trailer cannot be read, is reported as
  // one that cannot be opened: its contents are unknown, not known to be changed.
  platform::FileOffset length = dos::FileLength(handle);
  if (length < 0) {
    dos::Close(handle);
    HaltUnreadable();
  }
  // A file shorter than its trailer cannot carry one: it does not match.
  bool matches = false;
  if (length >= kTrailerSize) {
    uint32_t crc = 0;
    uint8_t trailer[kTrailerSize];
    if (Crc32OfProgramBody(handle, length, &crc) != 0 ||
        dos::Seek(handle, length - kTrailerSize, dos::kFromStart) < 0 ||
        dos::Read(handle, trailer, kTrailerSize) != kTrailerSize) {
      dos::Close(handle);
      HaltUnreadable();
    }
    uint32_t stored = static_cast<uint32_t>(trailer[0]) | static_cast<uint32_t>(trailer[1]) << 8 |
                      static_cast<uint32_t>(trailer[2]) << 16 |
                      static_cast<uint32_t>(trailer[3]) << 24;
    matches = crc == stored;
  }
  dos::Close(handle);

  if (!matches) {
    Say("\xAD"
        "Error!.\n");
    Say("\n\xAD"
        "El CRC32 no coincide!\n");
    Say("\xAD"
        "El archivo ha sido modificado, posiblemente por un virus!\n");
    Halt();
  }
  Say("\xAD"
      "Ok!.\n");
}

// The check's code cannot be erased on a host, where code is not writable memory.  What can
// go goes: the check's data (the CRC table, the read buffer, the companion path) is cleared,
// and the check is marked spent, so that CheckSelf never runs it again.
void WipeSelfCheck() {
  memset(&CrcTable, 0, sizeof CrcTable);
  memset(check.block, 0, sizeof check.block);
  memset(check.companionPath, 0, sizeof check.companionPath);
  check.spent = 1;
}
