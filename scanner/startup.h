// Start-up and command line: the banner, the self-check, the argument and the walk's set-up,
// then the hand-over to the scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/config.h"
#include "scanner/walker.h"

// The path buffer shared by start-up, walker and scan: it receives the argument, and the
// walker writes every path it yields into it.  On a host it holds a full host path.
inline constexpr size_t kScanPathSize = platform::kHostRules ? kWalkPathSize : 256;
extern char ScanPath[kScanPathSize];

// The file patterns searched for in every directory.
inline constexpr int16_t kMaskCount = 1;
extern const char* const MaskList[kMaskCount];

// The credit between the product name and the tag line of the banner.
inline constexpr char kBannerCredit[] = "0.1 (c) The Kestrum Developers";

// The program's entry: argv[0] is the program file's path (a null pointer when unknown),
// argv[1] the directory or file specification to scan; further arguments are ignored.  The
// answer is the exit status.  A failed self-check ends the program inside.
int StartUp(int argc, char** argv);
