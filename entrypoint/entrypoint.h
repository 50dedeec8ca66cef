// The entry-point locator: where execution of a COM, BIN, EXE, SYS or OBJ file begins.
//
// Every rule reads from the current position of an open handle (offset 0 whenever it is
// called), leaves the handle positioned at the entry point it finds and answers that offset.
// A failed read or seek is reported to the caller in the answer; GetEntryPoint turns such a
// failure into the program's fatal end, LocateEntryPoint hands it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/config.h"

// The path copy the dispatcher works on: a full host path on a host, 256 characters on DOS.
inline constexpr size_t kEntryPathSize = platform::kHostRules ? platform::kPathMax : 256;

// One failed step of a rule: the routine's name, the step's tag and the message the
// program ends with (code page 437).
struct EntryFailure {
  const char* module;
  const char* step;
  const char* message;
};

// The failed steps, one per message.
extern const EntryFailure kComRead;       // GETCOMep -> READ
extern const EntryFailure kComTurnedExe;  // GETCOMep -> TURNED2BEXE
extern const EntryFailure kComSeekNear;   // GETCOMep -> LSEEK (near jump or call)
extern const EntryFailure kComSeekShort;  // GETCOMep -> LSEEK (short jump)
extern const EntryFailure kExeRead;       // GETEXEep -> READ
extern const EntryFailure kExeTurnedCom;  // GETEXEep -> TURNED2BCOM
extern const EntryFailure kExePklite;     // GETEXEep -> PKLITE_EP
extern const EntryFailure kExeSeekEntry;  // GETEXEep -> GOEXE_EP
extern const EntryFailure kSysRead;       // GetSYSep -> READ
extern const EntryFailure kSysTurnedExe;  // GetSYSep -> TURNED2BEXE
extern const EntryFailure kSysTurnedCom;  // GetSYSep -> TURNED3BCOM
extern const EntryFailure kSysSeek;       // GetSYSep -> SEEK
extern const EntryFailure kObjReadField;  // GetOBJep -> READFIELD
extern const EntryFailure kObjSkipField;  // GetOBJep -> LSEEKOFAFIELD
extern const EntryFailure kObjSeekData;   // GetOBJep -> LSEEK

// What a rule answers: the entry offset (0 when none was found), or the step that failed
// with the system's error number at that moment (0 when a read came back short without a
// system error).
struct EntryPointResult {
  uint32_t offset;
  const EntryFailure* failure;  // null when the rule came to an answer
  int error;
};

// The rule an extension selects.
enum EntryRule : uint8_t { kRuleNone, kRuleCom, kRuleExe, kRuleSys, kRuleObj };

// DOS: the extension is what follows the point of the file name (the part after the last
// backslash, slash or drive colon; a directory's name may hold a point too), compared exactly,
// in upper case, as DOS gives names.
EntryRule EntryRuleDos(const char* path);
// A host: the extension is what follows the last point of the file name (the part after the
// last separator), compared without regard to the case of ASCII letters.
EntryRule EntryRuleHost(const char* path);
// The rule of the system the program is built for.
EntryRule EntryRuleFor(const char* path);

// The format rules.  Each reads from the current position, which is offset 0.
EntryPointResult GETCOMep(int fd);  // COM and BIN
EntryPointResult GETEXEep(int fd);  // EXE
EntryPointResult GetSYSep(int fd);  // device drivers
EntryPointResult GetOBJep(int fd);  // object modules

// Chooses the rule by path's extension and runs it on fd (open for reading, at offset 0).
// An extension without a rule rewinds the file and answers 0.
EntryPointResult LocateEntryPoint(const char* path, int fd);

// The program's locator: as LocateEntryPoint, but a failed read or seek ends the program
// (EntryPointFatal).
uint32_t GetEntryPoint(const char* path, int fd);

// The fatal end of the locator: the failure's message, ": " and the system's text for error
// ("unexpected end of file" for an error of 0) on standard error with a line feed, a bell on
// standard output, fd closed (when it is not negative), exit status 1.
[[noreturn]] void EntryPointFatal(const EntryFailure* failure, int error, int fd);
