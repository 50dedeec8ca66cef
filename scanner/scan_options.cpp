// kestrum-scan's command line.
#include "scanner/scan_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/path.h"
#include "scanner/backup.h"
#include "scanner/json_text.h"
#include "scanner/licence.h"
#include "scanner/scan_output.h"

using scanout::kProgram;

namespace {

// The help text is kept in pieces so that ApplyOption can print kArchiveUsage between this part
// and kUsageEnd where platform::kHostRules holds, and leave it out elsewhere. Each piece ends with
// a line feed, so the pieces join without a gap whichever are printed.
const char kUsage[] =
    "Usage: kestrum-scan [OPTION]... [PATH]...\n"
    "  or:  kestrum-scan --restore DIR [OPTION]... [PATH]...\n"
    "Search each PATH for files infected by TarnVirus.1303, walking it as kestrum does:\n"
    "a PATH that names a file tests that file, whatever its name; a PATH whose last part\n"
    "holds a point (such as games/*.EXE) is a file specification for the matching files\n"
    "of one directory; any other PATH is a directory whose whole tree is searched for the\n"
    "masks.  With --files-from no PATH is needed.\n"
    "\n"
    "  --masks LIST   comma-separated file name patterns (no directories) searched for\n"
    "                 in every directory (default *.COM; for example\n"
    "                 *.COM,*.EXE,*.SYS,*.BIN,*.OBJ)\n"
    "  --exclude-dir PATTERN  do not enter a directory whose name matches PATTERN\n"
    "                 (the shell's wildcards; DOS's in KSCAN.EXE); may be repeated\n"
    "  --one-file-system  do not enter a directory on another file system\n"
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
    "  --log FILE     append a header, every result line and the summary to FILE\n"
    "  --quiet        no summary line at the end, and no progress line\n"
    "  --no-progress  no progress line (shown on standard error when it is a terminal)\n";
// After the options of containers, on a host.
const char kUsageEnd[] =
    "  -h, --help     display this help and exit\n"
    "  -V, --version  output version information and exit\n"
    "\n"
    "A long option may be shortened to any beginning no other option shares.\n"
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

// Builds one sentence from message, what in quotes, and after: "option", "--jobs" and " requires
// an argument" give "option '--jobs' requires an argument". With what null, the quotes go too. The
// answer is 2, the exit status for an error, so callers return it directly.
int UsageError(const char* message, const char* what, const char* after) {
  // What the user typed is echoed with the care a path gets on a terminal.
  char shown[256];
  if (what != nullptr) {
    size_t length = strlen(what);
    // At most 255 bytes of what are shown, which leaves room in shown for the closing NUL. A
    // longer argument is cut, not refused.
    if (length > sizeof shown - 1) length = sizeof shown - 1;
    if (dos::IsConsole(dos::kStderr)) {
      length = TerminalSafe(what, length, shown);
    } else {
      memcpy(shown, what, length);
    }
    shown[length] = '\0';
  }
  char text[768];
  snprintf(text, sizeof text, "%s: %s%s%s%s%s\nTry '%s --help' for more information.\n", kProgram,
           message, what != nullptr ? " '" : "", what != nullptr ? shown : "",
           what != nullptr ? "'" : "", after, kProgram);
  scanout::Diagnostic(text);
  return 2;
}

namespace {

// A separator has its own value so that ApplyOption can explain that mistake, while an empty or
// overlong list gets the general message.
enum MaskListCheck { kMasksFine, kMasksInvalid, kMasksWithSeparator };

// Splits the comma-separated list into options->masks; empty items are skipped.  A mask is a
// pattern for file names: one that holds a separator would search one directory and name the
// files found as if they were in another, and is refused.
MaskListCheck SetMasks(const char* list, ScanOptions* options) {
  // A repeated --masks replaces the earlier list. On the first call maskText is still null from
  // the memset in ReadScanOptions, and free accepts that.
  free(options->maskText);
  size_t length = strlen(list);
  options->maskText = static_cast<char*>(malloc(length + 1));
  if (options->maskText == nullptr) return kMasksInvalid;
  memcpy(options->maskText, list, length + 1);
  // Starting from zero drops the default *.COM as well as the masks of an earlier --masks.
  options->maskCount = 0;
  char* item = options->maskText;
  for (;;) {
    char* comma = strchr(item, ',');
    // The copy is cut into strings in place, and the masks point into it, so maskText must live as
    // long as they are used. "*.COM,,*.EXE" becomes "*.COM", "" and "*.EXE", of which the first
    // and the last are kept.
    if (comma != nullptr) *comma = '\0';
    if (*item != '\0') {
      if (strchr(item, platform::kPathSeparator) != nullptr) return kMasksWithSeparator;
      // Tested before the store, so that the count never passes kMaxMasks. One mask too many
      // refuses the whole list instead of silently searching for fewer masks than were asked for.
      if (options->maskCount == kMaxMasks) return kMasksInvalid;
      options->masks[options->maskCount++] = item;
    }
    if (comma == nullptr) break;
    item = comma + 1;
  }
  // A list that is empty or holds nothing but commas leaves no mask, and a search without masks is
  // refused here.
  return options->maskCount > 0 ? kMasksFine : kMasksInvalid;
}

// The options around repairs: what each needs, and what they exclude.  -1 when they fit.
int CheckSafetyOptions(const ScanOptions& options) {
  // The services are those the program registered with SetBackupServices, which must happen before
  // the command line is read. A set may offer only some of the functions, so each option asks for
  // the one it needs, and a null pointer means that this build cannot do it.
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
  // Since --restore with --disinfect was refused above, this test also refuses --restore together
  // with --backup: without --disinfect the backup has no use, and with it the earlier test has
  // already answered.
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
    // Tested before the next digit is added: as long as n is within this limit, ten times n plus 9
    // still fits in 64 bits, so the sum below cannot wrap round to a small size.
    if (n > (UINT64_MAX - 9) / 10) return false;
    // Eight times n plus twice n is ten times n, to which the digit is added: 6 followed by '4'
    // gives 48 + 12 + 4 = 64.
    n = (n << 3) + (n << 1) + static_cast<uint64_t>(*c - '0');
  }
  int shift = 0;
  // Setting bit 0x20 turns a capital letter into its small one. The end of the text becomes a
  // space and reaches the default case, which lets it pass as a plain number of bytes with shift
  // 0.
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
    // The unit may be followed by "iB" or "B", and both count in powers of 1024: "64K", "64KB" and
    // "64KiB" all give 64 << 10 = 65536. Anything else left after the unit is refused below, and
    // so is "64B", which has no unit letter.
    if (strcmp(c, "iB") == 0 || strcmp(c, "B") == 0) c += strlen(c);
    // The limit is shifted down instead of n up, so the test itself cannot overflow. With T it is
    // 16777215: "16777215T" is accepted, while "16777216T" would need 2 to the power 64.
    if (*c != '\0' || n > (UINT64_MAX >> shift)) return false;
    n <<= shift;
  }
  // Tested after the unit, so that "0" and "0K" are refused alike. *size is written only on
  // success.
  if (n == 0) return false;
  *size = n;
  return true;
}

