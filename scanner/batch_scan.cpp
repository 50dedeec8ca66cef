// kestrum-scan: the unattended scanner.
#include "scanner/batch_scan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/path.h"
#include "platform/stopwatch.h"
#include "scanner/detect.h"
#include "scanner/json_text.h"
#include "scanner/repair.h"
#include "scanner/virus.h"
#include "scanner/walker.h"

namespace {

constexpr const char kProgram[] = "kestrum-scan";
constexpr int kMaxMasks = 64;
constexpr const char kFoundText[] = "TarnVirus.1303 FOUND";

const char kUsage[] =
    "Usage: kestrum-scan [OPTION]... PATH...\n"
    "Search each PATH for files infected by TarnVirus.1303, walking it as kestrum does:\n"
    "a PATH whose last part holds a point (such as games/*.EXE or games/PAC.COM) is a file\n"
    "specification for the matching files of one directory; any other PATH is a directory\n"
    "whose whole tree is searched for the masks.\n"
    "\n"
    "  --masks LIST   comma-separated file patterns searched for in every directory\n"
    "                 (default *.COM; for example *.COM,*.EXE,*.SYS,*.BIN,*.OBJ)\n"
    "  --disinfect    repair every infected file in place\n"
    "  --json         print one JSON object per file tested instead of text lines\n"
    "  --help         display this help and exit\n"
    "  --version      output version information and exit\n"
    "\n"
    "Each infected file is reported as \"PATH: TarnVirus.1303 FOUND\", each repair as\n"
    "\"PATH: disinfected\" or \"PATH: not disinfected: REASON\", each file that cannot be\n"
    "read as \"PATH: error: REASON\".  On a terminal, control bytes in a PATH show as '?'.\n"
    "A summary goes to standard error.\n"
    "\n"
    "In JSON output, path bytes that are not valid UTF-8 appear as \\udcXX (U+DC80-U+DCFF,\n"
    "as Python's surrogateescape), control bytes as \\u00XX.\n"
    "\n"
    "Exit status: 0 nothing found, 1 an infection found, 2 an error occurred.\n";

// Standard output, gathered so that a tree of files costs few writes.
struct Output {
  char data[16384];
  size_t used;
  int error;     // the error number of the first write that failed, 0 while none has
  bool console;  // standard output is a terminal
};
Output out;

void Write(const char* bytes, size_t count) {
  if (dos::WriteRaw(dos::kStdout, bytes, count) < 0 && out.error == 0) {
    out.error = dos::LastError();
  }
}

void Flush() {
  if (out.used > 0) Write(out.data, out.used);
  out.used = 0;
}

void Put(const char* bytes, size_t count) {
  if (count > sizeof out.data - out.used) Flush();
  if (count > sizeof out.data) {
    Write(bytes, count);
    return;
  }
  memcpy(out.data + out.used, bytes, count);
  out.used += count;
}

void Put(const char* text) {
  Put(text, strlen(text));
}

bool IsContinuation(char byte) {
  return (static_cast<uint8_t>(byte) & 0xC0) == 0x80;
}

void PutJsonString(const char* text) {
  constexpr size_t kPart = 512;
  static char escaped[kJsonEscapeMax * kPart];
  Put("\"", 1);
  size_t length = strlen(text);
  while (length > 0) {
    size_t part = length;
    if (part > kPart) {
      // Never split a UTF-8 sequence between two parts: step back to the lead byte of the
      // sequence the cut falls in.  A run of more than three continuation bytes belongs to no
      // sequence, and the cut stays where it was.
      part = kPart;
      for (int k = 0; k < 3 && IsContinuation(text[part]); ++k) --part;
      if (IsContinuation(text[part])) part = kPart;
    }
    Put(escaped, JsonEscape(text, part, escaped));
    text += part;
    length -= part;
  }
  Put("\"", 1);
}

void Diagnostic(const char* text) {
  Flush();
  dos::WriteRaw(dos::kStderr, text, strlen(text));
}

struct Options {
  bool disinfect;
  bool json;
  const char* masks[kMaxMasks];
  int16_t maskCount;
  char* maskText;  // heap copy of --masks, split in place
};

struct Totals {
  unsigned long tested;
  unsigned long infected;
  unsigned long disinfected;
  unsigned long errors;
};

// The reason of a failure: a text, the failed step of the locator and the system's text.
void FormatReason(char* reason, size_t size, const char* what, const EntryFailure* failure,
                  int error) {
  const char* detail = error != 0 ? dos::ErrorText(error) : "unexpected end of file";
  if (failure != nullptr) {
    snprintf(reason, size, "%s: %s -> %s: %s", what, failure->module, failure->step, detail);
  } else if (error != 0) {
    snprintf(reason, size, "%s: %s", what, detail);
  } else {
    snprintf(reason, size, "%s", what);
  }
}

// A path in a text line: the host's own bytes, except that on a terminal a control byte shows
// as '?', so that a name cannot move the cursor, change colours or split its line.
void PutPath(const char* path) {
  if (!out.console) {
    Put(path);
    return;
  }
  for (const char* p = path; *p != '\0'; ++p) {
    unsigned char byte = static_cast<unsigned char>(*p);
    Put(byte < 0x20 || byte == 0x7F ? "?" : p, 1);
  }
}

// One result line: "PATH: TEXT" or "PATH: TEXT: DETAIL".
void PutLine(const char* path, const char* text, const char* detail) {
  PutPath(path);
  Put(": ");
  Put(text);
  if (detail != nullptr) {
    Put(": ");
    Put(detail);
  }
  Put("\n", 1);
}

// The result for a file or an argument that could not be examined.
void PutError(const char* path, const char* reason, const Options& options) {
  if (options.json) {
    Put("{\"path\":");
    PutJsonString(path);
    Put(",\"result\":\"error\",\"reason\":");
    PutJsonString(reason);
    Put("}\n");
  } else {
    PutLine(path, "error", reason);
  }
}

void ScanFile(const char* path, const Options& options, Totals* totals) {
  ++totals->tested;
  FileTest test;
  char reason[256];
  const char* error = nullptr;
  switch (TestFile(path, &test)) {
    case kVerdictClean:
      if (options.json) {
        Put("{\"path\":");
        PutJsonString(path);
        Put(",\"result\":\"clean\"}\n");
      }
      return;
    case kVerdictCannotOpen:
      FormatReason(reason, sizeof reason, "cannot open", nullptr, test.error);
      error = reason;
      break;
    case kVerdictLocatorFailed:
      FormatReason(reason, sizeof reason, "cannot locate entry point", test.locator.failure,
                   test.locator.error);
      error = reason;
      break;
    case kVerdictReadFailed:
      FormatReason(reason, sizeof reason, "cannot read at entry point", nullptr, test.error);
      error = reason;
      break;
    case kVerdictInfected:
      break;
  }
  if (error != nullptr) {
    ++totals->errors;
    PutError(path, error, options);
    return;
  }

  ++totals->infected;
  if (options.json) {
    Put("{\"path\":");
    PutJsonString(path);
    Put(",\"result\":\"infected\",\"virus\":\"");
    Put(kVirusName);
    Put("\"");
  } else {
    PutLine(path, kFoundText, nullptr);
  }
  if (options.disinfect) {
    RepairReport report;
    int16_t done = RepairFile(path, &report);
    const char* note = nullptr;
    if (report.status != kRepairDone) {
      FormatReason(reason, sizeof reason, RepairStatusText(report.status),
                   report.status == kRepairLocatorFailed ? report.locator.failure : nullptr,
                   report.error);
      note = reason;
    }
    if (done) {
      ++totals->disinfected;
    } else {
      ++totals->errors;
    }
    if (options.json) {
      Put(done ? ",\"disinfected\":true" : ",\"disinfected\":false");
      if (note != nullptr) {
        Put(",\"reason\":");
        PutJsonString(note);
      }
    } else if (done) {
      PutLine(path, "disinfected", note);
    } else {
      PutLine(path, "not disinfected", note);
    }
  }
  if (options.json) Put("}\n");
}

// On a host, the directory a walk starts in must be there: a mistyped path is an error, not
// an empty walk.  (DOS cannot ask for the attributes of a root or of a path ending in a
// backslash, so there the walk alone decides.)
bool StartingDirectoryFound(const char* argument, const Options& options) {
  if (!platform::kHostRules) return true;
  const char* directory = Walker.dirPath;  // in a file specification, its directory part
  if (directory[0] == '\0') return true;   // the current directory
  uint16_t attributes = 0;
  char reason[256];
  if (dos::GetAttributes(directory, &attributes) != 0) {
    FormatReason(reason, sizeof reason, "cannot walk", nullptr, dos::LastError());
  } else if ((attributes & dos::kAttrDirectory) == 0) {
    snprintf(reason, sizeof reason, "cannot walk: not a directory");
  } else {
    return true;
  }
  PutError(argument, reason, options);
  return false;
}

// Walks one path argument.  Answers false when it cannot be walked at all.
bool ScanArgument(const char* argument, const Options& options, Totals* totals) {
  static char arg[kWalkPathSize];
  static char path[kWalkPathSize];
  size_t length = strlen(argument);
  bool ready = length < sizeof arg;
  if (ready) {
    memcpy(arg, argument, length + 1);
    ready = InicializarRecursión(arg, options.masks, options.maskCount) == 0;
  }
  if (!ready) {
    ++totals->errors;
    PutError(argument, "cannot walk: path too long or out of memory", options);
    return false;
  }
  if (!StartingDirectoryFound(argument, options)) {
    ++totals->errors;
    return false;
  }
  unsigned long testedBefore = totals->tested;
  while (NextFile(path) == 0) ScanFile(path, options, totals);
  // A file named without wildcards that is not there (or is no file) is an error, as a
  // mistyped directory is; a pattern that matches nothing is not.
  const char* name = platform::FileNamePart(argument);
  if (Walker.mode == SpecMode && totals->tested == testedBefore && strpbrk(name, "*?") == nullptr) {
    char reason[256];
    uint16_t attributes = 0;
    if (dos::GetAttributes(argument, &attributes) != 0) {
      FormatReason(reason, sizeof reason, "cannot test", nullptr, dos::LastError());
    } else if ((attributes & dos::kAttrDirectory) != 0) {
      snprintf(reason, sizeof reason, "cannot test: a directory (end it with / to walk it)");
    } else {
      snprintf(reason, sizeof reason, "cannot test: not a regular file");
    }
    ++totals->errors;
    PutError(argument, reason, options);
    return false;
  }
  return true;
}

int UsageError(const char* message, const char* what) {
  char text[512];
  snprintf(text, sizeof text, "%s: %s%s%s%s\nTry '%s --help' for more information.\n", kProgram,
           message, what != nullptr ? " '" : "", what != nullptr ? what : "",
           what != nullptr ? "'" : "", kProgram);
  Diagnostic(text);
  return 2;
}

// Splits the comma-separated list into options->masks; empty items are skipped.
bool SetMasks(const char* list, Options* options) {
  free(options->maskText);
  size_t length = strlen(list);
  options->maskText = static_cast<char*>(malloc(length + 1));
  if (options->maskText == nullptr) return false;
  memcpy(options->maskText, list, length + 1);
  options->maskCount = 0;
  char* item = options->maskText;
  for (;;) {
    char* comma = strchr(item, ',');
    if (comma != nullptr) *comma = '\0';
    if (*item != '\0') {
      if (options->maskCount == kMaxMasks) return false;
      options->masks[options->maskCount++] = item;
    }
    if (comma == nullptr) break;
    item = comma + 1;
  }
  return options->maskCount > 0;
}

}  // namespace

