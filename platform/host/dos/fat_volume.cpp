// FAT volumes inside disk image files: recognition, layout, FATs, chains and directories, and
// the structure check that decides whether a volume may be written.
#include "platform/host/dos/fat_volume.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace host::fat {

namespace {

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool PreadAll(int fd, int64_t at, void* buffer, size_t count) {
  char* out = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t n = pread(fd, out, count, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    out += n;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The four DOS 1.x floppies: size, media byte, sectors per cluster, FAT sectors, root entries.
struct Dos1Format {
  int64_t bytes;
  uint8_t media;
  uint32_t sectorsPerCluster;
  uint32_t fatSectors;
  uint32_t rootEntries;
};
constexpr Dos1Format kDos1Formats[] = {
    {160 * 1024, 0xFE, 1, 1, 64},
    {180 * 1024, 0xFC, 1, 2, 64},
    {320 * 1024, 0xFF, 2, 1, 112},
    {360 * 1024, 0xFD, 2, 2, 112},
};

bool PowerOfTwo(uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// What keeps a boot sector's parameter block from making it a FAT volume, written to fault
// (size bytes): false when nothing does (the jump, a sector size, a power of two sectors per
// cluster, reserved sectors, FATs, a media byte and the sizes are all there).
bool BpbFault(const uint8_t* s, char* fault, size_t size) {
  if (!(s[0] == 0xEB || s[0] == 0xE9)) {
    snprintf(fault, size, "no jump at its start");
    return true;
  }
  uint32_t bps = Le16(s + 0x0B);
  if (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) {
    snprintf(fault, size, "bytes per sector %u", unsigned(bps));
    return true;
  }
  if (!PowerOfTwo(s[0x0D]) || s[0x0D] > 128) {
    snprintf(fault, size, "sectors per cluster %u", unsigned(s[0x0D]));
    return true;
  }
  if (Le16(s + 0x0E) == 0) {
    snprintf(fault, size, "reserved sectors 0");
    return true;
  }
  if (s[0x10] == 0 || s[0x10] > 4) {
    snprintf(fault, size, "FAT count %u", unsigned(s[0x10]));
    return true;
  }
  if (!(s[0x15] == 0xF0 || s[0x15] >= 0xF8)) {
    snprintf(fault, size, "media byte %02Xh", unsigned(s[0x15]));
    return true;
  }
  uint32_t total = Le16(s + 0x13) != 0 ? Le16(s + 0x13) : Le32(s + 0x20);
  if (total == 0) {
    snprintf(fault, size, "total sectors 0");
    return true;
  }
  uint32_t fat = Le16(s + 0x16) != 0 ? Le16(s + 0x16) : Le32(s + 0x24);
  if (fat == 0) {
    snprintf(fault, size, "sectors per FAT 0");
    return true;
  }
  return false;
}

bool HasFatBpb(const uint8_t* s) {
  char fault[48];
  return !BpbFault(s, fault, sizeof fault);
}

// The marks of a FAT boot sector, whatever its parameter block holds: the signature at its end
// with a jump at its start, or a FAT type's name where the extended parameter block keeps it.
bool HasBootSectorMarks(const uint8_t* s) {
  bool jump = (s[0] == 0xEB && s[2] == 0x90) || s[0] == 0xE9;
  if (jump && s[0x1FE] == 0x55 && s[0x1FF] == 0xAA) return true;
  for (const char* name : {"FAT12   ", "FAT16   ", "FAT32   "}) {
    if (memcmp(s + 0x36, name, 8) == 0 || memcmp(s + 0x52, name, 8) == 0) return true;
  }
  return false;
}

bool IsFatPartition(uint8_t type) {
  return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C ||
         type == 0x0E;
}
bool IsExtendedPartition(uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

// A master boot record: the signature, and four entries whose status bytes are 00h or 80h, at
// least one of them used.
bool HasPartitionTable(const uint8_t* s) {
  if (s[0x1FE] != 0x55 || s[0x1FF] != 0xAA) return false;
  bool used = false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = s + 0x1BE + 16 * i;
    if (e[0] != 0x00 && e[0] != 0x80) return false;
    if (e[4] != 0) used = true;
  }
  return used;
}

// Adds the volume at start when its boot sector is a FAT one.
void AddIfFat(int fd, ImageLayout* layout, int64_t start, int64_t* starts, int* count, int max,
              const char* which, uint8_t type) {
  uint8_t s[512];
  if (*count >= max) return;
  char fault[48] = "it lies past the end of the image";
  bool read = start >= 0 && start + 512 <= layout->diskSize;
  if (read && !PreadAll(fd, layout->diskBase + start, s, sizeof s)) {
    snprintf(fault, sizeof fault, "its boot sector cannot be read");
    read = false;
  }
  if (read && !BpbFault(s, fault, sizeof fault)) {
    starts[(*count)++] = start;
    return;
  }
  if (layout->unreadPartition == nullptr) {
    static thread_local char note[128];
    snprintf(note, sizeof note, "%s of type %02Xh holds no FAT volume that can be read (%s)", which,
             type, fault);
    layout->unreadPartition = note;
  }
}

void ReadPartitions(int fd, ImageLayout* layout, const uint8_t* mbr) {
  int64_t primary[4];
  int primaryCount = 0;
  int64_t logical[kMaxVolumes];
  int logicalCount = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = mbr + 0x1BE + 16 * i;
    uint8_t type = e[4];
    int64_t start = int64_t(Le32(e + 8)) * 512;
    if (IsFatPartition(type)) {
      char which[24];
      snprintf(which, sizeof which, "partition %d", i + 1);
      AddIfFat(fd, layout, start, primary, &primaryCount, 4, which, type);
    } else if (IsExtendedPartition(type) && logicalCount == 0) {
      // The chain of extended boot records: each names one logical drive (relative to
      // itself) and the next record (relative to the extended partition), bounded so that a
      // chain that loops ends.
      int64_t extended = start;
      int64_t ebr = extended;
      for (int steps = 0; steps < 64 && ebr >= 0 && ebr + 512 <= layout->diskSize; ++steps) {
        uint8_t s[512];
        if (!PreadAll(fd, layout->diskBase + ebr, s, sizeof s)) break;
        if (s[0x1FE] != 0x55 || s[0x1FF] != 0xAA) break;
        const uint8_t* first = s + 0x1BE;
        const uint8_t* next = s + 0x1CE;
        if (IsFatPartition(first[4])) {
          AddIfFat(fd, layout, ebr + int64_t(Le32(first + 8)) * 512, logical, &logicalCount,
                   kMaxVolumes, "a logical drive", first[4]);
        }
        if (!IsExtendedPartition(next[4]) || Le32(next + 8) == 0) break;
        ebr = extended + int64_t(Le32(next + 8)) * 512;
      }
    }
  }
  // DOS's letters: the first FAT primary partition, the logical drives, the other primaries.
  int n = 0;
  auto add = [&](int64_t start) {
    if (n < kMaxVolumes) {
      layout->volumeStart[n] = start;
      layout->dos1[n] = false;
      ++n;
    }
  };
  if (primaryCount > 0) add(primary[0]);
  for (int i = 0; i < logicalCount; ++i) add(logical[i]);
  for (int i = 1; i < primaryCount; ++i) add(primary[i]);
  layout->volumeCount = n;
}

}  // namespace

struct BlockCache {
  static constexpr size_t kBlock = 4096;
  static constexpr size_t kSlots = 512;
  int64_t block[kSlots];  // the disk block each slot holds, -1 for none
  uint8_t data[kSlots][kBlock];
};

bool StartCache(Disk* disk) {
  disk->cache = static_cast<BlockCache*>(malloc(sizeof(BlockCache)));
  if (disk->cache == nullptr) return false;
  for (int64_t& b : disk->cache->block) b = -1;
  return true;
}

void EndCache(Disk* disk) {
  free(disk->cache);
  disk->cache = nullptr;
}

namespace {

// The cached copy of disk block number block (read now when it is not there), or null when it
// cannot be read.
const uint8_t* CachedBlock(const Disk& disk, int64_t block) {
  BlockCache& c = *disk.cache;
  size_t slot = size_t(block) % BlockCache::kSlots;
  if (c.block[slot] == block) return c.data[slot];
  int64_t at = block * int64_t(BlockCache::kBlock);
  int64_t count = disk.size - at;
  if (count > int64_t(BlockCache::kBlock)) count = int64_t(BlockCache::kBlock);
  c.block[slot] = -1;
  if (count <= 0 || !PreadAll(disk.fd, disk.base + at, c.data[slot], size_t(count))) return nullptr;
  c.block[slot] = block;
  return c.data[slot];
}

}  // namespace

bool DiskRead(const Disk& disk, int64_t at, void* buffer, size_t count) {
  if (at < 0 || at > disk.size || int64_t(count) > disk.size - at) {
    errno = EIO;
    return false;
  }
  if (disk.cache == nullptr || count > BlockCache::kBlock) {
    return PreadAll(disk.fd, disk.base + at, buffer, count);
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int64_t block = at / int64_t(BlockCache::kBlock);
    size_t within = size_t(at % int64_t(BlockCache::kBlock));
    size_t n = BlockCache::kBlock - within;
    if (n > count) n = count;
    const uint8_t* data = CachedBlock(disk, block);
    if (data == nullptr) return false;
    memcpy(out, data + within, n);
    out += n;
    at += int64_t(n);
    count -= n;
  }
  return true;
}

namespace {
void (*beforeWrite)() = nullptr;
}  // namespace

void SetBeforeDiskWrite(void (*routine)()) {
  beforeWrite = routine;
}

bool DiskWrite(const Disk& disk, int64_t at, const void* buffer, size_t count) {
  if (beforeWrite != nullptr) beforeWrite();
  if (!disk.writable) {
    errno = EROFS;
    return false;
  }
  if (at < 0 || at > disk.size || int64_t(count) > disk.size - at) {
    errno = EIO;
    return false;
  }
  // The cached blocks that the write covers take its bytes.
  if (disk.cache != nullptr) {
    BlockCache& c = *disk.cache;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    for (int64_t b = at / int64_t(BlockCache::kBlock);
         b * int64_t(BlockCache::kBlock) < at + int64_t(count); ++b) {
      size_t slot = size_t(b) % BlockCache::kSlots;
      if (c.block[slot] != b) continue;
      int64_t from = b * int64_t(BlockCache::kBlock) > at ? b * int64_t(BlockCache::kBlock) : at;
      int64_t to = (b + 1) * int64_t(BlockCache::kBlock) < at + int64_t(count)
                       ? (b + 1) * int64_t(BlockCache::kBlock)
                       : at + int64_t(count);
      memcpy(c.data[slot] + (from - b * int64_t(BlockCache::kBlock)), bytes + (from - at),
             size_t(to - from));
    }
  }
  const char* in = static_cast<const char*>(buffer);
  at += disk.base;
  while (count > 0) {
    ssize_t n = pwrite(disk.fd, in, count, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    in += n;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool DiskFlush(const Disk& disk) {
  if (beforeWrite != nullptr) beforeWrite();
  return fdatasync(disk.fd) == 0;
}

bool RecogniseImage(int fd, int64_t fileSize, ImageLayout* layout) {
  *layout = ImageLayout{};
  layout->kind = kNoImage;
  layout->diskSize = fileSize;
  if (fileSize < 512) return true;
  // A fixed VHD is the raw disk followed by a footer of 512 bytes (big-endian fields).
  uint8_t footer[512];
  if (!PreadAll(fd, fileSize - 512, footer, sizeof footer)) return false;
  if (memcmp(footer, "conectix", 8) == 0) {
    uint32_t sum = 0;
    for (int i = 0; i < 512; ++i) {
      if (i < 0x40 || i >= 0x44) sum += footer[i];
    }
    uint32_t type = Be32(footer + 0x3C);
    if (~sum == Be32(footer + 0x40)) {
      if (type == 3 || type == 4) {
        layout->kind = kNotLookedInto;
        layout->reason = type == 3 ? "a dynamic VHD, which is not read"
                                   : "a differencing VHD, which is not read";
        return true;
      }
      if (type == 2) layout->diskSize = fileSize - 512;
    }
  }
  uint8_t s[512];
  if (layout->diskSize < 512 || !PreadAll(fd, 0, s, sizeof s)) return layout->diskSize < 512;
  if (HasFatBpb(s)) {
    layout->kind = kImage;
    layout->floppy = true;
    layout->volumeCount = 1;
    layout->volumeStart[0] = 0;
    return true;
  }
  for (const Dos1Format& f : kDos1Formats) {
    uint8_t fat[3];
    if (layout->diskSize == f.bytes && PreadAll(fd, 512, fat, sizeof fat) && fat[0] == f.media &&
        fat[1] == 0xFF && fat[2] == 0xFF) {
      layout->kind = kImage;
      layout->floppy = true;
      layout->volumeCount = 1;
      layout->volumeStart[0] = 0;
      layout->dos1[0] = true;
      return true;
    }
  }
  if (HasPartitionTable(s)) {
    ReadPartitions(fd, layout, s);
    if (layout->volumeCount > 0) {
      layout->kind = kImage;
    } else if (layout->unreadPartition != nullptr) {
      // A hard disk whose FAT partitions hold nothing that can be read: no ordinary file.
      layout->kind = kNotLookedInto;
      layout->reason = layout->unreadPartition;
      layout->brokenBootSector = true;
    }
    return true;
  }
  // A FAT boot sector whose parameter block is out of range holds a volume that cannot be read:
  // it is no ordinary file.
  if (HasBootSectorMarks(s)) {
    static thread_local char reason[112];
    char fault[48];
    BpbFault(s, fault, sizeof fault);
    snprintf(reason, sizeof reason, "a FAT boot sector whose parameter block is out of range (%s)",
             fault);
    layout->kind = kNotLookedInto;
    layout->reason = reason;
    layout->brokenBootSector = true;
  }
  return true;
}

void MarkDamaged(Volume* v, const char* what) {
  if (v->damaged) return;
  v->damaged = true;
  snprintf(v->damage, sizeof v->damage, "%s", what);
}

uint32_t FatEntry(const Volume& v, uint32_t copy, uint32_t cluster) {
  const uint8_t* fat = v.fats + size_t(copy) * v.fatBytes;
  uint32_t value;
  switch (v.type) {
    case kFat12: {
      size_t at = size_t(cluster) + cluster / 2;
      if (at + 1 >= v.fatBytes) return 0;
      uint16_t word = Le16(fat + at);
      value = (cluster & 1) ? uint32_t(word >> 4) : uint32_t(word & 0x0FFF);
      if (value >= 0xFF8) return kEndOfChain;
      if (value == 0xFF7) return kEndOfChain - 8;
      return value;
    }
    case kFat16: {
      size_t at = size_t(cluster) * 2;
      if (at + 1 >= v.fatBytes) return 0;
      value = Le16(fat + at);
      if (value >= 0xFFF8) return kEndOfChain;
      if (value == 0xFFF7) return kEndOfChain - 8;
      return value;
    }
    case kFat32: {
      size_t at = size_t(cluster) * 4;
      if (at + 3 >= v.fatBytes) return 0;
      value = Le32(fat + at) & 0x0FFFFFFF;
      if (value >= 0x0FFFFFF8) return kEndOfChain;
      return value;
    }
  }
  return 0;
}

bool SetFatEntry(Volume* v, uint32_t copy, uint32_t cluster, uint32_t value) {
  uint8_t* fat = v->fats + size_t(copy) * v->fatBytes;
  size_t at = 0;
  size_t count = 0;
  switch (v->type) {
    case kFat12: {
      at = size_t(cluster) + cluster / 2;
      if (at + 1 >= v->fatBytes) return errno = EIO, false;
      uint32_t twelve = IsEnd(value) ? 0xFFF : value & 0xFFF;
      uint16_t word = Le16(fat + at);
      word = (cluster & 1) ? uint16_t((word & 0x000F) | (twelve << 4))
                           : uint16_t((word & 0xF000) | twelve);
      fat[at] = uint8_t(word);
      fat[at + 1] = uint8_t(word >> 8);
      count = 2;
      break;
    }
    case kFat16: {
      at = size_t(cluster) * 2;
      if (at + 1 >= v->fatBytes) return errno = EIO, false;
      uint32_t sixteen = IsEnd(value) ? 0xFFFF : value & 0xFFFF;
      fat[at] = uint8_t(sixteen);
      fat[at + 1] = uint8_t(sixteen >> 8);
      count = 2;
      break;
    }
    case kFat32: {
      at = size_t(cluster) * 4;
      if (at + 3 >= v->fatBytes) return errno = EIO, false;
      // The top four bits are reserved: kept as they are.
      uint32_t old = Le32(fat + at);
      uint32_t low = IsEnd(value) ? 0x0FFFFFFF : value & 0x0FFFFFFF;
      PutLe32(fat + at, (old & 0xF0000000) | low);
      count = 4;
      break;
    }
  }
  int64_t diskAt = v->fatStart + int64_t(copy) * v->fatStride + int64_t(at);
  return DiskWrite(*v->disk, diskAt, fat + at, count);
}

uint32_t EntryCluster(const Volume& v, const uint8_t* entry) {
  uint32_t low = Le16(entry + 0x1A);
  uint32_t high = v.type == kFat32 ? Le16(entry + 0x14) : 0;
  return (high << 16) | low;
}

uint32_t EntrySize(const uint8_t* entry) {
  return Le32(entry + 0x1C);
}

void EntryName(const uint8_t* entry, char* name) {
  size_t n = 0;
  int baseEnd = 8;
  while (baseEnd > 0 && entry[baseEnd - 1] == ' ') --baseEnd;
  for (int i = 0; i < baseEnd; ++i) {
    uint8_t c = entry[i];
    if (i == 0 && c == 0x05) c = 0xE5;
    name[n++] = static_cast<char>(c);
  }
  int extEnd = 11;
  while (extEnd > 8 && entry[extEnd - 1] == ' ') --extEnd;
  if (extEnd > 8) {
    name[n++] = '.';
    for (int i = 8; i < extEnd; ++i) name[n++] = static_cast<char>(entry[i]);
  }
  name[n] = '\0';
}

bool IsShortEntry(const uint8_t* entry) {
  return entry[0] != 0x00 && entry[0] != 0xE5 && entry[11] != kAttrLongName;
}

void DirStart(const Volume& v, uint32_t firstCluster, DirCursor* cursor) {
  *cursor = DirCursor{};
  cursor->firstCluster = firstCluster;
  cursor->cluster = firstCluster;
  if (firstCluster != 0 && !ValidCluster(v, firstCluster)) cursor->ended = true;
}

int DirNext(const Volume& v, DirCursor* c, uint8_t* entry, int64_t* at) {
  if (c->ended) return 0;
  int64_t offset;
  if (c->firstCluster == 0) {
    if (c->index >= v.rootEntries) {
      c->ended = true;
      return 0;
    }
    offset = v.rootStart + int64_t(c->index) * int64_t(kEntrySize);
  } else {
    uint32_t perCluster = v.clusterBytes / uint32_t(kEntrySize);
    if (c->index >= perCluster) {
      uint32_t next = FatEntry(v, v.activeFat, c->cluster);
      // A chain that ends, leaves the volume or runs longer than the volume has clusters.
      if (!ValidCluster(v, next) || ++c->steps > v.clusterCount) {
        c->ended = true;
        if (IsEnd(next)) return 0;
        errno = EIO;
        return -1;
      }
      c->cluster = next;
      c->index = 0;
    }
    offset = ClusterAt(v, c->cluster) + int64_t(c->index) * int64_t(kEntrySize);
  }
  if (!DiskRead(*v.disk, offset, entry, kEntrySize)) {
    c->ended = true;
    return -1;
  }
  ++c->index;
  if (entry[0] == 0x00) {
    c->ended = true;
    return 0;
  }
  *at = offset;
  return 1;
}

namespace {

// The structure check: every directory from the root down and every chain in it, each cluster
// given to the one file or directory that holds it.
struct Checker {
  Volume* v;
  uint32_t nextOwner = 1;

  // The path of an entry for the damage text: "\GAMES\PAC.COM".
  static std::string Join(const std::string& dir, const uint8_t* entry) {
    char name[13];
    EntryName(entry, name);
    return dir + "\\" + name;
  }

  void Damaged(const std::string& what) { MarkDamaged(v, what.c_str()); }

  // Every FAT copy that is kept must give cluster the same entry.
  bool CopiesAgree(uint32_t cluster) {
    if (!v->mirrored) return true;
    uint32_t first = FatEntry(*v, 0, cluster);
    for (uint32_t k = 1; k < v->fatCount; ++k) {
      if (FatEntry(*v, k, cluster) != first) return false;
    }
    return true;
  }

  // Takes cluster for owner; false (the volume marked) when it is not a cluster of the volume or
  // already belongs to someone.
  bool Take(uint32_t cluster, uint32_t owner, const std::string& path, bool directory) {
    const std::string chain = std::string("the chain of ") + (directory ? "the directory " : "");
    if (!ValidCluster(*v, cluster)) {
      Damaged(chain + path + " leaves the volume");
      return false;
    }
    if (v->owners[cluster] != 0) {
      if (v->owners[cluster] == owner) {
        Damaged(chain + path + " loops");
      } else if (directory) {
        Damaged("the directory " + path + " loops or shares clusters");
      } else {
        Damaged(path + " shares clusters with another file");
      }
      return false;
    }
    v->owners[cluster] = owner;
    return true;
  }

  // A file's chain: the clusters its size needs, the same in every copy, then whatever follows
  // them in the active copy (clusters a cut left behind; they must belong to nobody else).
  void CheckFile(const uint8_t* entry, const std::string& path) {
    uint32_t size = EntrySize(entry);
    uint32_t cluster = EntryCluster(*v, entry);
    uint32_t owner = nextOwner++;
    uint64_t needed = (uint64_t(size) + v->clusterBytes - 1) / v->clusterBytes;
    if (needed > 0 && cluster == 0) {
      Damaged(path + " has a size but no clusters");
      return;
    }
    if (cluster == 0) return;
    for (uint64_t i = 0; i < needed; ++i) {
      if (!Take(cluster, owner, path, false)) return;
      uint32_t next = FatEntry(*v, v->activeFat, cluster);
      if (i + 1 < needed) {
        if (!CopiesAgree(cluster)) {
          Damaged("the FAT copies disagree on the chain of " + path);
          return;
        }
        if (IsEnd(next)) {
          Damaged("the chain of " + path + " is shorter than its size");
          return;
        }
        if (!ValidCluster(*v, next)) {
          Damaged("the chain of " + path + " leaves the volume");
          return;
        }
      } else {
        // The last cluster the size needs: its entry may end the chain or lead on to clusters
        // past the size, in any copy.
        for (uint32_t k = 0; k < v->fatCount; ++k) {
          uint32_t e = FatEntry(*v, k, cluster);
          if (!IsEnd(e) && !ValidCluster(*v, e)) {
            Damaged("the chain of " + path + " leaves the volume");
            return;
          }
        }
      }
      cluster = next;
    }
    // The rest of the chain, past the size (all of it for a file of 0 bytes with clusters).
    for (uint32_t steps = 0; ValidCluster(*v, cluster) && steps <= v->clusterCount; ++steps) {
      if (v->owners[cluster] == owner) {
        Damaged("the chain of " + path + " loops");
        return;
      }
      if (v->owners[cluster] != 0) {
        Damaged(path + " shares clusters with another file");
        return;
      }
      v->owners[cluster] = owner;
      cluster = FatEntry(*v, v->activeFat, cluster);
    }
  }

  struct Pending {
    uint32_t cluster;
    std::string path;
  };

  // A directory's chain, from its first cluster to its end.
  bool TakeDirectory(uint32_t cluster, const std::string& path) {
    uint32_t owner = nextOwner++;
    for (uint32_t steps = 0;; ++steps) {
      if (!Take(cluster, owner, path, true)) return false;
      if (!CopiesAgree(cluster)) {
        Damaged("the FAT copies disagree on the chain of the directory " + path);
        return false;
      }
      uint32_t next = FatEntry(*v, v->activeFat, cluster);
      if (IsEnd(next)) return true;
      if (!ValidCluster(*v, next) || steps > v->clusterCount) {
        Damaged("the chain of the directory " + path + " leaves the volume");
        return false;
      }
      cluster = next;
    }
  }

  void Run() {
    std::vector<Pending> pending;
    if (v->type == kFat32) {
      if (!TakeDirectory(v->rootCluster, "\\")) return;
    }
    pending.push_back({v->type == kFat32 ? v->rootCluster : 0, ""});
    while (!pending.empty() && !v->damaged) {
      Pending dir = pending.back();
      pending.pop_back();
      DirCursor cursor;
      DirStart(*v, dir.cluster, &cursor);
      uint8_t entry[kEntrySize];
      int64_t at;
      int got;
      while ((got = DirNext(*v, &cursor, entry, &at)) == 1 && !v->damaged) {
        if (!IsShortEntry(entry) || (entry[11] & kAttrVolumeLabel) != 0) continue;
        if (entry[0] == '.') continue;  // "." and "..": the directory itself and its parent
        std::string path = Join(dir.path, entry);
        if ((entry[11] & kAttrDirectory) != 0) {
          uint32_t cluster = EntryCluster(*v, entry);
          if (cluster == 0 || !TakeDirectory(cluster, path)) {
            if (cluster == 0) Damaged("the directory " + path + " has no clusters");
            return;
          }
          pending.push_back({cluster, path});
        } else {
          CheckFile(entry, path);
        }
      }
      if (got < 0) {
        Damaged("the directory " + (dir.path.empty() ? std::string("\\") : dir.path) +
                " cannot be read");
      }
    }
  }
};

}  // namespace

bool OpenVolume(Disk* disk, int64_t start, bool dos1, Volume* volume) {
  Volume& v = *volume;
  v = Volume{};
  v.disk = disk;
  v.start = start;
  uint8_t s[512];
  if (!DiskRead(*disk, start, s, sizeof s)) return false;
  if (dos1) {
    for (const Dos1Format& f : kDos1Formats) {
      if (f.bytes != disk->size) continue;
      v.bytesPerSector = 512;
      v.sectorsPerCluster = f.sectorsPerCluster;
      v.reservedSectors = 1;
      v.fatCount = 2;
      v.rootEntries = f.rootEntries;
      v.totalSectors = uint32_t(f.bytes / 512);
      v.fatSectors = f.fatSectors;
      v.media = f.media;
    }
  } else {
    v.bytesPerSector = Le16(s + 0x0B);
    v.sectorsPerCluster = s[0x0D];
    v.reservedSectors = Le16(s + 0x0E);
    v.fatCount = s[0x10];
    v.rootEntries = Le16(s + 0x11);
    v.totalSectors = Le16(s + 0x13) != 0 ? Le16(s + 0x13) : Le32(s + 0x20);
    v.fatSectors = Le16(s + 0x16) != 0 ? Le16(s + 0x16) : Le32(s + 0x24);
    v.media = s[0x15];
  }
  if (v.bytesPerSector == 0) return errno = EINVAL, false;
  v.clusterBytes = v.bytesPerSector * v.sectorsPerCluster;
  uint64_t rootSectors =
      (uint64_t(v.rootEntries) * kEntrySize + v.bytesPerSector - 1) / v.bytesPerSector;
  uint64_t metaSectors =
      uint64_t(v.reservedSectors) + uint64_t(v.fatCount) * v.fatSectors + rootSectors;
  uint64_t dataSectors = v.totalSectors > metaSectors ? v.totalSectors - metaSectors : 0;
  uint64_t clusters = dataSectors / v.sectorsPerCluster;
  v.clusterCount = clusters > 0x0FFFFFF0 ? 0x0FFFFFF0 : uint32_t(clusters);
  v.type = v.clusterCount < 4085 ? kFat12 : v.clusterCount < 65525 ? kFat16 : kFat32;
  v.fatStart = start + int64_t(v.reservedSectors) * v.bytesPerSector;
  v.fatStride = int64_t(v.fatSectors) * v.bytesPerSector;
  v.rootStart = v.fatStart + int64_t(v.fatCount) * v.fatStride;
  v.dataStart = v.rootStart + int64_t(rootSectors) * v.bytesPerSector;
  v.mirrored = true;
  if (v.type == kFat32) {
    uint16_t flags = Le16(s + 0x28);
    if ((flags & 0x80) != 0) {
      v.mirrored = false;
      v.activeFat = flags & 0x0F;
    }
    v.rootCluster = Le32(s + 0x2C);
    v.fsInfoSector = Le16(s + 0x30);
  }

  // The checks of the parameter block: out of range, the volume is damaged.
  if (metaSectors >= v.totalSectors || v.clusterCount == 0) {
    MarkDamaged(&v, "the parameter block leaves no data area");
  }
  if (int64_t(v.totalSectors) * v.bytesPerSector > disk->size - start) {
    MarkDamaged(&v, "the volume runs past the end of the image");
  }
  uint64_t entryBits = v.type == kFat12 ? 12 : v.type == kFat16 ? 16 : 32;
  if ((uint64_t(v.clusterCount) + 2) * entryBits > uint64_t(v.fatSectors) * v.bytesPerSector * 8) {
    MarkDamaged(&v, "the FAT is too small for the clusters");
  }
  if (v.type != kFat32 && v.rootEntries == 0) {
    MarkDamaged(&v, "no root directory");
  }
  if (v.type == kFat32 && (v.rootEntries != 0 || !ValidCluster(v, v.rootCluster))) {
    MarkDamaged(&v, "the root directory is out of range");
  }
  if (v.activeFat >= v.fatCount) {
    MarkDamaged(&v, "the active FAT is out of range");
    v.activeFat = 0;
  }
  if (v.fsInfoSector >= v.reservedSectors) v.fsInfoSector = 0;
  // A volume that claims more clusters than the image holds is damaged already; only the
  // clusters on the disk are taken for its own (so that neither a read nor the memory for the
  // check goes beyond what is there).
  int64_t dataBytes = disk->size - v.dataStart;
  uint64_t onDisk = dataBytes > 0 ? uint64_t(dataBytes) / v.clusterBytes : 0;
  if (v.clusterCount > onDisk) v.clusterCount = uint32_t(onDisk);

  // The FAT copies, as much of each as the disk holds (a volume that runs past the end of the
  // image is damaged already).  A FAT larger than its entries need is read only as far as
  // they go.
  uint64_t needBytes = ((uint64_t(v.clusterCount) + 2) * entryBits + 7) / 8 + 4;
  uint64_t fatBytes = uint64_t(v.fatSectors) * v.bytesPerSector;
  if (fatBytes > needBytes) fatBytes = needBytes;
  if (fatBytes > (uint64_t(1) << 30)) return errno = ENOMEM, false;
  v.fatBytes = size_t(fatBytes);
  v.fats = static_cast<uint8_t*>(calloc(v.fatCount, v.fatBytes));
  v.owners = static_cast<uint32_t*>(calloc(size_t(v.clusterCount) + 2, sizeof(uint32_t)));
  if (v.fats == nullptr || v.owners == nullptr) {
    CloseVolume(&v);
    return errno = ENOMEM, false;
  }
  for (uint32_t k = 0; k < v.fatCount; ++k) {
    int64_t at = v.fatStart + int64_t(k) * v.fatStride;
    int64_t room = disk->size - at;
    size_t count = room <= 0 ? 0 : room < int64_t(v.fatBytes) ? size_t(room) : v.fatBytes;
    if (count > 0 && !DiskRead(*disk, at, v.fats + size_t(k) * v.fatBytes, count)) {
      MarkDamaged(&v, "a FAT cannot be read");
    }
  }
  if (!v.damaged) {
    Checker checker{&v};
    checker.Run();
  }
  return true;
}

void CloseVolume(Volume* v) {
  free(v->fats);
  free(v->owners);
  v->fats = nullptr;
  v->owners = nullptr;
}

bool ForgetFreeCount(Volume* v) {
  if (v->type != kFat32 || v->fsInfoSector == 0) return true;
  int64_t at = v->start + int64_t(v->fsInfoSector) * v->bytesPerSector;
  uint8_t s[512];
  if (!DiskRead(*v->disk, at, s, sizeof s)) return false;
  if (Le32(s) != 0x41615252 || Le32(s + 0x1E4) != 0x61417272) return true;
  if (Le32(s + 0x1E8) == 0xFFFFFFFF) return true;
  uint8_t unknown[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return DiskWrite(*v->disk, at + 0x1E8, unknown, sizeof unknown);
}

}  // namespace host::fat
