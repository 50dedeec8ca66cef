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

// Prepares the walk of arg (ScanPath) with MaskList.  On a host an argument that is a disk
// image (a FAT floppy or hard-disk image, whatever its name) is walked as the emulated PC's
// drives, one after the other: the walk begins with the first, "IMAGE//A:/" (or C:), and
// NextScanRoot moves on to the next.  A symbolic link named as the file to test (no wildcards)
// is followed: arg then holds the path of the file it leads to.  Answers InicializarRecursión's
// answer.
int16_t PrepareScanWalk(char* arg);
// After the walk of one drive of an image: prepares the walk of the next in path (ScanPath), 1;
// 0 when there is none (always for a walk that is no image's, and on DOS).
int16_t NextScanRoot(char* path);
// Lets go of the image a walk was prepared for.
void EndScanWalk();

// The program's entry: argv[0] is the program file's path (a null pointer when unknown),
// argv[1] the directory or file specification to scan; further arguments are ignored.  The
// answer is the exit status.  A failed self-check ends the program inside.
int StartUp(int argc, char** argv);
