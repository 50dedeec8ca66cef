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
constexpr const char kInterruptedText[] =
    "interrupted repair (first bytes put back, virus body still at the end)";

const char kUsage[] =
    "Usage: kestrum-scan [OPTION]... PATH...\n"
    "Search each PATH for files infected by TarnVirus.1303, walking it as kestrum does:\n"
    "a PATH whose last part holds a point (such as games/*.EXE or games/PAC.COM) is a file\n"
    "specification for the matching files of one directory; any other PATH is a directory\n"
    "whose whole tree is searched for the masks.\n"
    "\n"
    "  --masks LIST   comma-separated file name patterns (no directories) searched for\n"
    "                 in every directory (default *.COM; for example\n"
    "                 *.COM,*.EXE,*.SYS,*.BIN,*.OBJ)\n"
    "  --disinfect    repair every infected file in place\n"
    "  --json         print one JSON object per file tested instead of text lines\n"
    "  --help         display this help and exit\n"
    "  --version      output version information and exit\n"
    "\n"
    "Each infected file is reported as \"PATH: TarnVirus.1303 FOUND\", each repair as\n"
    "\"PATH: disinfected\" or \"PATH: not disinfected: REASON\", each file or directory that\n"
    "cannot be read as \"PATH: error: REASON\".  On a terminal, control characters in a\n"
    "PATH show as '?'.\n"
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

