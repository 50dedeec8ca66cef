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
#include "scanner/reasons.h"
#include "scanner/repair.h"
#include "scanner/test_workers.h"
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
    "  -j, --jobs N   test files on N threads while the walk goes on (default: the\n"
    "                 processors online, at most 8); the output is the same for\n"
    "                 any N\n"
    "  --files-from FILE  take more PATHs from FILE, one a line ('-': standard\n"
    "                 input), after those on the command line\n"
    "  --null         names in --files-from end with a NUL byte, not a line feed\n"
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
  int jobs;               // 0 until given
  const char* filesFrom;  // null: none
  bool nullSeparated;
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

// Repairs made so far: a file whose test may have run before one of them is tested again
// before it is reported.
uint32_t repairsMade = 0;

// Reports the test of one file, and repairs it when it is infected and that is asked.
void ReportFile(const char* path, FileTest& test, const Options& options, Totals* totals) {
  ++totals->tested;
  char reason[256];
  const char* error = nullptr;
  switch (test.verdict) {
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
    ++repairsMade;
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

// What is reported, in the order of the walk: each file's test, each directory the walk could
// not search or entry it passed over, and what the end of an argument shows.  With test
// workers, the files' tests run on them while the walk goes on, and the results wait in a ring
// of slots until everything before them has been reported; without, each is reported at once.
enum SlotKind : uint8_t {
  kSlotFile,           // path: the file; test: its test
  kSlotWalkFailure,    // path, failureKind and error: the failure
  kSlotDropped,        // count: failures that found the walker's queue full
  kSlotArgumentStart,  // the files tested from here on belong to one argument
  kSlotArgumentEnd,    // path: an argument naming one file; its absence is an error
};

struct Slot {
  SlotKind kind;
  WalkFailureKind failureKind;
  int error;
  uint32_t count;
  uint32_t repairsBefore;  // repairsMade when the file was handed over
  FileTest test;
  char path[kWalkFailurePathSize];
};

// Slots ahead of the report with test workers: enough to keep eight of them busy.
constexpr int kWorkerSlots = 64;

const TestWorkers* testWorkers = nullptr;
bool workersRunning = false;
Slot* slots = nullptr;
int slotTotal = 0;
int slotFirst = 0;
int slotsUsed = 0;
unsigned long argumentTestedBefore = 0;

void TestSlot(void*, int index) {
  Slot& slot = slots[index];
  TestFile(slot.path, &slot.test, true);
}

// Reports what a slot holds.
void Emit(Slot& slot, const Options& options, Totals* totals) {
  char reason[256];
  switch (slot.kind) {
    case kSlotFile:
      // A repair since the file was handed over may have changed it (a second name of a file
      // repaired, the same file found for a second mask): it is looked at as it is now.
      if (slot.repairsBefore != repairsMade) TestFile(slot.path, &slot.test, true);
      ReportFile(slot.path, slot.test, options, totals);
      return;
    case kSlotWalkFailure:
      // Part of the tree was never looked at: an error.
      ++totals->errors;
      WalkFailureReason(slot.failureKind, slot.error, reason, sizeof reason);
      PutError(slot.path, reason, options);
      return;
    case kSlotDropped: {
      totals->errors += slot.count;
      char text[160];
      snprintf(text, sizeof text, "%s: %lu more directories or files could not be searched\n",
               kProgram, static_cast<unsigned long>(slot.count));
      Diagnostic(text);
      return;
    }
    case kSlotArgumentStart:
      argumentTestedBefore = totals->tested;
      return;
    case kSlotArgumentEnd: {
      // A file named without wildcards that is not there (or is no file) is an error, as a
      // mistyped directory is; a pattern that matches nothing is not.
      if (totals->tested != argumentTestedBefore) return;
      uint16_t attributes = 0;
      if (dos::GetAttributes(slot.path, &attributes) != 0) {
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
      PutError(slot.path, reason, options);
      return;
    }
  }
}

// Reports the oldest slot, once its test is done.
void FinishOldest(const Options& options, Totals* totals) {
  Slot& slot = slots[slotFirst];
  if (slot.kind == kSlotFile && workersRunning) testWorkers->wait(slotFirst);
  Emit(slot, options, totals);
  slotFirst = (slotFirst + 1) % slotTotal;
  --slotsUsed;
}

void FinishAll(const Options& options, Totals* totals) {
  while (slotsUsed > 0) FinishOldest(options, totals);
}

// The next free slot, for the caller to fill and hand to Commit.
Slot* NewSlot(SlotKind kind, const Options& options, Totals* totals) {
  if (slotsUsed == slotTotal) FinishOldest(options, totals);
  Slot* slot = &slots[(slotFirst + slotsUsed) % slotTotal];
  slot->kind = kind;
  return slot;
}

void Commit(Slot* slot, const Options& options, Totals* totals) {
  int index = static_cast<int>(slot - slots);
  ++slotsUsed;
  if (slot->kind == kSlotFile) {
    slot->repairsBefore = repairsMade;
    if (workersRunning) {
      testWorkers->hand(index);
      return;
    }
    TestSlot(nullptr, index);
  }
  if (!workersRunning) FinishAll(options, totals);
}

void PutText(Slot* slot, const char* text) {
  size_t length = strlen(text);
  if (length >= sizeof slot->path) length = sizeof slot->path - 1;
  memcpy(slot->path, text, length);
  slot->path[length] = '\0';
}

// Every directory the walk could not search, and every entry it passed over, since the last
// call.
void QueueWalkFailures(const Options& options, Totals* totals) {
  static WalkFailure failure;
  while (NextWalkFailure(&failure) == 0) {
    Slot* slot = NewSlot(kSlotWalkFailure, options, totals);
    slot->failureKind = failure.kind;
    slot->error = failure.error;
    PutText(slot, failure.path);
    Commit(slot, options, totals);
  }
  if (uint32_t dropped = TakeDroppedWalkFailures(); dropped > 0) {
    Slot* slot = NewSlot(kSlotDropped, options, totals);
    slot->count = dropped;
    Commit(slot, options, totals);
  }
}

// On a host, the directory a walk starts in must be there: a mistyped path is an error, not
// an empty walk.  (DOS cannot ask for the attributes of a root or of a path ending in a
// backslash, so there the walk alone decides.)  False with the reason when it is not.
bool StartingDirectoryFound(char* reason, size_t size) {
  if (!platform::kHostRules) return true;
  const char* directory = Walker.dirPath;  // in a file specification, its directory part
  if (directory[0] == '\0') return true;   // the current directory
  uint16_t attributes = 0;
  if (dos::GetAttributes(directory, &attributes) != 0) {
    FormatReason(reason, size, "cannot walk", nullptr, dos::LastError());
  } else if ((attributes & dos::kAttrDirectory) == 0) {
    snprintf(reason, size, "cannot walk: not a directory");
  } else {
    return true;
  }
  return false;
}

// Walks one path argument.
void ScanArgument(const char* argument, const Options& options, Totals* totals) {
  static char arg[kWalkPathSize];
  static char path[kWalkPathSize];
  size_t length = strlen(argument);
  bool ready = length < sizeof arg;
  if (ready) {
    memcpy(arg, argument, length + 1);
    ready = InicializarRecursión(arg, options.masks, options.maskCount) == 0;
  }
  // An argument that fails at once is reported after everything before it.
  if (!ready) {
    FinishAll(options, totals);
    ++totals->errors;
    PutError(argument, "cannot walk: path too long or out of memory", options);
    return;
  }
  char reason[256];
  if (!StartingDirectoryFound(reason, sizeof reason)) {
    FinishAll(options, totals);
    ++totals->errors;
    PutError(argument, reason, options);
    return;
  }
  Commit(NewSlot(kSlotArgumentStart, options, totals), options, totals);
  for (;;) {
    int16_t over = NextFile(path);
    QueueWalkFailures(options, totals);
    if (over != 0) break;
    Slot* slot = NewSlot(kSlotFile, options, totals);
    PutText(slot, path);
    Commit(slot, options, totals);
  }
  const char* name = platform::FileNamePart(argument);
  if (Walker.mode == SpecMode && strpbrk(name, "*?") == nullptr) {
    Slot* slot = NewSlot(kSlotArgumentEnd, options, totals);
    PutText(slot, argument);
    Commit(slot, options, totals);
  }
}

// Walks each name read from a file ('-': standard input), one a line or NUL-terminated; empty
// names are passed over.
void ScanNamesFrom(const char* file, const Options& options, Totals* totals) {
  const bool standardInput = strcmp(file, "-") == 0;
  int fd = standardInput ? 0 : dos::Open(file, dos::kRead);
  char text[512];
  if (fd < 0) {
    FinishAll(options, totals);
    ++totals->errors;
    snprintf(text, sizeof text, "cannot read names: %s", dos::ErrorText(dos::LastError()));
    PutError(file, text, options);
    return;
  }
  const char separator = options.nullSeparated ? '\0' : '\n';
  static char name[kWalkPathSize];
  static char buffer[platform::kHostRules ? 4096 : 256];
  size_t length = 0;
  bool tooLong = false;
  auto scanName = [&] {
    name[length] = '\0';
    if (tooLong) {
      FinishAll(options, totals);
      ++totals->errors;
      PutError(name, "cannot walk: path too long", options);
    } else if (length > 0) {
      ScanArgument(name, options, totals);
    }
    length = 0;
    tooLong = false;
  };
  for (;;) {
    int32_t got = dos::Read(fd, buffer, sizeof buffer);
    if (got < 0) {
      FinishAll(options, totals);
      ++totals->errors;
      snprintf(text, sizeof text, "cannot read names: %s", dos::ErrorText(dos::LastError()));
      PutError(file, text, options);
      break;
    }
    if (got == 0) {
      if (length > 0 || tooLong) scanName();
      break;
    }
    for (int32_t i = 0; i < got; ++i) {
      char c = buffer[i];
      if (c == separator) {
        scanName();
      } else if (length < sizeof name - 1) {
        name[length++] = c;
      } else {
        tooLong = true;
      }
    }
  }
  if (!standardInput) dos::Close(fd);
}

}  // namespace

void SetTestWorkers(const TestWorkers* workers) {
  testWorkers = workers;
}

namespace {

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
  options.jobs = 0;
  options.filesFrom = nullptr;
  options.nullSeparated = false;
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
    } else if (strcmp(a, "--null") == 0) {
      options.nullSeparated = true;
    } else if (strcmp(a, "--files-from") == 0 || strncmp(a, "--files-from=", 13) == 0) {
      const char* file = a[12] == '=' ? a + 13 : (i + 1 < argc ? argv[++i] : nullptr);
      if (file == nullptr || file[0] == '\0') {
        status = UsageError("option requires an argument", "--files-from");
      } else {
        options.filesFrom = file;
      }
    } else if (strcmp(a, "-j") == 0 || strcmp(a, "--jobs") == 0 || strncmp(a, "--jobs=", 7) == 0 ||
               (a[1] == 'j' && a[2] != '\0')) {
      const char* count = a[1] == 'j'   ? (a[2] != '\0' ? a + 2 : nullptr)
                          : a[6] == '=' ? a + 7
                                        : nullptr;
      if (count == nullptr) count = i + 1 < argc ? argv[++i] : nullptr;
      long n = 0;
      bool valid = count != nullptr && count[0] != '\0';
      for (const char* c = count; valid && *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || n > 4096) {
          valid = false;
        } else {
          n = n * 10 + (*c - '0');
        }
      }
      if (count == nullptr) {
        status = UsageError("option requires an argument", "--jobs");
      } else if (!valid || n < 1 || n > 4096) {
        status = UsageError("invalid number of jobs", count);
      } else {
        options.jobs = static_cast<int>(n);
      }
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
  if (status < 0 && pathCount == 0 && options.filesFrom == nullptr) {
    status = UsageError("missing PATH operand", nullptr);
  }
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
  // Test workers unless one job is asked for; without them, or when they cannot start, the
  // scan tests each file itself.
  int jobs = options.jobs;
  if (jobs == 0) {
    jobs = testWorkers != nullptr ? testWorkers->onlineProcessors() : 1;
    if (jobs > 8) jobs = 8;
  }
  slotTotal = jobs > 1 && testWorkers != nullptr ? kWorkerSlots : 1;
  slots = static_cast<Slot*>(malloc(sizeof(Slot) * static_cast<size_t>(slotTotal)));
  if (slots == nullptr) {
    free(paths);
    free(options.maskText);
    return UsageError("out of memory", nullptr);
  }
  slotFirst = 0;
  slotsUsed = 0;
  workersRunning = slotTotal > 1 && testWorkers->start(jobs, slotTotal, TestSlot, nullptr) == 0;
  if (!workersRunning) slotTotal = 1;
  for (int i = 0; i < pathCount; ++i) ScanArgument(paths[i], options, &totals);
  if (options.filesFrom != nullptr) ScanNamesFrom(options.filesFrom, options, &totals);
  FinishAll(options, &totals);
  if (workersRunning) testWorkers->stop();
  workersRunning = false;
  free(slots);
  slots = nullptr;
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
