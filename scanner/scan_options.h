// kestrum-scan's command line: the options and the paths to walk.
#pragma once

#include <cstdint>

inline constexpr int kMaxMasks = 64;

struct ScanOptions {
  bool disinfect;
  bool noImages;  // --no-images: disk images are ordinary files
  bool json;
  int jobs;               // 0 until given
  const char* filesFrom;  // null: none
  bool nullSeparated;
  const char* backupDir;   // --backup DIR; null: none
  const char* restoreDir;  // --restore DIR; null: a scan
  bool dryRun;             // --dry-run
  const char* logFile;     // --log FILE; null: none
  const char* masks[kMaxMasks];
  int16_t maskCount;
  char* maskText;      // heap copy of --masks, split in place
  const char** paths;  // heap array of the PATH operands, in the order given
  int pathCount;
  // Containers (archives, compressed files, CD-ROM images) are looked into; --no-archives
  // turns it off.  The most one member may hold, and the most a file's members may expand to.
  bool archives;
  uint64_t maxMember;
  uint64_t maxExpanded;
  const char** excludes;  // heap array of the --exclude-dir patterns, in the order given
  int excludeCount;
  bool oneFileSystem;  // no directory on another file system is entered
  bool quiet;          // no summary line
  bool noProgress;     // no progress line, even on a terminal
};

// The limits' defaults: 64 MiB a member, 4 GiB for all that one file holds.
inline constexpr uint64_t kDefaultMaxMember = uint64_t{64} << 20;
inline constexpr uint64_t kDefaultMaxExpanded = uint64_t{4} << 30;

// Reads the command line (argv[0] unused) into options, options first wherever they stand and
// "--" ending them, as getopt_long reads them: a long option may be abbreviated to any
// beginning that no other option shares, and takes its value as "--NAME=VALUE" or in the next
// argument; short ones may be grouped ("-hV"), and "-jN" or "-j N" gives -j its value.
// Answers -1 when the scan is to run, or the exit status when it is not: 0 after --help or
// --version (their text is in the output buffer), 2 after a usage error (its message is on
// standard error).  ReleaseScanOptions frees what it took in either case.
int ReadScanOptions(int argc, char** argv, const char* version, ScanOptions* options);

void ReleaseScanOptions(ScanOptions* options);

// Writes "kestrum-scan: MESSAGE 'WHAT'AFTER" and the hint to --help on standard error (what may
// be null; it is shown with the care a path gets on a terminal) and answers 2.
int UsageError(const char* message, const char* what, const char* after = "");