int BatchScan(int argc, char** argv, const char* version) {
  static Options options;
  options.disinfect = false;
  options.json = false;
  options.masks[0] = "*.COM";
  options.maskCount = 1;
  options.maskText = nullptr;

  // Options first, wherever they stand; "--" ends them.
  const char** paths = static_cast<const char**>(malloc(sizeof(const char*) * (argc + 1)));
  if (paths == nullptr) return UsageError("out of memory", nullptr);
  int pathCount = 0;
  bool optionsOver = false;
  int status = -1;
  for (int i = 1; i < argc && status < 0; ++i) {
    const char* a = argv[i];
    if (optionsOver || a[0] != '-' || a[1] == '\0') {
      paths[pathCount++] = a;
    } else if (strcmp(a, "--") == 0) {
      optionsOver = true;
    } else if (strcmp(a, "--help") == 0) {
      Put(kUsage);
      status = 0;
    } else if (strcmp(a, "--version") == 0) {
      char text[128];
      snprintf(text, sizeof text, "%s (Kestrum) %s\nCopyright (C) 2026 The Kestrum Developers.\n",
               kProgram, version);
      Put(text);
      status = 0;
    } else if (strcmp(a, "--disinfect") == 0) {
      options.disinfect = true;
    } else if (strcmp(a, "--json") == 0) {
      options.json = true;
    } else if (strcmp(a, "--masks") == 0 || strncmp(a, "--masks=", 8) == 0) {
      const char* list = a[7] == '=' ? a + 8 : (i + 1 < argc ? argv[++i] : nullptr);
      if (list == nullptr) {
        status = UsageError("option requires an argument", "--masks");
      } else if (!SetMasks(list, &options)) {
        status = UsageError("invalid mask list", list);
      }
    } else {
      status = UsageError("unrecognized option", a);
    }
  }
  if (status < 0 && pathCount == 0) status = UsageError("missing PATH operand", nullptr);
  // An empty argument would walk the root of the whole file system: in a script that is an
  // unset variable far more often than a wish.
  for (int i = 0; i < pathCount && status < 0; ++i) {
    if (paths[i][0] == '\0') status = UsageError("empty PATH operand", nullptr);
  }
  if (status >= 0) {
    Flush();
    free(paths);
    free(options.maskText);
    return status;
  }

  out.console = dos::IsConsole(dos::kStdout) != 0;
  int64_t start = platform::MonotonicMicroseconds();
  Totals totals = {0, 0, 0, 0};
  for (int i = 0; i < pathCount; ++i) ScanArgument(paths[i], options, &totals);
  free(paths);
  Flush();
  // Whole milliseconds, rounded to the nearest, shown as seconds with three decimals.
  uint64_t milliseconds =
      static_cast<uint64_t>(platform::MonotonicMicroseconds() - start + 500) / 1000;
  char summary[256];
  snprintf(summary, sizeof summary,
           "%s: %lu files tested, %lu infected, %lu disinfected, %lu errors, %lu.%03u seconds\n",
           kProgram, totals.tested, totals.infected, totals.disinfected, totals.errors,
           static_cast<unsigned long>(milliseconds / 1000),
           static_cast<unsigned>(milliseconds % 1000));
  Diagnostic(summary);
  free(options.maskText);
  if (out.error != 0) {
    snprintf(summary, sizeof summary, "%s: write error: %s\n", kProgram, dos::ErrorText(out.error));
    Diagnostic(summary);
    return 2;
  }
  if (totals.errors > 0) return 2;
  return totals.infected > 0 ? 1 : 0;
}
