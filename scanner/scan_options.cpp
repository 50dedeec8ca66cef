// kestrum-scan's command line.
#include "scanner/scan_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/path.h"
#include "scanner/backup.h"
#include "scanner/json_text.h"
#include "scanner/scan_output.h"

using scanout::kProgram;

namespace {

const char kUsage[] =
    "Usage: kestrum-scan [OPTION]... PATH...\n"
    "  or:  kestrum-scan --restore DIR [OPTION]... [PATH]...\n"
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
    "  --no-images    take disk images (FAT floppies and hard disks named as a PATH\n"
    "                 or found as *.IMG, *.IMA, *.VFD, *.DSK, *.FLP, *.VHD) for\n"
    "                 ordinary files instead of scanning their drives\n"
    "  --backup DIR   with --disinfect, save each original under DIR before its\n"
    "                 repair, with a list of what came from where; a file whose\n"
    "                 original cannot be saved is not repaired\n"
    "  --restore DIR  put the originals saved under DIR back (all of them, or those at\n"
    "                 or below each PATH given), where a file is still as its repair\n"
    "                 left it\n"
    "  --dry-run      with --disinfect, change nothing: say what each repair would do\n"
    "  --log FILE     append a header, every result line and the summary to FILE\n";
// After the options of containers, on a host.
const char kUsageEnd[] =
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

// Containers exist on a host only.
const char kArchiveUsage[] =
    "  --no-archives  do not look into archives, compressed files and CD-ROM images\n"
    "                 (by default a walk looks into each file named *.ZIP, *.LZH,\n"
    "                 *.LHA, *.ARJ, *.ARC, *.ZOO, *.PAK, *.7Z, *.CAB, *.RAR, *.ISO,\n"
    "                 *.TAR, *.TGZ, *.TAZ, *.GZ, *.BZ2 or *.XZ, and into every file\n"
    "                 named as a PATH that is one, and tests the members that match\n"
    "                 the masks, named ARCHIVE//MEMBER)\n"
    "  --max-member-size SIZE  the most one member may hold (default 64M)\n"
    "  --max-expanded SIZE  the most all that one file holds may expand to\n"
    "                 (default 4G); SIZE is bytes, or with K, M, G or T\n"
    "  A PATH of '-' tests standard input as one file, an archive included.\n";

}  // namespace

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
  scanout::Diagnostic(text);
  return 2;
}

