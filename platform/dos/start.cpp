// The program's start in C++: static constructors, the arguments from the program segment
// prefix and the environment, ProgramMain, and the exit status.
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

constexpr int kMaxArguments = 128;
// The command tail is at most 127 bytes; the program path at most a DOS path.
char tail[128];
char programPath[128];
char* arguments[kMaxArguments + 1];

// The command tail holds at most 126 bytes before its carriage return: a longer line arrives
// cut, its length byte at 126 (or 127, from shells that leave the carriage return out).
constexpr uint8_t kFullTail = 126;
// The status of a program that cannot start (as abort's).
constexpr uint8_t kCannotStart = 3;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The environment's strings, "NAME=value", end with an empty one: the offset of the value of
// name (given with its "="), or -1.
int32_t FindVariable(uint16_t environment, const char* name) {
  uint16_t at = 0;
  while (at < 0x7FF0 && dosm::PeekByte(environment, at) != 0) {
    uint16_t i = 0;
    while (name[i] != '\0' && dosm::PeekByte(environment, uint16_t(at + i)) == uint8_t(name[i])) {
      ++i;
    }
    if (name[i] == '\0') return at + i;
    while (at < 0x7FF0 && dosm::PeekByte(environment, at) != 0) ++at;
    ++at;
  }
  return -1;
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

// A program's name as a command names it: the file name of its first length bytes (after the
// last backslash, slash or drive colon) up to the extension's point.
void NamePart(const char* path, size_t length, const char** name, size_t* nameLength) {
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = i + 1;
  }
  size_t end = start;
  while (end < length && path[end] != '.') ++end;
  *name = path + start;
  *nameLength = end - start;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The whole command line from CMDLINE, which shells that pass lines longer than the tail set
// to the line, the program's name first: what follows the name, or null when there is no such
// variable, it cannot be held, or it is not this command's (one left from an earlier command:
// another program's, or a line that does not go on from the tail DOS passed).
char* LineFromShell(uint16_t psp, const char* program, const char* cut) {
  uint16_t environment = dosm::PeekWord(psp, 0x2C);
  if (environment == 0 || program == nullptr) return nullptr;
  int32_t found = FindVariable(environment, "CMDLINE=");
  if (found < 0) return nullptr;
  uint16_t at = static_cast<uint16_t>(found);
  uint16_t length = 0;
  while (at + length < 0x7FF0 && dosm::PeekByte(environment, uint16_t(at + length)) != 0) ++length;
  char* line = static_cast<char*>(malloc(size_t{length} + 1));
  if (line == nullptr) return nullptr;
  dosm::CopyFromFar(line, environment, at, length);
  line[length] = '\0';
  char* p = line;
  while (IsBlank(*p)) ++p;
  char* word = p;
  while (*p != '\0' && !IsBlank(*p)) ++p;
  const char* named;
  size_t namedLength;
  NamePart(word, static_cast<size_t>(p - word), &named, &namedLength);
  const char* own;
  size_t ownLength;
  NamePart(program, strlen(program), &own, &ownLength);
  bool same = namedLength == ownLength && namedLength > 0;
  for (size_t i = 0; same && i < ownLength; ++i) same = Upper(named[i]) == Upper(own[i]);
  const char* rest = p;
  while (IsBlank(*rest)) ++rest;
  while (IsBlank(*cut)) ++cut;
  if (same && strncmp(rest, cut, strlen(cut)) != 0) same = false;
  if (!same) {
    free(line);
    return nullptr;
  }
  return p;
}

[[noreturn]] void TooLong() {
  static const char text[] = "command line too long\n";
  dos::Write(dos::kStderr, text, sizeof text - 1);
  dos::Terminate(kCannotStart);
}

// The command tail, or the whole line from CMDLINE when the tail is full; a full tail without
// it ends the program, which must never work on a cut argument.
char* CommandTail(uint16_t psp, const char* program) {
  uint8_t length = dosm::PeekByte(psp, 0x80);
  if (length > sizeof tail - 1) length = sizeof tail - 1;
  dosm::CopyFromFar(tail, psp, 0x81, length);
  tail[length] = '\0';
  for (uint8_t i = 0; i < length; ++i) {
    if (tail[i] == '\r') tail[i] = '\0';
  }
  if (length < kFullTail) return tail;
  char* line = LineFromShell(psp, program, tail);
  if (line == nullptr) TooLong();
  return line;
}

// The arguments of text, split at blanks and tabs; a double quote keeps blanks in an argument.
// More than the program can hold end it.
int SplitTail(char* text, int argc) {
  char* p = text;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    if (argc == kMaxArguments) TooLong();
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
  int argc = SplitTail(CommandTail(ProgramSegmentPrefix, arguments[0]), 1);
  int status = ProgramMain(argc, arguments);
  dos::Terminate(static_cast<uint8_t>(status));
}