// A path in a text line: the host's own bytes, except that on a terminal a control character
// shows as '?' (see TerminalSafe), so that a name cannot move the cursor, change colours or
// split its line.
void PutPath(const char* path) {
  if (!out.console) {
    Put(path);
    return;
  }
  static char safe[512];
  size_t length = strlen(path);
  while (length > 0) {
    size_t part = length < sizeof safe ? length : sizeof safe;
    // Never split a UTF-8 character between two parts.
    if (part < length) {
      for (int k = 0; k < 3 && IsContinuation(path[part]); ++k) --part;
      if (IsContinuation(path[part])) part = sizeof safe;
    }
    Put(safe, TerminalSafe(path, part, safe));
    path += part;
    length -= part;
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

// What a repair did, as the text after "PATH: ": "disinfected", or "not disinfected: REASON",
// with what else happened and, after a failure, what state the file was left in.
void DescribeRepair(const RepairReport& report, int16_t done, char* text, size_t size) {
  char reason[256];
  size_t used = 0;
  auto add = [&](const char* part) {
    int n = snprintf(text + used, size - used, "%s", part);
    if (n > 0)
      used += static_cast<size_t>(n) < size - used ? static_cast<size_t>(n) : size - used - 1;
  };
  add(done ? "disinfected" : "not disinfected");
  if (report.status != kRepairDone) {
    FormatReason(reason, sizeof reason, RepairStatusText(report.status),
                 report.status == kRepairLocatorFailed ? report.locator.failure : nullptr,
                 report.error);
    add(": ");
    add(reason);
  }
  if (report.completed) add("; an interrupted repair completed");
  if (report.layers > 1) {
    snprintf(reason, sizeof reason, "; %u layers of the virus removed",
             static_cast<unsigned>(report.layers));
    add(reason);
  } else if (report.layers == 1 && !report.contentClean) {
    add("; one layer of the virus removed");
  }
  if (report.bytesAfterBody > 0) {
    snprintf(reason, sizeof reason, "; %lu bytes that followed the virus body removed",
             static_cast<unsigned long>(report.bytesAfterBody));
    add(reason);
  }
  if (report.headLost) {
    add("; its first three bytes could not be put back");
  } else if (!done && report.contentClean) {
    add("; the file's content is clean, but may not be on the disk");
  } else if (report.status == kRepairWriteFailed || report.status == kRepairCutFailed) {
    add(report.layers == 0 ? "; the file is exactly as it was"
                           : "; the file is as the last layer removed left it");
  }
}

void ScanFile(const char* path, const Options& options, Totals* totals) {
  ++totals->tested;
  FileTest test;
  char reason[256];
  const char* error = nullptr;
  switch (TestFile(path, &test, true)) {
    case kVerdictClean:
      if (test.interruptedRepair) break;  // the body is still there, reported as found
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
      if (test.locator.error == 0) {
        // The format's structure runs past the end of the file (an .OBJ that is no object
        // module of this kind, a header cut short): there is no entry point, so nothing there
        // can carry the virus.  A read or seek that the system refused stays an error.
        if (options.json) {
          snprintf(reason, sizeof reason,
                   "no entry point: %s -> %s: structure runs past the end of the file",
                   test.locator.failure->module, test.locator.failure->step);
          Put("{\"path\":");
          PutJsonString(path);
          Put(",\"result\":\"clean\",\"reason\":");
          PutJsonString(reason);
          Put("}\n");
        }
        return;
      }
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
    if (test.interruptedRepair) Put(",\"interruptedRepair\":true");
  } else {
    PutLine(path, kFoundText, test.interruptedRepair ? kInterruptedText : nullptr);
  }
  if (options.disinfect) {
    RepairReport report;
    int16_t done = RepairFile(path, &report, test.identified ? &test.file : nullptr);
    char text[512];
    DescribeRepair(report, done, text, sizeof text);
    if (done) ++totals->disinfected;
    // A repair that did not end exactly as it should is an error, even when the content is
    // clean (the date and time or the attributes not put back, the flush failed).
    if (!done || report.status != kRepairDone) ++totals->errors;
    if (options.json) {
      Put(done ? ",\"disinfected\":true" : ",\"disinfected\":false");
      char numbers[96];
      if (report.layers > 1) {
        snprintf(numbers, sizeof numbers, ",\"layers\":%u", static_cast<unsigned>(report.layers));
        Put(numbers);
      }
      if (report.bytesAfterBody > 0) {
        snprintf(numbers, sizeof numbers, ",\"bytesAfterBody\":%lu",
                 static_cast<unsigned long>(report.bytesAfterBody));
        Put(numbers);
      }
      // The text line's words after "disinfected" or "not disinfected" and their ": " or
      // "; ", when there are any.
      const char* rest = text + (done ? strlen("disinfected") : strlen("not disinfected"));
      if (*rest != '\0') {
        Put(",\"reason\":");
        PutJsonString(rest + 2);
      }
    } else {
      PutLine(path, text, nullptr);
    }
  }
  if (options.json) Put("}\n");
}

// Every directory the walk could not search, and every entry it passed over, since the last
// call: each is an error, since part of the tree was never looked at.
void ReportWalkFailures(const Options& options, Totals* totals) {
  static WalkFailure failure;
  char reason[256];
  while (NextWalkFailure(&failure) == 0) {
    ++totals->errors;
    switch (failure.kind) {
      case kWalkCannotRead:
        FormatReason(reason, sizeof reason, "cannot read directory", nullptr, failure.error);
        break;
      case kWalkTooDeep:
        snprintf(reason, sizeof reason,
                 "not searched: more than %d directory levels below the start", kWalkMaxDepth - 1);
        break;
      case kWalkPathTooLong:
        snprintf(reason, sizeof reason, "not searched: path too long");
        break;
    }
    PutError(failure.path, reason, options);
  }
  if (uint32_t dropped = TakeDroppedWalkFailures(); dropped > 0) {
    totals->errors += dropped;
    char text[160];
    snprintf(text, sizeof text, "%s: %lu more directories or files could not be searched\n",
             kProgram, static_cast<unsigned long>(dropped));
    Diagnostic(text);
  }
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
  for (;;) {
    int16_t over = NextFile(path);
    ReportWalkFailures(options, totals);
    if (over != 0) break;
    ScanFile(path, options, totals);
  }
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
    } else if (platform::kHostRules && (attributes & dos::kAttrArchive) != 0) {
      // The path leads to a regular file that the find services did not report: the name
      // itself is a symbolic link, which the walk never follows.
      snprintf(reason, sizeof reason, "cannot test: a symbolic link (links are not followed)");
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
  // What the user typed is echoed with the care a path gets on a terminal.
  char shown[256];
  if (what != nullptr) {
    size_t length = strlen(what);
    if (length > sizeof shown - 1) length = sizeof shown - 1;
    if (dos::IsConsole(dos::kStderr)) {
      length = TerminalSafe(what, length, shown);
    } else {
      memcpy(shown, what, length);
    }
    shown[length] = '\0';
  }
  char text[512];
  snprintf(text, sizeof text, "%s: %s%s%s%s\nTry '%s --help' for more information.\n", kProgram,
           message, what != nullptr ? " '" : "", what != nullptr ? shown : "",
           what != nullptr ? "'" : "", kProgram);
  Diagnostic(text);
  return 2;
}

enum MaskListCheck { kMasksFine, kMasksInvalid, kMasksWithSeparator };

// Splits the comma-separated list into options->masks; empty items are skipped.  A mask is a
// pattern for file names: one that holds a separator would search one directory and name the
// files found as if they were in another, and is refused.
MaskListCheck SetMasks(const char* list, Options* options) {
  free(options->maskText);
  size_t length = strlen(list);
  options->maskText = static_cast<char*>(malloc(length + 1));
  if (options->maskText == nullptr) return kMasksInvalid;
  memcpy(options->maskText, list, length + 1);
  options->maskCount = 0;
  char* item = options->maskText;
  for (;;) {
    char* comma = strchr(item, ',');
    if (comma != nullptr) *comma = '\0';
    if (*item != '\0') {
      if (strchr(item, platform::kPathSeparator) != nullptr) return kMasksWithSeparator;
      if (options->maskCount == kMaxMasks) return kMasksInvalid;
      options->masks[options->maskCount++] = item;
    }
    if (comma == nullptr) break;
    item = comma + 1;
  }
  return options->maskCount > 0 ? kMasksFine : kMasksInvalid;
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
      MaskListCheck check = list != nullptr ? SetMasks(list, &options) : kMasksInvalid;
      if (list == nullptr) {
        status = UsageError("option requires an argument", "--masks");
      } else if (check == kMasksWithSeparator) {
        status = UsageError("a mask is a file name pattern, without a directory", list);
      } else if (check != kMasksFine) {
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
  // Room for the walker's open directories (one per level) wherever the system allows it.
  dos::SetHandleCount(0xFFFF);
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