namespace {

enum MaskListCheck { kMasksFine, kMasksInvalid, kMasksWithSeparator };

// Splits the comma-separated list into options->masks; empty items are skipped.  A mask is a
// pattern for file names: one that holds a separator would search one directory and name the
// files found as if they were in another, and is refused.
MaskListCheck SetMasks(const char* list, ScanOptions* options) {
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

// An option that takes a value: argument i is "--NAME", which takes the next argument as its
// value, or "--NAME=VALUE".  Answers false when argument i is another option; otherwise true,
// with *value the value, or null when "--NAME" is the last argument (i is then past the end).
bool OptionValue(const char* name, int argc, char** argv, int* i, const char** value) {
  const char* a = argv[*i];
  size_t length = strlen(name);
  if (strncmp(a, name, length) != 0) return false;
  if (a[length] == '=') {
    *value = a + length + 1;
    return true;
  }
  if (a[length] != '\0') return false;
  *value = *i + 1 < argc ? argv[++*i] : nullptr;
  return true;
}

// The options around repairs: what each needs, and what they exclude.  -1 when they fit.
int CheckSafetyOptions(const ScanOptions& options) {
  const BackupServices* services = Backups();
  const char* missing = nullptr;
  if (options.backupDir != nullptr && (services == nullptr || services->open == nullptr)) {
    missing = "--backup";
  } else if (options.restoreDir != nullptr &&
             (services == nullptr || services->openRestore == nullptr)) {
    missing = "--restore";
  } else if (options.dryRun && (services == nullptr || services->makeCopy == nullptr)) {
    missing = "--dry-run";
  }
  if (missing != nullptr) return UsageError("option not available in this build", missing);
  if (options.restoreDir != nullptr && (options.disinfect || options.dryRun)) {
    return UsageError("--restore takes no --disinfect or --dry-run", nullptr);
  }
  if (options.restoreDir != nullptr && options.filesFrom != nullptr) {
    return UsageError("--restore takes no --files-from", nullptr);
  }
  if (options.backupDir != nullptr && !options.disinfect) {
    return UsageError("--backup is for --disinfect", nullptr);
  }
  if (options.dryRun && !options.disinfect) {
    return UsageError("--dry-run is for --disinfect", nullptr);
  }
  if (options.dryRun && options.backupDir != nullptr) {
    return UsageError("a --dry-run changes nothing and takes no --backup", nullptr);
  }
  return -1;
}

// A size in bytes: digits, then optionally K, M, G or T (KiB to TiB, "K", "KiB" and "k"
// alike).  False when text is no such size, or 0, or more than 64 bits hold.
bool ReadSize(const char* text, uint64_t* size) {
  uint64_t n = 0;
  const char* c = text;
  if (*c < '0' || *c > '9') return false;
  for (; *c >= '0' && *c <= '9'; ++c) {
    if (n > (UINT64_MAX - 9) / 10) return false;
    n = (n << 3) + (n << 1) + static_cast<uint64_t>(*c - '0');
  }
  int shift = 0;
  switch (*c | 0x20) {
    case 'k':
      shift = 10;
      break;
    case 'm':
      shift = 20;
      break;
    case 'g':
      shift = 30;
      break;
    case 't':
      shift = 40;
      break;
    default:
      if (*c != '\0') return false;
  }
  if (shift > 0) {
    ++c;
    if (strcmp(c, "iB") == 0 || strcmp(c, "B") == 0) c += strlen(c);
    if (*c != '\0' || n > (UINT64_MAX >> shift)) return false;
    n <<= shift;
  }
  if (n == 0) return false;
  *size = n;
  return true;
}

// A count of jobs: 1 to 4096.  False when text is no such number.
bool ReadJobs(const char* text, int* jobs) {
  long n = 0;
  bool valid = text[0] != '\0';
  for (const char* c = text; valid && *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || n > 4096) {
      valid = false;
    } else {
      n = n * 10 + (*c - '0');
    }
  }
  if (!valid || n < 1 || n > 4096) return false;
  *jobs = static_cast<int>(n);
  return true;
}

}  // namespace

