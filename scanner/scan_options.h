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
};

// The limits' defaults: 64 MiB a member, 4 GiB for all that one file holds.
inline constexpr uint64_t kDefaultMaxMember = uint64_t{64} << 20;
inline constexpr uint64_t kDefaultMaxExpanded = uint64_t{4} << 30;

// Reads the command line (argv[0] unused) into options, options first wherever they stand and
// "--" ending them.  Answers -1 when the scan is to run, or the exit status when it is not: 0
// after --help or --version (their text is in the output buffer), 2 after a usage error (its
// message is on standard error).  ReleaseScanOptions frees what it took in either case.
int ReadScanOptions(int argc, char** argv, const char* version, ScanOptions* options);

void ReleaseScanOptions(ScanOptions* options);

// Writes "kestrum-scan: MESSAGE 'WHAT'" and the hint to --help on standard error (what may be
// null; it is shown with the care a path gets on a terminal) and answers 2.
int UsageError(const char* message, const char* what);
