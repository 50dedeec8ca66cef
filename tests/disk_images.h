// Disk images for the tests, made by Debian's own tools: mkfs.fat lays out the volumes, mtools
// copies files in (keeping their times) and reads them back, fsck.fat checks a volume without
// writing.  Kinds: "fat12-1440" and "fat12-360" floppies, "fat16-floppy" (a FAT16 volume
// without partitions), "dos1-160" (a DOS 1.x floppy: its parameter block wiped once mtools has
// filled it), "mbr" (a FAT16 primary partition, C:, a FAT12 logical drive in an extended
// partition, D:, and a FAT32 primary partition, E:), "vhd-fixed" and "vhd-dynamic" (a 1.44 MB
// floppy with a VHD footer).
#pragma once

#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support.h"

namespace diskimages {

// The "mbr" image's layout, in sectors: a FAT16 primary partition, a FAT32 one, and an extended
// partition holding a FAT12 logical drive.
inline constexpr uint32_t kFat16Start = 2048, kFat16Sectors = 20480;
inline constexpr uint32_t kFat32Start = 22528, kFat32Sectors = 70000;
inline constexpr uint32_t kExtendedStart = 92528, kExtendedSectors = 8192;
inline constexpr uint32_t kLogicalOffset = 2048, kLogicalSectors = 4096;

// A file to copy in: its host name and bytes, its path in the image ("::/GAMES/PAC.COM", parent
// directories made as needed) and its modification time.
struct Put {
  std::string hostName;
  std::string bytes;
  std::string dosPath;
  time_t mtime;
};

// Runs a shell command with mtools' checks off, its output thrown away: its exit status.
int Sh(const std::string& command);

// Makes an image of kind in dir, with the files copied into its first volume (for "mbr", C:).
// keepBpb: a "dos1-160" keeps its parameter block (for mtools), to be wiped by WipeBpb.
std::string MakeImage(const testsupport::ScratchDir& dir, const std::string& kind,
                      const std::vector<Put>& puts, bool keepBpb = false);

// The first volume as mtools names it ("IMAGE" or "IMAGE@@OFFSET"); for "mbr", drive names
// another of its volumes ('D' the logical drive, 'E' the FAT32 partition).
std::string Target(const std::string& image, const std::string& kind, char drive = 'C');

// A file's bytes as mtools reads them out of the volume ("(missing)" when it cannot).
std::string Mcopy(const testsupport::ScratchDir& dir, const std::string& target,
                  const std::string& dosPath);

// The 32 bytes of the short directory entry named name11 ("PAC     COM") in the volume, read
// from the raw image ("" when there is none).
std::string DirEntryBytes(const std::string& target, const std::string& name11);

// fsck.fat -n on every volume of the image: "" when each is clean, else what it said.
std::string Fsck(const std::string& image, const std::string& kind);

// A DOS 1.x floppy's parameter block (bytes 0Bh-3Dh and the 55 AA) wiped, kept aside, and put
// back.
void WipeBpb(const std::string& image);
void RestoreBpb(const std::string& image);

}  // namespace diskimages