int ReadScanOptions(int argc, char** argv, const char* version, ScanOptions* options) {
  options->disinfect = false;
  options->noImages = false;
  options->json = false;
  options->jobs = 0;
  options->filesFrom = nullptr;
  options->nullSeparated = false;
  options->backupDir = nullptr;
  options->restoreDir = nullptr;
  options->dryRun = false;
  options->logFile = nullptr;
  options->masks[0] = "*.COM";
  options->maskCount = 1;
  options->maskText = nullptr;
  options->pathCount = 0;
  options->archives = true;
  options->maxMember = kDefaultMaxMember;
  options->maxExpanded = kDefaultMaxExpanded;
  options->paths =
      static_cast<const char**>(malloc(sizeof(const char*) * static_cast<size_t>(argc + 1)));
  if (options->paths == nullptr) return UsageError("out of memory", nullptr);

  bool optionsOver = false;
  int status = -1;
  for (int i = 1; i < argc && status < 0; ++i) {
    const char* a = argv[i];
    const char* value = nullptr;
    if (optionsOver || a[0] != '-' || a[1] == '\0') {
      options->paths[options->pathCount++] = a;
    } else if (strcmp(a, "--") == 0) {
      optionsOver = true;
    } else if (strcmp(a, "--help") == 0) {
      scanout::Put(kUsage);
      if (platform::kHostRules) scanout::Put(kArchiveUsage);
      scanout::Put(kUsageEnd);
      status = 0;
    } else if (strcmp(a, "--version") == 0) {
      char text[128];
      snprintf(text, sizeof text, "%s (Kestrum) %s\nCopyright (C) 2026 The Kestrum Developers.\n",
               kProgram, version);
      scanout::Put(text);
      status = 0;
    } else if (strcmp(a, "--disinfect") == 0) {
      options->disinfect = true;
    } else if (strcmp(a, "--no-images") == 0) {
      options->noImages = true;
    } else if (strcmp(a, "--json") == 0) {
      options->json = true;
    } else if (strcmp(a, "--null") == 0) {
      options->nullSeparated = true;
    } else if (strcmp(a, "--dry-run") == 0) {
      options->dryRun = true;
    } else if (OptionValue("--backup", argc, argv, &i, &value)) {
      if (value == nullptr || value[0] == '\0') {
        status = UsageError("option requires an argument", "--backup");
      } else {
        options->backupDir = value;
      }
    } else if (OptionValue("--restore", argc, argv, &i, &value)) {
      if (value == nullptr || value[0] == '\0') {
        status = UsageError("option requires an argument", "--restore");
      } else {
        options->restoreDir = value;
      }
    } else if (OptionValue("--log", argc, argv, &i, &value)) {
      if (value == nullptr || value[0] == '\0') {
        status = UsageError("option requires an argument", "--log");
      } else {
        options->logFile = value;
      }
    } else if (OptionValue("--files-from", argc, argv, &i, &value)) {
      if (value == nullptr || value[0] == '\0') {
        status = UsageError("option requires an argument", "--files-from");
      } else {
        options->filesFrom = value;
      }
    } else if (OptionValue("--jobs", argc, argv, &i, &value) || strncmp(a, "-j", 2) == 0) {
      if (a[1] == 'j') value = a[2] != '\0' ? a + 2 : (i + 1 < argc ? argv[++i] : nullptr);
      if (value == nullptr) {
        status = UsageError("option requires an argument", "--jobs");
      } else if (!ReadJobs(value, &options->jobs)) {
        status = UsageError("invalid number of jobs", value);
      }
    } else if (strcmp(a, "--no-archives") == 0) {
      options->archives = false;
    } else if (OptionValue("--max-member-size", argc, argv, &i, &value)) {
      if (value == nullptr) {
        status = UsageError("option requires an argument", "--max-member-size");
      } else if (!ReadSize(value, &options->maxMember)) {
        status = UsageError("invalid size", value);
      }
    } else if (OptionValue("--max-expanded", argc, argv, &i, &value)) {
      if (value == nullptr) {
        status = UsageError("option requires an argument", "--max-expanded");
      } else if (!ReadSize(value, &options->maxExpanded)) {
        status = UsageError("invalid size", value);
      }
    } else if (OptionValue("--masks", argc, argv, &i, &value)) {
      MaskListCheck check = value != nullptr ? SetMasks(value, options) : kMasksInvalid;
      if (value == nullptr) {
        status = UsageError("option requires an argument", "--masks");
      } else if (check == kMasksWithSeparator) {
        status = UsageError("a mask is a file name pattern, without a directory", value);
      } else if (check != kMasksFine) {
        status = UsageError("invalid mask list", value);
      }
    } else {
      status = UsageError("unrecognized option", a);
    }
  }
  if (status < 0) status = CheckSafetyOptions(*options);
  if (status < 0 && options->pathCount == 0 && options->filesFrom == nullptr &&
      options->restoreDir == nullptr) {
    status = UsageError("missing PATH operand", nullptr);
  }
  // An empty argument would walk the root of the whole file system: in a script that is an
  // unset variable far more often than a wish.
  for (int i = 0; i < options->pathCount && status < 0; ++i) {
    if (options->paths[i][0] == '\0') status = UsageError("empty PATH operand", nullptr);
    // Standard input is read once: as a file, or as the list of names.
    if (platform::kHostRules && status < 0 && strcmp(options->paths[i], "-") == 0 &&
        options->filesFrom != nullptr && strcmp(options->filesFrom, "-") == 0) {
      status =
          UsageError("standard input cannot be both a PATH and the --files-from list", nullptr);
    }
  }
  return status;
}

void ReleaseScanOptions(ScanOptions* options) {
  free(options->paths);
  options->paths = nullptr;
  free(options->maskText);
  options->maskText = nullptr;
}
