// FAT volumes inside a disk image file: recognising the image (a boot sector with a FAT
// parameter block, a master boot record and its extended partitions, a DOS 1.x floppy without
// a parameter block, a fixed VHD), and each volume's layout, FAT copies, cluster chains and
// directory entries.  Every structure is checked before it is trusted: a volume whose parameter
// block is out of range, whose chains loop, leave the volume or are shared, whose FAT copies
// disagree on a chain, or whose directories loop, is marked damaged, and a damaged volume is
// never written.  Private to platform/host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::fat {

struct BlockCache;

// The raw disk inside the image file: its bytes from base, size of them (a VHD's footer is not
// part of it).  Small reads (directory entries, boot sectors) go through a cache of the disk's
// blocks, which writes keep current.
struct Disk {
  int fd;
  int64_t base;
  int64_t size;
  bool writable;
  BlockCache* cache;  // null: every read goes to the file
};

// The cache of a disk's blocks, and its release: false when there is no memory for it (the disk
// then reads without one).
bool StartCache(Disk* disk);
void EndCache(Disk* disk);

// Reads or writes count bytes at a disk offset, all of them: false (errno set, EIO for a read
// past the disk's end) otherwise.
bool DiskRead(const Disk& disk, int64_t at, void* buffer, size_t count);
bool DiskWrite(const Disk& disk, int64_t at, const void* buffer, size_t count);
// Writes the image through to the host's disk: false (errno set) on failure.
bool DiskFlush(const Disk& disk);
// For tests: a routine called before every write and every flush of a disk (to end the process
// there as a kill would); null for none.
void SetBeforeDiskWrite(void (*routine)());

enum FatType : uint8_t { kFat12, kFat16, kFat32 };

inline constexpr uint32_t kEndOfChain = 0x0FFFFFFF;  // as NextCluster answers it
inline constexpr size_t kDamageSize = 160;
inline constexpr size_t kEntrySize = 32;

// Attribute bytes of directory entries.
inline constexpr uint8_t kAttrLongName = 0x0F;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;

struct Volume {
  Disk* disk;
  int64_t start;  // the volume's first byte on the disk
  uint32_t bytesPerSector;
  uint32_t sectorsPerCluster;
  uint32_t clusterBytes;
  uint32_t reservedSectors;
  uint32_t fatCount;
  uint32_t rootEntries;  // FAT12 and FAT16: entries of the fixed root directory
  uint32_t totalSectors;
  uint32_t fatSectors;
  uint8_t media;
  FatType type;
  uint32_t clusterCount;  // data clusters: 2 to clusterCount + 1
  uint32_t rootCluster;   // FAT32: the root directory's first cluster; 0 otherwise
  int64_t fatStart;       // disk offsets
  int64_t fatStride;      // from one FAT copy to the next on the disk
  int64_t rootStart;      // FAT12 and FAT16
  int64_t dataStart;
  bool mirrored;          // every FAT copy is kept (FAT32 may keep only the active one)
  uint32_t activeFat;     // the copy read (0 unless mirroring is off)
  uint32_t fsInfoSector;  // FAT32: the FSInfo sector (0: none)
  size_t fatBytes;        // one copy's bytes in memory (as far as the entries reach)
  uint8_t* fats;          // fatCount copies, one after the other
  // For every cluster, the file or directory whose chain holds it (numbered from 1 in the
  // order the check met them); 0 for none.
  uint32_t* owners;
  bool damaged;
  char damage[kDamageSize];  // what is wrong, for "the volume's structure is damaged (WHAT)"
};

// What an image file holds.
enum ImageKind : uint8_t {
  kNoImage,       // none of the kinds: an ordinary file
  kImage,         // volumes (possibly none of FAT type in a partitioned disk)
  kNotLookedInto  // an image of a kind that is not read (a dynamic VHD): reason says which
};

inline constexpr int kMaxVolumes = 24;  // C: to Z:

