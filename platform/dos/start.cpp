// The program's start in C++: static constructors, the arguments from the program segment
// prefix and the environment, ProgramMain, and the exit status.
#include <cstdint>

#include "platform/dos.h"
#include "platform/dos/machine.h"
#include "platform/pc.h"
#include "platform/program.h"

extern "C" {
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

namespace {

constexpr int kMaxArguments = 64;
// The command tail is at most 127 bytes; the program path at most a DOS path.
char tail[128];
char programPath[128];
char* arguments[kMaxArguments + 1];

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The full path of the program file: after the environment's strings (ended by an empty
// one) come a word count, 1 since DOS 3.0, and the path.
char* ProgramPath(uint16_t psp) {
  uint16_t environment = dosm::PeekWord(psp, 0x2C);
  if (environment == 0) return nullptr;
  uint16_t at = 0;
  while (at < 0x7FF0 && (dosm::PeekByte(environment, at) != 0 ||
                         dosm::PeekByte(environment, uint16_t(at + 1)) != 0)) {
    ++at;
  }
  if (at >= 0x7FF0) return nullptr;
  at = static_cast<uint16_t>(at + 2);
  if (dosm::PeekWord(environment, at) < 1) return nullptr;
  at = static_cast<uint16_t>(at + 2);
  unsigned n = 0;
  for (; n + 1 < sizeof programPath; ++n) {
    char c = static_cast<char>(dosm::PeekByte(environment, static_cast<uint16_t>(at + n)));
    if (c == '\0') break;
    programPath[n] = c;
  }
  programPath[n] = '\0';
  return n > 0 ? programPath : nullptr;
}

// The command tail, split at blanks and tabs; a double quote keeps blanks in an argument.
int SplitTail(uint16_t psp, int argc) {
  uint8_t length = dosm::PeekByte(psp, 0x80);
  if (length > 126) length = 126;
  dosm::CopyFromFar(tail, psp, 0x81, length);
  tail[length] = '\0';
  for (uint8_t i = 0; i < length; ++i) {
    if (tail[i] == '\r') tail[i] = '\0';
  }
  char* p = tail;
  while (argc < kMaxArguments) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    arguments[argc++] = p;
    char* out = p;
    bool quoted = false;
    for (; *p != '\0' && (quoted || !IsBlank(*p)); ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else {
        *out++ = *p;
      }
    }
    bool end = *p == '\0';
    *out = '\0';
    if (end) break;
    ++p;
  }
  arguments[argc] = nullptr;
  return argc;
}

// Ctrl-C and Ctrl-Break.  DOS would end the program inside whatever DOS call it was making
// (with BREAK ON, any of them: the write that puts a repaired file's first bytes back, before
// its cut), leaving the file neither clean nor as it was.  The program's handler only notes
// the request; the platform ends the program after its next write to standard output or
// error, which comes between files, never inside a repair.  While the program's screen is open
// its own null handler takes the vector instead.
void NoteBreak() {
  dosm::breakRequested = 1;
}

}  // namespace

namespace dosm {
volatile uint8_t breakRequested = 0;
}  // namespace dosm

extern "C" [[noreturn]] void DosStart() {
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  pc::TickClock();  // the clock counts from here
  // DOS takes the vector back from the program segment prefix when the program ends.
  pc::SetVector(pc::kIntCtrlC, pc::HandlerAddress(NoteBreak));
  arguments[0] = ProgramPath(ProgramSegmentPrefix);
  int argc = SplitTail(ProgramSegmentPrefix, 1);
  int status = ProgramMain(argc, arguments);
  dos::Terminate(static_cast<uint8_t>(status));
}