// A count of jobs: 1 to 4096.  False when text is no such number.
bool ReadJobs(const char* text, int* jobs) {
  long n = 0;
  bool valid = text[0] != '\0';
  for (const char* c = text; valid && *c != '\0'; ++c) {
    // Testing n before it is multiplied keeps it below 41000 however many digits follow, so it
    // cannot overflow. "4097" passes the loop and is refused by the range test after it; "409600"
    // is stopped at its last digit.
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

// The options, one row each: what they do is in ApplyOption.
enum OptionId : uint8_t {
  kOptMasks,
  kOptExcludeDir,
  kOptOneFileSystem,
  kOptDisinfect,
  kOptJson,
  kOptJobs,
  kOptFilesFrom,
  kOptNull,
  kOptNoImages,
  kOptBackup,
  kOptRestore,
  kOptDryRun,
  kOptLog,
  kOptNoArchives,
  kOptMaxMemberSize,
  kOptMaxExpanded,
  kOptQuiet,
  kOptNoProgress,
  kOptHelp,
  kOptVersion,
};

// A row tells the parser how to read an option, and its id tells ApplyOption what to do.
// takesValue is also a promise to ApplyOption: its value is null exactly for the rows where this
// is false.
struct OptionSpec {
  const char* name;  // the long name, without "--"
  char letter;       // the short name, 0 when there is none
  bool takesValue;
  OptionId id;
};

// FindLongOption accepts any beginning that fits one row, so a new name can make a shortening that
// used to work ambiguous: "--d" already fits disinfect and dry-run, while "--di" fits one. The
// order of the rows decides only the order in which such possibilities are listed.
constexpr OptionSpec kOptions[] = {
    {"masks", 0, true, kOptMasks},
    {"exclude-dir", 0, true, kOptExcludeDir},
    {"one-file-system", 0, false, kOptOneFileSystem},
    {"disinfect", 0, false, kOptDisinfect},
    {"json", 0, false, kOptJson},
    {"jobs", 'j', true, kOptJobs},
    {"files-from", 0, true, kOptFilesFrom},
    {"null", 0, false, kOptNull},
    {"no-images", 0, false, kOptNoImages},
    {"backup", 0, true, kOptBackup},
    {"restore", 0, true, kOptRestore},
    {"dry-run", 0, false, kOptDryRun},
    {"log", 0, true, kOptLog},
    {"no-archives", 0, false, kOptNoArchives},
    {"max-member-size", 0, true, kOptMaxMemberSize},
    {"max-expanded", 0, true, kOptMaxExpanded},
    {"quiet", 0, false, kOptQuiet},
    {"no-progress", 0, false, kOptNoProgress},
    {"help", 'h', false, kOptHelp},
    {"version", 'V', false, kOptVersion},
};
constexpr int kOptionCount = sizeof kOptions / sizeof kOptions[0];

// The value of an option that names something: an empty one is none.
int SetText(const char* value, const char* option, const char** into) {
  // Catches "--log=" and an empty quoted argument, often an unset variable in a script. Otherwise
  // the pointer itself is stored, not a copy, so the argument strings must outlive the options.
  if (value[0] == '\0') return UsageError("option", option, " requires an argument");
  *into = value;
  return -1;
}

// Acts on one option and its value (null for one that takes none): -1 to go on, or the exit
// status.
int ApplyOption(const OptionSpec& option, const char* value, const char* version,
                ScanOptions* options) {
  switch (option.id) {
    case kOptMasks: {
      MaskListCheck check = SetMasks(value, options);
      if (check == kMasksWithSeparator) {
        return UsageError("a mask is a file name pattern, without a directory", value);
      }
      if (check != kMasksFine) return UsageError("invalid mask list", value);
      return -1;
    }
    case kOptExcludeDir: {
      // The name goes into the next free slot, which counts only once SetText has accepted it.
      // There is always a slot, because ReadScanOptions allocates more of them than there are
      // arguments.
      int status = SetText(value, "--exclude-dir", &options->excludes[options->excludeCount]);
      if (status < 0) ++options->excludeCount;
      return status;
    }
    case kOptOneFileSystem:
      options->oneFileSystem = true;
      return -1;
    case kOptDisinfect:
      options->disinfect = true;
      return -1;
    case kOptJson:
      options->json = true;
      return -1;
    case kOptJobs:
      return ReadJobs(value, &options->jobs) ? -1 : UsageError("invalid number of jobs", value);
    case kOptFilesFrom:
      return SetText(value, "--files-from", &options->filesFrom);
    case kOptNull:
      options->nullSeparated = true;
      return -1;
    case kOptNoImages:
      options->noImages = true;
      return -1;
    case kOptBackup:
      return SetText(value, "--backup", &options->backupDir);
    case kOptRestore:
      return SetText(value, "--restore", &options->restoreDir);
    case kOptDryRun:
      options->dryRun = true;
      return -1;
    case kOptLog:
      return SetText(value, "--log", &options->logFile);
    case kOptNoArchives:
      options->archives = false;
      return -1;
    case kOptMaxMemberSize:
      return ReadSize(value, &options->maxMember) ? -1 : UsageError("invalid size", value);
    case kOptMaxExpanded:
      return ReadSize(value, &options->maxExpanded) ? -1 : UsageError("invalid size", value);
    case kOptQuiet:
      options->quiet = true;
      return -1;
    case kOptNoProgress:
      options->noProgress = true;
      return -1;
    // Answering 0 ends the reading of the command line: later arguments are not looked at and the
    // checks of combinations are skipped. An error in an argument before --help still comes first.
    case kOptHelp:
      scanout::Put(kUsage);
      if (platform::kHostRules) scanout::Put(kArchiveUsage);
      scanout::Put(kUsageEnd);
      return 0;
    case kOptVersion: {
      char text[64];
      snprintf(text, sizeof text, "%s (Kestrum) %s\n", kProgram, version);
      scanout::Put(text);
      scanout::Put(kCopyrightAndLicence);
      return 0;
    }
  }
  return -1;
}

// The option a long argument ("--NAME" or "--NAME=VALUE", without its "--") names: its full
// name, or else the one option it begins.  Null after a usage error, with *status set.
const OptionSpec* FindLongOption(const char* argument, size_t length, int* status) {
  const OptionSpec* found = nullptr;
  int matches = 0;
  for (const OptionSpec& option : kOptions) {
    // Only length characters are compared, from behind the two dashes, so a "=VALUE" plays no
    // part: "--dis=x" is compared as "dis".
    if (strncmp(option.name, argument + 2, length) != 0) continue;
    // A full name wins at once, even if it were also the beginning of another option's name.
    if (option.name[length] == '\0') return &option;
    found = &option;
    ++matches;
  }
  if (matches == 1) return found;
  if (matches == 0) {
    *status = UsageError("unrecognized option", argument);
    return nullptr;
  }
  // "option '--d' is ambiguous; possibilities: '--disinfect' '--dry-run'", as getopt_long says.
  char possibilities[512];
  // snprintf answers the length the text would have had, so used can pass the size of the buffer
  // once it is full. The loop tests for that before it writes, as the remaining size would
  // otherwise wrap round to a huge number.
  size_t used = static_cast<size_t>(
      snprintf(possibilities, sizeof possibilities, " is ambiguous; possibilities:"));
  for (const OptionSpec& option : kOptions) {
    if (strncmp(option.name, argument + 2, length) != 0 || used >= sizeof possibilities) continue;
    used += static_cast<size_t>(
        snprintf(possibilities + used, sizeof possibilities - used, " '--%s'", option.name));
  }
  char typed[64];
  // Shows the name as typed, without its value. The limit of 60 characters, with the dashes and
  // the NUL, fits in typed.
  snprintf(typed, sizeof typed, "--%.*s", static_cast<int>(length < 60 ? length : 60),
           argument + 2);
  *status = UsageError("option", typed, possibilities);
  return nullptr;
}

}  // namespace

// Answers -1 when the scan is to go on, else the exit status to end with. The structure is
// overwritten, not released, so it must own no memory on entry; ReleaseScanOptions may be called
// after any outcome, failures included.
int ReadScanOptions(int argc, char** argv, const char* version, ScanOptions* options) {
  memset(options, 0, sizeof *options);
  options->masks[0] = "*.COM";
  options->maskCount = 1;
  options->archives = true;
  options->maxMember = kDefaultMaxMember;
  options->maxExpanded = kDefaultMaxExpanded;
  // An argument adds at most one path or one excluded name, so neither array can overflow and the
  // loop needs no bounds test. The extra slot keeps the size above zero even when argc is 0.
  const size_t arguments = sizeof(const char*) * static_cast<size_t>(argc + 1);
  options->paths = static_cast<const char**>(malloc(arguments));
  options->excludes = static_cast<const char**>(malloc(arguments));
  if (options->paths == nullptr || options->excludes == nullptr) {
    return UsageError("out of memory", nullptr);
  }

  bool optionsOver = false;
  int status = -1;
  for (int i = 1; i < argc && status < 0; ++i) {
    const char* a = argv[i];
    // A lone "-" is a PATH, not an option, and after "--" so is everything else, which lets a file
    // whose name begins with a dash be given.
    if (optionsOver || a[0] != '-' || a[1] == '\0') {
      options->paths[options->pathCount++] = a;
    } else if (strcmp(a, "--") == 0) {
      optionsOver = true;
    } else if (a[1] == '-') {
      const char* equals = strchr(a, '=');
      // The length of the name without its dashes: in "--jobs=4" the sign is at offset 6, which
      // leaves 4.
      size_t length = equals != nullptr ? static_cast<size_t>(equals - a) - 2 : strlen(a) - 2;
      const OptionSpec* option = FindLongOption(a, length, &status);
      if (option == nullptr) break;
      char name[32];
      snprintf(name, sizeof name, "--%s", option->name);
      const char* value = nullptr;
      if (!option->takesValue && equals != nullptr) {
        status = UsageError("option", name, " doesn't allow an argument");
      } else if (option->takesValue) {
        // "--jobs=4" and "--jobs 4" mean the same. The second form uses up the next argument,
        // whatever it begins with. "--log=" gives an empty value, not a missing one, and
        // ApplyOption judges it.
        value = equals != nullptr ? equals + 1 : (i + 1 < argc ? argv[++i] : nullptr);
        if (value == nullptr) status = UsageError("option", name, " requires an argument");
      }
      if (status < 0) status = ApplyOption(*option, value, version, options);
    } else {
      // Short options, grouped or not; one that takes a value takes the rest of the argument,
      // or the next argument.
      for (const char* c = a + 1; *c != '\0' && status < 0; ++c) {
        const OptionSpec* option = nullptr;
        for (const OptionSpec& o : kOptions) {
          // Rows without a short name hold 0, which cannot match here because the loop ends at the
          // NUL.
          if (o.letter == *c) option = &o;
        }
        char letter[2] = {*c, '\0'};
        if (option == nullptr) {
          status = UsageError("invalid option --", letter);
          break;
        }
        const char* value = nullptr;
        if (option->takesValue) {
          // "-j8" takes the rest of its argument and "-j 8" the one that follows.
          value = c[1] != '\0' ? c + 1 : (i + 1 < argc ? argv[++i] : nullptr);
          if (value == nullptr) {
            status = UsageError("option requires an argument --", letter);
            break;
          }
        }
        status = ApplyOption(*option, value, version, options);
        // The characters left in this argument were the value and must not be read as further
        // options.
        if (option->takesValue) break;
      }
    }
  }
  // Checked once the whole command line is read, so that the order of the options does not matter:
  // --backup may stand before --disinfect.
  if (status < 0) status = CheckSafetyOptions(*options);
  // A list from --files-from can supply the paths, and --restore without a PATH means everything
  // saved, so only a plain scan needs one here.
  if (status < 0 && options->pathCount == 0 && options->filesFrom == nullptr &&
      options->restoreDir == nullptr) {
    status = UsageError("missing PATH operand", nullptr);
  }
  // An empty argument would walk the root of the whole file system: in a script that is an
  // unset variable far more often than a wish.
  int standardInputs = 0;
  for (int i = 0; i < options->pathCount && status < 0; ++i) {
    if (options->paths[i][0] == '\0') status = UsageError("empty PATH operand", nullptr);
    // A second '-' would find standard input read already, and pass for an empty file.
    if (platform::kHostRules && status < 0 && strcmp(options->paths[i], "-") == 0 &&
        ++standardInputs > 1) {
      status = UsageError("standard input given as a PATH more than once", nullptr);
    }
    // Standard input is read once: as a file, or as the list of names.
    if (platform::kHostRules && status < 0 && strcmp(options->paths[i], "-") == 0 &&
        options->filesFrom != nullptr && strcmp(options->filesFrom, "-") == 0) {
      status =
          UsageError("standard input cannot be both a PATH and the --files-from list", nullptr);
    }
  }
  return status;
}

// Only the arrays and the mask text are freed, since the paths and excluded names belong to the
// argument list. The masks from --masks point into maskText and are invalid afterwards. Setting
// the pointers to null makes a second call harmless.
void ReleaseScanOptions(ScanOptions* options) {
  free(options->paths);
  options->paths = nullptr;
  free(options->excludes);
  options->excludes = nullptr;
  free(options->maskText);
  options->maskText = nullptr;
}