struct ImageLayout {
  ImageKind kind;
  int64_t diskBase;
  int64_t diskSize;
  bool floppy;  // one volume at the disk's start: drive A:
  int volumeCount;
  int64_t volumeStart[kMaxVolumes];  // in DOS's order of drive letters
  bool dos1[kMaxVolumes];            // a DOS 1.x floppy without a parameter block
  const char* reason;
  // kNotLookedInto for a boot sector whose parameter block is out of range: a program file can
  // carry the same marks (a COM file starting with a near jump), so only a file with an
  // image's name is taken for a broken image.
  bool brokenBootSector;
  // A partition of a FAT type that holds no volume that can be read (its boot sector's
  // parameter block is out of range, or it cannot be read): what the first one is, else null.
  const char* unreadPartition;
};

// Looks at the image file fd of fileSize bytes.  False (errno set) when it cannot be read.
bool RecogniseImage(int fd, int64_t fileSize, ImageLayout* layout);

// Reads the volume at start on disk (dos1: a DOS 1.x floppy told by its size), its FATs, and
// checks its whole structure.  False (errno set) when there is no memory, or nothing of it
// can be read; a volume whose structure fails a check is mounted damaged.
bool OpenVolume(Disk* disk, int64_t start, bool dos1, Volume* volume);
void CloseVolume(Volume* volume);

// A cluster number that lies on the volume's data area.
inline bool ValidCluster(const Volume& v, uint32_t cluster) {
  return cluster >= 2 && cluster <= v.clusterCount + 1;
}
// The FAT entry of cluster in copy (0 when the copy does not reach it); an end-of-chain mark
// is answered as kEndOfChain, a bad-cluster mark as kEndOfChain - 8 (0FFFFFF7h).
uint32_t FatEntry(const Volume& v, uint32_t copy, uint32_t cluster);
// Sets the entry in the in-memory copy and writes its bytes to the disk.  False (errno set)
// when the write fails.
bool SetFatEntry(Volume* v, uint32_t copy, uint32_t cluster, uint32_t value);
inline bool IsEnd(uint32_t entry) {
  return entry >= 0x0FFFFFF8;
}
// The disk offset of a cluster's first byte.
inline int64_t ClusterAt(const Volume& v, uint32_t cluster) {
  return v.dataStart + int64_t(cluster - 2) * v.clusterBytes;
}

// A directory: the fixed root (FAT12 and FAT16, firstCluster 0) or a chain of clusters.
// Entries are read one at a time, with the disk offset of each.
struct DirCursor {
  uint32_t firstCluster;
  uint32_t cluster;  // the cluster being read (0 in the fixed root)
  uint32_t index;    // the next entry within the cluster (or the fixed root)
  uint32_t steps;    // clusters followed, bounded by the volume's cluster count
  bool ended;
};
void DirStart(const Volume& v, uint32_t firstCluster, DirCursor* cursor);
// 1 with the next raw entry (32 bytes) and its disk offset, 0 at the end of the directory (an
// entry whose first byte is 0 included), -1 when it cannot be read (errno set).
int DirNext(const Volume& v, DirCursor* cursor, uint8_t* entry, int64_t* at);

// An entry's fields.
uint32_t EntryCluster(const Volume& v, const uint8_t* entry);
uint32_t EntrySize(const uint8_t* entry);
// The short name of an entry, "NAME.EXT" or "NAME", as stored (05h read as E5h): at most 12
// characters and a terminator.
void EntryName(const uint8_t* entry, char* name);
// An entry a DOS find can report: no deleted, long-name or end entry.
bool IsShortEntry(const uint8_t* entry);

// Marks the volume damaged with what is wrong (the first cause found is kept).
void MarkDamaged(Volume* v, const char* what);

// Writes the FSInfo sector's free cluster count as unknown (FAT32 only): false (errno set) when
// the write fails.
bool ForgetFreeCount(Volume* v);

}  // namespace host::fat
