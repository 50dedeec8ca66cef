// Disk images as drives: mounting, the paths and handles on the drives, the find services over
// their directories, and the file services over their files.  A file is written in place
// through its cluster chain; a cut writes the directory entry's new size first and then frees
// the clusters past it in each FAT copy in turn, each step flushed before the next, so that a
// kill at any moment leaves at worst clusters that belong to no file.
#include "platform/host/dos/fat_drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/config.h"
#include "platform/host/dos/descriptors.h"
#include "platform/host/dos/fat_volume.h"
#include "platform/host/dos/wildcard.h"
#include "platform/host/host.h"

namespace host::image {

namespace {

using fat::kEntrySize;

// An image inside an archive is mounted while the one it lies on is: up to one for every other
// level of nesting.
constexpr int kMaxImages = 8;
constexpr int kMaxOpenFiles = 256;
constexpr int kMaxSearches = 320;
constexpr size_t kPrefixMax = platform::kPathMax + 8;

struct Image;

struct Drive {
  Image* image;
  char letter;
  char prefix[kPrefixMax];  // "IMAGE//A:"
  size_t prefixLength;
  uint64_t device;
  int errorDamaged;  // the error number of this volume's damage
  fat::Volume volume;
};

struct Image {
  bool used;
  char path[platform::kPathMax];
  int fd;
  fat::Disk disk;
  int driveCount;
  Drive drives[fat::kMaxVolumes];
};

struct OpenFile {
  bool used;
  int handle;  // a descriptor of its own, so that its number is no other handle's
  Drive* drive;
  int64_t entryAt;  // the directory entry's disk offset
  uint32_t owner;   // the chain's owner in the volume's check
  uint32_t size;
  uint32_t firstCluster;
  uint32_t* chain;  // the clusters the size needs, as the active FAT gives them
  uint32_t chainLength;
  int64_t position;
  dos::Access access;
  bool wrote;
  bool stampSet;
};

struct Search {
  bool open;
  const dos::FindRecord* owner;
  uint32_t generation;
  Drive* drive;
  fat::DirCursor cursor;
  uint8_t mask;
  char pattern[platform::kFileNameMax];
  uint64_t dirHash;  // of the pattern's directory part, for the entries it reports
};

std::mutex lock;
std::atomic<int> mountedCount{0};
std::atomic<int> openCount{0};
Image images[kMaxImages];
OpenFile files[kMaxOpenFiles];
Search searches[kMaxSearches];
uint32_t nextGeneration = 1;
// The damage texts of the volumes, by error number; they stay after an unmount, so that a
// result reported later still reads right.
char damageTexts[kErrorLast - kErrorVolumeDamagedBase + 1][fat::kDamageSize + 48];
int nextDamageError = kErrorVolumeDamagedBase;

constexpr uint8_t kTag[4] = {'K', 'i', 'm', 'g'};

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The drive path lies on, and where the path's part on it begins (after "X:").  An image inside
// an archive on a drive is mounted under a name below that drive's: the longest prefix wins.
Drive* DriveOf(const char* path, const char** inside) {
  if (path == nullptr || mountedCount.load(std::memory_order_acquire) == 0) return nullptr;
  Drive* found = nullptr;
  for (Image& image : images) {
    if (!image.used) continue;
    for (int i = 0; i < image.driveCount; ++i) {
      Drive& d = image.drives[i];
      if (strncmp(path, d.prefix, d.prefixLength) == 0 &&
          (path[d.prefixLength] == '\0' || path[d.prefixLength] == '/' ||
           path[d.prefixLength] == '\\') &&
          (found == nullptr || d.prefixLength > found->prefixLength)) {
        found = &d;
      }
    }
  }
  if (found != nullptr) *inside = path + found->prefixLength;
  return found;
}

int Failure(int error) {
  return FailWith(error);
}

// What a read that found the structure broken fails with: the volume's damage when it is known
// to be damaged, an I/O error otherwise.
int BrokenError(const Drive& d) {
  return d.volume.damaged ? d.errorDamaged : EIO;
}

// A change is refused on a read-only image and on a damaged volume.
int RefusalError(const Drive& d) {
  if (!d.image->disk.writable) return kErrorImageReadOnly;
  if (d.volume.damaged) return d.errorDamaged;
  return 0;
}

// What a path names on its drive.
struct Target {
  bool root;
  uint8_t entry[kEntrySize];
  int64_t entryAt;
  uint32_t cluster;  // a directory's first cluster (the root's: 0, or FAT32's root cluster)
};

uint32_t RootCluster(const fat::Volume& v) {
  return v.type == fat::kFat32 ? v.rootCluster : 0;
}

// The 11 bytes a directory entry stores for a name ("PAC.COM": "PAC     COM"), upper case;
// false for a name that no short entry can hold.
bool ShortKey(const char* name, size_t length, uint8_t* key) {
  memset(key, ' ', 11);
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) {
    memcpy(key, name, length);
    return true;
  }
  size_t point = length;
  for (size_t i = length; i > 0; --i) {
    if (name[i - 1] == '.') {
      point = i - 1;
      break;
    }
  }
  size_t extLength = point < length ? length - point - 1 : 0;
  if (point == 0 || point > 8 || extLength > 3) return false;
  for (size_t i = 0; i < point; ++i) key[i] = uint8_t(Upper(name[i]));
  for (size_t i = 0; i < extLength; ++i) key[8 + i] = uint8_t(Upper(name[point + 1 + i]));
  if (key[0] == 0xE5) key[0] = 0x05;  // as the entry stores a leading E5h
  return true;
}

// Looks for name in the directory at cluster: 1 with its entry, 0 when it is not there, -1
// when the directory cannot be read (error set).
int Lookup(const Drive& d, uint32_t cluster, const char* name, size_t length, Target* t,
           int* error) {
  uint8_t key[11];
  if (!ShortKey(name, length, key)) return 0;
  fat::DirCursor cursor;
  fat::DirStart(d.volume, cluster, &cursor);
  uint8_t entry[kEntrySize];
  int64_t at;
  int got;
  while ((got = fat::DirNext(d.volume, &cursor, entry, &at)) == 1) {
    if (!fat::IsShortEntry(entry) || (entry[11] & fat::kAttrVolumeLabel) != 0) continue;
    bool same = true;
    for (int i = 0; i < 11 && same; ++i) same = uint8_t(Upper(char(entry[i]))) == key[i];
    if (same) {
      memcpy(t->entry, entry, kEntrySize);
      t->entryAt = at;
      t->root = false;
      t->cluster = fat::EntryCluster(d.volume, entry);
      if (t->cluster == 0 && (entry[11] & fat::kAttrDirectory) != 0) {
        t->cluster = RootCluster(d.volume);  // ".." of a directory below the root
      }
      return 1;
    }
  }
  if (got < 0) {
    *error = BrokenError(d);
    return -1;
  }
  return 0;
}

// The entries the finds reported last, by the hash of the path the walk makes of each (the
// directory's part of the pattern, then the name), so that the open which follows a find
// does not look the file up again.
struct Found {
  uint64_t hash;
  const Drive* drive;
  int64_t entryAt;
};
constexpr size_t kFoundSlots = 256;
Found foundEntries[kFoundSlots];

uint64_t HashBytes(uint64_t hash, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    hash ^= uint8_t(bytes[i]);
    hash *= 0x100000001B3ull;
  }
  return hash;
}
constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

void NoteFound(const Drive* d, uint64_t dirHash, const char* name, int64_t at) {
  uint64_t hash = HashBytes(dirHash, name, strlen(name));
  foundEntries[hash % kFoundSlots] = Found{hash, d, at};
}

// The entry a find reported for the path (its part on the drive, of length bytes), read again
// and checked to hold the path's last name: true with it in t.
bool FoundEntry(const Drive& d, const char* inside, size_t length, Target* t) {
  size_t nameAt = length;
  while (nameAt > 0 && inside[nameAt - 1] != '/' && inside[nameAt - 1] != '\\') --nameAt;
  if (nameAt == length) return false;
  uint64_t hash = HashBytes(HashBytes(kHashStart, d.prefix, d.prefixLength), inside, length);
  const Found& f = foundEntries[hash % kFoundSlots];
  if (f.hash != hash || f.drive != &d) return false;
  uint8_t key[11];
  uint8_t entry[kEntrySize];
  if (!ShortKey(inside + nameAt, length - nameAt, key) ||
      !fat::DiskRead(*d.volume.disk, f.entryAt, entry, kEntrySize) || !fat::IsShortEntry(entry) ||
      (entry[11] & (fat::kAttrVolumeLabel | fat::kAttrDirectory)) != 0) {
    return false;
  }
  for (int i = 0; i < 11; ++i) {
    if (uint8_t(Upper(char(entry[i]))) != key[i]) return false;
  }
  memcpy(t->entry, entry, kEntrySize);
  t->entryAt = f.entryAt;
  t->root = false;
  t->cluster = fat::EntryCluster(d.volume, entry);
  return true;
}

// Resolves the part of a path on its drive ("", "/" or "/GAMES/PAC.COM"): 0 with what it
// names, -1 with the error.  A directory met again on the way down is a loop of a damaged
// volume.
int Resolve(const Drive& d, const char* inside, size_t length, Target* t, int* error) {
  if (FoundEntry(d, inside, length, t)) return 0;
  t->root = true;
  t->entryAt = -1;
  t->cluster = RootCluster(d.volume);
  memset(t->entry, 0, sizeof t->entry);
  t->entry[11] = fat::kAttrDirectory;
  uint32_t seen[64];
  int seenCount = 0;
  size_t at = 0;
  while (at < length) {
    while (at < length && (inside[at] == '/' || inside[at] == '\\')) ++at;
    if (at == length) break;
    size_t end = at;
    while (end < length && inside[end] != '/' && inside[end] != '\\') ++end;
    if (!t->root && (t->entry[11] & fat::kAttrDirectory) == 0) {
      *error = ENOTDIR;
      return -1;
    }
    if (seenCount < 64) seen[seenCount++] = t->cluster;
    int found = Lookup(d, t->cluster, inside + at, end - at, t, error);
    if (found < 0) return -1;
    if (found == 0) {
      *error = ENOENT;
      return -1;
    }
    if ((t->entry[11] & fat::kAttrDirectory) != 0 && (end - at > 2 || inside[at] != '.')) {
      for (int i = 0; i < seenCount; ++i) {
        if (seen[i] == t->cluster) {
          fat::MarkDamaged(const_cast<fat::Volume*>(&d.volume), "a directory loops");
          *error = BrokenError(d);
          return -1;
        }
      }
    }
    at = end;
  }
  return 0;
}

void SetDamageText(Drive* d) {
  if (!d->volume.damaged) return;
  snprintf(damageTexts[d->errorDamaged - kErrorVolumeDamagedBase], sizeof damageTexts[0],
           "the volume's structure is damaged (%s)", d->volume.damage);
}

OpenFile* FileOf(int handle) {
  if (handle < 0 || openCount.load(std::memory_order_acquire) == 0) return nullptr;
  for (OpenFile& f : files) {
    if (f.used && f.handle == handle) return &f;
  }
  return nullptr;
}

void FreeFile(OpenFile* f) {
  if (f->handle >= 0) close(f->handle);
  free(f->chain);
  *f = OpenFile{};
  openCount.fetch_sub(1, std::memory_order_release);
}

// Reads the entry of an open file afresh (another handle may have changed it).
bool ReadEntry(const OpenFile& f, uint8_t* entry) {
  return fat::DiskRead(*f.drive->volume.disk, f.entryAt, entry, kEntrySize);
}
bool WriteEntry(const OpenFile& f, const uint8_t* entry) {
  return fat::DiskWrite(*f.drive->volume.disk, f.entryAt, entry, kEntrySize);
}

void DosNow(uint16_t* time, uint16_t* date) {
  time_t now = ::time(nullptr);
  struct tm t;
  if (localtime_r(&now, &t) == nullptr) memset(&t, 0, sizeof t);
  int year = t.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  *time = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  *date = uint16_t((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

// The entry's attributes as DOS reports them (bits 0-5).
uint16_t AttributesOf(const uint8_t* entry) {
  return entry[11] & 0x3F;
}

Search* SearchOf(const dos::FindRecord* record) {
  if (record == nullptr || memcmp(record->state, kTag, sizeof kTag) != 0) return nullptr;
  int index = record->state[4] | (record->state[5] << 8);
  uint32_t generation = 0;
  for (int i = 0; i < 4; ++i) generation |= uint32_t(record->state[6 + i]) << (8 * i);
  if (index >= kMaxSearches) return nullptr;
  Search* s = &searches[index];
  if (!s->open || s->generation != generation || s->owner != record) return nullptr;
  return s;
}

void EndSearch(Search* s, dos::FindRecord* record) {
  *s = Search{};
  if (record != nullptr) memset(record->state, 0, sizeof record->state);
}

// The next entry of the search that passes its pattern and mask, into the record: 0, or -1
// with the error (kErrorNoMoreFiles at the end).
int NextMatching(Search* s, dos::FindRecord* record) {
  const fat::Volume& v = s->drive->volume;
  uint8_t entry[kEntrySize];
  int64_t at;
  for (;;) {
    int got = fat::DirNext(v, &s->cursor, entry, &at);
    if (got == 0) return Failure(dos::kErrorNoMoreFiles);
    if (got < 0) return Failure(BrokenError(*s->drive));
    if (!fat::IsShortEntry(entry)) continue;
    uint8_t attributes = entry[11];
    // A label only for a mask that asks for labels; hidden, system and directory entries only
    // when their bit is in the mask.
    if ((attributes & fat::kAttrVolumeLabel) != 0 && (s->mask & fat::kAttrVolumeLabel) == 0) {
      continue;
    }
    if ((attributes & 0x16 & ~s->mask) != 0) continue;
    char name[13];
    fat::EntryName(entry, name);
    if (WildcardMatch(s->pattern, name) == 0) continue;
    record->attributes = attributes & 0x3F;
    record->time = Le16(entry + 0x16);
    record->date = Le16(entry + 0x18);
    record->size = fat::EntrySize(entry);
    NoteFound(s->drive, s->dirHash, name, at);
    memset(record->name, 0, sizeof record->name);
    memcpy(record->name, name, strlen(name) + 1);
    return 0;
  }
}

// Frees the clusters from cluster on in FAT copy k that belong to owner or to nobody, as far as
// the chain goes in that copy.  False (errno set) when a write fails.
bool FreeTail(fat::Volume* v, uint32_t k, uint32_t cluster, uint32_t owner) {
  for (uint32_t steps = 0; fat::ValidCluster(*v, cluster) && steps <= v->clusterCount; ++steps) {
    if (v->owners[cluster] != owner && v->owners[cluster] != 0) return true;
    uint32_t next = fat::FatEntry(*v, k, cluster);
    if (next == 0) return true;
    if (!fat::SetFatEntry(v, k, cluster, 0)) return false;
    cluster = next;
  }
  return true;
}

// Sets an open file's size: only a cut is done (growing needs clusters, which are not
// allocated here).
int Cut(OpenFile* f, int64_t size) {
  if (f->access == dos::kRead) return Failure(EACCES);
  if (int refusal = RefusalError(*f->drive); refusal != 0) return Failure(refusal);
  if (size < 0) return Failure(EINVAL);
  if (size == int64_t(f->size)) return 0;
  fat::Volume& v = f->drive->volume;
  if (size > int64_t(f->size)) return Failure(ENOSPC);
  uint32_t keep = uint32_t((uint64_t(size) + v.clusterBytes - 1) / v.clusterBytes);
  uint32_t neededNow = uint32_t((uint64_t(f->size) + v.clusterBytes - 1) / v.clusterBytes);
  if (f->chainLength < neededNow) return Failure(BrokenError(*f->drive));
  const fat::Disk& disk = *v.disk;

  // 1. The free count (FAT32) as unknown, before any cluster is freed.
  if (!fat::ForgetFreeCount(&v)) return Failure(errno);

  // 2. The entry's new size (and no first cluster when nothing is kept), through to the disk:
  // from here on the file is its new length, whatever happens to the FATs.
  uint8_t entry[kEntrySize];
  if (!ReadEntry(*f, entry)) return Failure(errno);
  PutLe32(entry + 0x1C, uint32_t(size));
  if (keep == 0) {
    PutLe16(entry + 0x1A, 0);
    PutLe16(entry + 0x14, 0);
  }
  if (!WriteEntry(*f, entry) || !fat::DiskFlush(disk)) return Failure(errno);
  f->size = uint32_t(size);
  f->wrote = true;

  // 3. Each FAT copy in turn, flushed before the next: the kept chain ends at its last cluster,
  // and the clusters past it are free.  Clusters of the tail are freed only where this file's
  // chain holds them.
  uint32_t copies = v.mirrored ? v.fatCount : 1;
  for (uint32_t i = 0; i < copies; ++i) {
    uint32_t k = v.mirrored ? i : v.activeFat;
    if (keep > 0) {
      uint32_t last = f->chain[keep - 1];
      uint32_t tail = fat::FatEntry(v, k, last);
      if (!fat::IsEnd(tail) && !fat::SetFatEntry(&v, k, last, fat::kEndOfChain)) {
        return Failure(errno);
      }
      if (!fat::IsEnd(tail) && !FreeTail(&v, k, tail, f->owner)) return Failure(errno);
    } else if (!FreeTail(&v, k, f->firstCluster, f->owner)) {
      return Failure(errno);
    }
    if (!fat::DiskFlush(disk)) return Failure(errno);
  }
  if (keep < f->chainLength) f->chainLength = keep;
  if (keep == 0) f->firstCluster = 0;
  return 0;
}

// Each image extension with its point, packed as the end of a name is.
constexpr uint32_t kImageExtensions[] = {
    PackedName(".IMG", 4), PackedName(".IMA", 4), PackedName(".VFD", 4),
    PackedName(".DSK", 4), PackedName(".FLP", 4), PackedName(".VHD", 4),
};
constexpr PackedNameSet<16> kImageTails = PackedNameSet<16>::Of(kImageExtensions);

}  // namespace

bool HasImageName(const char* path) {
  size_t length = strlen(path);
  if (length < 5) return false;
  const char* tail = path + length - 4;
  if (tail[-1] == '/') return false;  // ".IMG" alone is a hidden name, not an image's
  return kImageTails.Has(PackedNameAt(tail, 4));
}

bool IsImageExtensionKey(size_t length, uint32_t key) {
  return length == 3 && kImageTails.Has((key << 8) | '.');
}

namespace {

// Mounts the image open as fd (which it takes over) under the name path; with the lock held.
MountAnswer MountOpen(const char* path, int fd, bool writable, MountInfo* info) {
  size_t pathLength = strlen(path);
  fd = AboveStandardHandles(fd);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    info->error = errno;
    if (fd >= 0) close(fd);
    return kMountFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return kMountNotImage;
  }
  fat::ImageLayout layout;
  if (!fat::RecogniseImage(fd, int64_t(st.st_size), &layout)) {
    info->error = errno;
    close(fd);
    return kMountFailed;
  }
  if (layout.kind == fat::kNotLookedInto && layout.brokenBootSector && !HasImageName(path)) {
    close(fd);
    return kMountNotImage;
  }
  if (layout.kind != fat::kImage) {
    close(fd);
    info->reason = layout.reason;
    return layout.kind == fat::kNotLookedInto ? kMountNotLookedInto : kMountNotImage;
  }
  Image* image = nullptr;
  for (Image& i : images) {
    if (!i.used) {
      image = &i;
      break;
    }
  }
  if (image == nullptr) {
    close(fd);
    info->error = EMFILE;
    return kMountFailed;
  }
  *image = Image{};
  memcpy(image->path, path, pathLength + 1);
  image->fd = fd;
  image->disk = fat::Disk{fd, layout.diskBase, layout.diskSize, writable, nullptr};
  fat::StartCache(&image->disk);  // without memory for it, the disk is read without it
  char letter = layout.floppy ? 'A' : 'C';
  info->unreadPartition = layout.unreadPartition;
  for (int i = 0; i < layout.volumeCount; ++i) {
    Drive& d = image->drives[image->driveCount];
    d = Drive{};
    if (!fat::OpenVolume(&image->disk, layout.volumeStart[i], layout.dos1[i], &d.volume)) {
      // No memory for it, or its boot sector unreadable: no drive, and the scan says so.
      if (info->unreadPartition == nullptr) {
        info->unreadPartition = "a volume of it could not be read (no memory, or a read failed)";
      }
      continue;
    }
    d.image = image;
    d.letter = letter++;
    snprintf(d.prefix, sizeof d.prefix, "%s//%c:", path, d.letter);
    d.prefixLength = strlen(d.prefix);
    d.device = (uint64_t(1) << 63) | (uint64_t(st.st_ino) << 8) | uint64_t(d.letter);
    d.errorDamaged = nextDamageError;
    nextDamageError = nextDamageError == kErrorLast ? kErrorVolumeDamagedBase : nextDamageError + 1;
    SetDamageText(&d);
    info->letters[info->count++] = d.letter;
    ++image->driveCount;
  }
  image->used = true;
  mountedCount.fetch_add(1, std::memory_order_release);
  return kMountDone;
}

}  // namespace

MountAnswer Mount(const char* path, bool writable, MountInfo* info, bool followLink) {
  std::lock_guard<std::mutex> guard(lock);
  *info = MountInfo{};
  size_t pathLength = strlen(path);
  if (pathLength + 5 >= kPrefixMax || pathLength >= platform::kPathMax) {
    return kMountNotImage;
  }
  int fd = -1;
  const int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
  if (writable) fd = open(path, O_RDWR | flags);
  if (fd < 0) {
    writable = false;
    fd = open(path, O_RDONLY | flags);
  }
  if (fd < 0) {
    info->error = errno;
    return kMountFailed;
  }
  return MountOpen(path, fd, writable, info);
}

MountAnswer MountDescriptor(const char* name, int fd, MountInfo* info) {
  std::lock_guard<std::mutex> guard(lock);
  *info = MountInfo{};
  size_t nameLength = strlen(name);
  if (nameLength + 5 >= kPrefixMax || nameLength >= platform::kPathMax) {
    info->error = ENAMETOOLONG;
    return kMountFailed;
  }
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    info->error = errno;
    return kMountFailed;
  }
  return MountOpen(name, own, false, info);
}

void Unmount(const char* path) {
  std::lock_guard<std::mutex> guard(lock);
  for (Image& image : images) {
    if (!image.used || strcmp(image.path, path) != 0) continue;
    for (OpenFile& f : files) {
      if (f.used && f.drive->image == &image) FreeFile(&f);
    }
    for (Search& s : searches) {
      if (s.open && s.drive->image == &image) EndSearch(&s, nullptr);
    }
    for (Found& f : foundEntries) {
      if (f.drive != nullptr && f.drive->image == &image) f = Found{};
    }
    for (int i = 0; i < image.driveCount; ++i) fat::CloseVolume(&image.drives[i].volume);
    fat::EndCache(&image.disk);
    close(image.fd);
    image = Image{};
    mountedCount.fetch_sub(1, std::memory_order_release);
    return;
  }
}

namespace {

[[gnu::noinline]] bool RoutesMounted(const char* path) {
  std::lock_guard<std::mutex> guard(lock);
  const char* inside;
  return DriveOf(path, &inside) != nullptr;
}

[[gnu::noinline]] bool IsOpenImageHandle(int handle) {
  std::lock_guard<std::mutex> guard(lock);
  return FileOf(handle) != nullptr;
}

}  // namespace

// Asked at every open and close: with no image mounted, or no file of one open, the answer
// costs a look at one word.
bool Routes(const char* path) {
  return mountedCount.load(std::memory_order_acquire) != 0 && RoutesMounted(path);
}

bool IsImageHandle(int handle) {
  return openCount.load(std::memory_order_acquire) != 0 && IsOpenImageHandle(handle);
}

namespace {

[[gnu::noinline]] bool IsOpenImageSearch(const dos::FindRecord* record) {
  std::lock_guard<std::mutex> guard(lock);
  return SearchOf(record) != nullptr;
}

}  // namespace

// Asked at every find: a record without the images' tag costs a look at it.
bool IsImageSearch(const dos::FindRecord* record) {
  return record != nullptr && memcmp(record->state, kTag, sizeof kTag) == 0 &&
         IsOpenImageSearch(record);
}

namespace {

// Finds what path names on its drive: 0 with *drive and *target, or an error number (ENOENT
// for a path on no drive).  With the lock held.
int ResolvePath(const char* path, Drive** drive, Target* target) {
  const char* inside;
  *drive = DriveOf(path, &inside);
  if (*drive == nullptr) return ENOENT;
  int error = 0;
  if (Resolve(**drive, inside, strlen(inside), target, &error) != 0)
    return error != 0 ? error : EIO;
  return 0;
}

}  // namespace

int Open(const char* path, dos::Access access, int64_t* length) {
  std::lock_guard<std::mutex> guard(lock);
  *length = -1;
  Target t;
  Drive* d = nullptr;
  if (int error = ResolvePath(path, &d, &t); error != 0) return Failure(error);
  if (t.root || (t.entry[11] & fat::kAttrDirectory) != 0) return Failure(EISDIR);
  if ((t.entry[11] & fat::kAttrVolumeLabel) != 0) return Failure(ENOENT);
  if (access != dos::kRead) {
    if (int refusal = RefusalError(*d); refusal != 0) return Failure(refusal);
    if ((t.entry[11] & dos::kAttrReadOnly) != 0) return Failure(EACCES);
  }
  OpenFile* f = nullptr;
  for (OpenFile& slot : files) {
    if (!slot.used) {
      f = &slot;
      break;
    }
  }
  if (f == nullptr) return Failure(EMFILE);
  int handle = fcntl(d->image->fd, F_DUPFD_CLOEXEC, dos::kStderr + 1);
  if (handle < 0) return Failure(errno);
  const fat::Volume& v = d->volume;
  uint32_t size = fat::EntrySize(t.entry);
  uint32_t first = fat::EntryCluster(v, t.entry);
  uint64_t needed = (uint64_t(size) + v.clusterBytes - 1) / v.clusterBytes;
  uint32_t* chain = nullptr;
  uint32_t chainLength = 0;
  if (needed > 0) {
    chain = static_cast<uint32_t*>(malloc(size_t(needed) * sizeof(uint32_t)));
    if (chain == nullptr) {
      close(handle);
      return Failure(ENOMEM);
    }
    // As far as the chain is sound: reads past where it breaks fail.
    uint32_t cluster = first;
    while (chainLength < needed && fat::ValidCluster(v, cluster)) {
      chain[chainLength++] = cluster;
      cluster = fat::FatEntry(v, v.activeFat, cluster);
    }
  }
  *f = OpenFile{};
  f->used = true;
  f->handle = handle;
  f->drive = d;
  f->entryAt = t.entryAt;
  f->owner = fat::ValidCluster(v, first) ? v.owners[first] : 0;
  f->size = size;
  f->firstCluster = first;
  f->chain = chain;
  f->chainLength = chainLength;
  f->access = access;
  openCount.fetch_add(1, std::memory_order_release);
  *length = size;
  return handle;
}

int Close(int handle) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  int result = 0;
  // As DOS does: a file written through the handle takes the time of the close, unless a date
  // and time were set through it.
  if (f->wrote && !f->stampSet) {
    uint8_t entry[kEntrySize];
    uint16_t time, date;
    DosNow(&time, &date);
    if (ReadEntry(*f, entry)) {
      PutLe16(entry + 0x16, time);
      PutLe16(entry + 0x18, date);
      if (!WriteEntry(*f, entry)) result = Failure(errno);
    } else {
      result = Failure(errno);
    }
  }
  FreeFile(f);
  return result;
}

int32_t Read(int handle, void* buffer, uint16_t count) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  if (f->access == dos::kWrite) return Failure(EACCES);
  const fat::Volume& v = f->drive->volume;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count && f->position < int64_t(f->size)) {
    uint64_t index = uint64_t(f->position) / v.clusterBytes;
    uint32_t within = uint32_t(uint64_t(f->position) % v.clusterBytes);
    if (index >= f->chainLength) return Failure(BrokenError(*f->drive));
    uint32_t n = v.clusterBytes - within;
    if (n > uint32_t(count - done)) n = uint32_t(count - done);
    if (int64_t(n) > int64_t(f->size) - f->position) n = uint32_t(int64_t(f->size) - f->position);
    if (!fat::DiskRead(*v.disk, fat::ClusterAt(v, f->chain[index]) + within, out + done, n)) {
      return Failure(errno);
    }
    done += int32_t(n);
    f->position += n;
  }
  return done;
}

int32_t Write(int handle, const void* buffer, uint16_t count) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  if (f->access == dos::kRead) return Failure(EACCES);
  if (int refusal = RefusalError(*f->drive); refusal != 0) return Failure(refusal);
  // DOS's cut: a write of no bytes sets the size to the position.
  if (count == 0) return Cut(f, f->position) == 0 ? 0 : -1;
  fat::Volume& v = f->drive->volume;
  // In place only: a file grows at most into the room its last cluster has left.
  int64_t room = int64_t(f->chainLength) * v.clusterBytes;
  if (f->position + count > room) return Failure(ENOSPC);
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    uint64_t index = uint64_t(f->position) / v.clusterBytes;
    uint32_t within = uint32_t(uint64_t(f->position) % v.clusterBytes);
    uint32_t n = v.clusterBytes - within;
    if (n > uint32_t(count - done)) n = uint32_t(count - done);
    if (!fat::DiskWrite(*v.disk, fat::ClusterAt(v, f->chain[index]) + within, in + done, n)) {
      return Failure(errno);
    }
    f->wrote = true;
    done += int32_t(n);
    f->position += n;
  }
  if (f->position > int64_t(f->size)) {
    uint8_t entry[kEntrySize];
    if (!ReadEntry(*f, entry)) return Failure(errno);
    f->size = uint32_t(f->position);
    PutLe32(entry + 0x1C, f->size);
    if (!WriteEntry(*f, entry)) return Failure(errno);
  }
  return done;
}

int64_t Seek(int handle, int64_t offset, dos::Origin origin) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  int64_t base = origin == dos::kFromCurrent ? f->position
                 : origin == dos::kFromEnd   ? int64_t(f->size)
                                             : 0;
  if (base + offset < 0) return Failure(EINVAL);
  if (base + offset > 0xFFFFFFFF) return Failure(EOVERFLOW);
  f->position = base + offset;
  return f->position;
}

int64_t FileLength(int handle) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  return f->size;
}

int ChangeSize(int handle, int64_t size) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  return Cut(f, size);
}

int Commit(int handle) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  if (!f->drive->image->disk.writable) return 0;
  return fat::DiskFlush(*f->drive->volume.disk) ? 0 : Failure(errno);
}

int GetAttributes(const char* path, uint16_t* attributes) {
  std::lock_guard<std::mutex> guard(lock);
  Target t;
  Drive* d = nullptr;
  if (int error = ResolvePath(path, &d, &t); error != 0) return Failure(error);
  *attributes = AttributesOf(t.entry);
  return 0;
}

namespace {

// Sets the attribute bits read-only, hidden, system and archive of an entry.
int PutAttributes(const Drive& d, int64_t entryAt, uint16_t attributes) {
  if (int refusal = RefusalError(d); refusal != 0) return Failure(refusal);
  uint8_t entry[kEntrySize];
  if (!fat::DiskRead(*d.volume.disk, entryAt, entry, kEntrySize)) return Failure(errno);
  uint8_t wanted = uint8_t((entry[11] & 0xD8) | (attributes & 0x27));
  if (wanted == entry[11]) return 0;
  entry[11] = wanted;
  if (!fat::DiskWrite(*d.volume.disk, entryAt, entry, kEntrySize)) return Failure(errno);
  return 0;
}

}  // namespace

int SetAttributes(const char* path, uint16_t attributes) {
  std::lock_guard<std::mutex> guard(lock);
  Target t;
  Drive* d = nullptr;
  if (int error = ResolvePath(path, &d, &t); error != 0) return Failure(error);
  if (t.root) return Failure(EACCES);
  return PutAttributes(*d, t.entryAt, attributes);
}

int GetFileInfo(int handle, dos::FileInfo* info) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  uint8_t entry[kEntrySize];
  if (!ReadEntry(*f, entry)) return Failure(errno);
  info->device = f->drive->device;
  info->inode = uint64_t(f->entryAt);
  info->attributes = AttributesOf(entry);
  info->hostMode = 0;
  info->length = f->size;
  info->changed = 0;
  return 0;
}

int SetHandleAttributes(int handle, uint16_t attributes) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  return PutAttributes(*f->drive, f->entryAt, attributes);
}

int GetFileStamp(int handle, dos::FileStamp* stamp) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  uint8_t entry[kEntrySize];
  if (!ReadEntry(*f, entry)) return Failure(errno);
  stamp->time = Le16(entry + 0x16);
  stamp->date = Le16(entry + 0x18);
  stamp->hostSeconds = 0;
  stamp->hostNanos = 0;
  return 0;
}

int SetFileStamp(int handle, const dos::FileStamp* stamp) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  if (f == nullptr) return Failure(EBADF);
  if (int refusal = RefusalError(*f->drive); refusal != 0) return Failure(refusal);
  uint8_t entry[kEntrySize];
  if (!ReadEntry(*f, entry)) return Failure(errno);
  f->stampSet = true;
  if (Le16(entry + 0x16) == stamp->time && Le16(entry + 0x18) == stamp->date) return 0;
  PutLe16(entry + 0x16, stamp->time);
  PutLe16(entry + 0x18, stamp->date);
  if (!WriteEntry(*f, entry)) return Failure(errno);
  return 0;
}

int FindFirst(const char* pattern, uint8_t mask, dos::FindRecord* record) {
  std::lock_guard<std::mutex> guard(lock);
  if (Search* old = SearchOf(record)) EndSearch(old, record);
  memset(record->state, 0, sizeof record->state);
  const char* inside;
  Drive* d = DriveOf(pattern, &inside);
  if (d == nullptr) return Failure(ENOENT);
  size_t length = strlen(inside);
  size_t dirLength = length;
  while (dirLength > 0 && inside[dirLength - 1] != '/' && inside[dirLength - 1] != '\\') {
    --dirLength;
  }
  const char* name = inside + dirLength;
  if (name[0] == '\0') return Failure(ENOENT);
  if (strlen(name) >= platform::kFileNameMax) return Failure(ENAMETOOLONG);
  Target t;
  int error = 0;
  if (Resolve(*d, inside, dirLength, &t, &error) != 0) return Failure(error);
  if (!t.root && (t.entry[11] & fat::kAttrDirectory) == 0) return Failure(ENOTDIR);
  // A fixed root directory of no entries cannot be read: it is no empty drive.
  if (t.cluster == 0 && d->volume.type != fat::kFat32 && d->volume.rootEntries == 0) {
    return Failure(BrokenError(*d));
  }
  int index = 0;
  while (index < kMaxSearches && searches[index].open) ++index;
  if (index == kMaxSearches) return Failure(EMFILE);
  Search* s = &searches[index];
  *s = Search{};
  s->open = true;
  s->owner = record;
  s->generation = nextGeneration++;
  if (nextGeneration == 0) nextGeneration = 1;
  s->drive = d;
  s->mask = mask & uint8_t(~(dos::kFindNamesOnly | dos::kFindNarrowed));
  memcpy(s->pattern, name, strlen(name) + 1);
  s->dirHash = HashBytes(kHashStart, pattern, size_t(name - pattern));
  fat::DirStart(d->volume, t.cluster, &s->cursor);
  if (t.cluster != 0 && !fat::ValidCluster(d->volume, t.cluster)) {
    EndSearch(s, record);
    return Failure(BrokenError(*d));
  }
  memcpy(record->state, kTag, sizeof kTag);
  record->state[4] = uint8_t(index);
  record->state[5] = uint8_t(index >> 8);
  for (int i = 0; i < 4; ++i) record->state[6 + i] = uint8_t(s->generation >> (8 * i));
  if (NextMatching(s, record) == 0) return 0;
  int failed = LastErrorNumber();
  EndSearch(s, record);
  return Failure(failed);
}

int FindNext(dos::FindRecord* record) {
  std::lock_guard<std::mutex> guard(lock);
  Search* s = SearchOf(record);
  if (s == nullptr) return Failure(ENOENT);
  if (NextMatching(s, record) == 0) return 0;
  int failed = LastErrorNumber();
  EndSearch(s, record);
  return Failure(failed);
}

void FindClose(dos::FindRecord* record) {
  std::lock_guard<std::mutex> guard(lock);
  if (Search* s = SearchOf(record)) EndSearch(s, record);
}

const char* ErrorText(int error) {
  if (error == kErrorImageReadOnly) return "the image is read-only";
  if (error >= kErrorVolumeDamagedBase && error <= kErrorLast) {
    const char* text = damageTexts[error - kErrorVolumeDamagedBase];
    return text[0] != '\0' ? text : "the volume's structure is damaged";
  }
  return nullptr;
}

long DisplayPath(const char* path, char* out, size_t size) {
  if (size == 0 || mountedCount.load(std::memory_order_acquire) == 0) return -1;
  std::lock_guard<std::mutex> guard(lock);
  const char* inside;
  Drive* d = DriveOf(path, &inside);
  if (d == nullptr) return -1;
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < size) out[n++] = c;
  };
  put(d->letter);
  put(':');
  if (*inside == '\0') put('\\');
  for (const char* p = inside; *p != '\0'; ++p) {
    uint8_t c = uint8_t(*p);
    put(c == '/' ? '\\' : (c < 0x20 || c == 0x7F) ? '?' : char(c));
  }
  out[n] = '\0';
  return long(n);
}

bool VolumeDamage(const char* path, const char** what) {
  std::lock_guard<std::mutex> guard(lock);
  const char* inside;
  Drive* d = DriveOf(path, &inside);
  if (d == nullptr || !d->volume.damaged) return false;
  *what = d->volume.damage;
  return true;
}

int DescribeFile(const char* path, int handle, SavedEntry* saved) {
  std::lock_guard<std::mutex> guard(lock);
  OpenFile* f = FileOf(handle);
  const char* inside;
  Drive* d = DriveOf(path, &inside);
  if (f == nullptr || d == nullptr || f->drive != d) return Failure(EBADF);
  const fat::Volume& v = d->volume;
  if (!ReadEntry(*f, saved->entry)) return Failure(errno);
  saved->container = d->image->path;
  saved->inside = std::string(1, d->letter) + ":" + inside;
  saved->chain.assign(f->chain, f->chain + f->chainLength);
  if (uint64_t(f->chainLength) * v.clusterBytes < f->size) return Failure(BrokenError(*d));
  // The long-name entries that stand right before the file's entry in its directory.
  saved->longNames.clear();
  size_t length = strlen(inside);
  size_t dirLength = length;
  while (dirLength > 0 && inside[dirLength - 1] != '/' && inside[dirLength - 1] != '\\') {
    --dirLength;
  }
  Target t;
  int error = 0;
  if (Resolve(*d, inside, dirLength, &t, &error) != 0) return Failure(error);
  fat::DirCursor cursor;
  fat::DirStart(v, t.cluster, &cursor);
  uint8_t entry[kEntrySize];
  int64_t at;
  std::string run;
  int got;
  while ((got = fat::DirNext(v, &cursor, entry, &at)) == 1) {
    if (at == f->entryAt) {
      saved->longNames = run;
      return 0;
    }
    if (entry[11] == fat::kAttrLongName && entry[0] != 0xE5) {
      run.append(reinterpret_cast<const char*>(entry), kEntrySize);
    } else {
      run.clear();
    }
  }
  return Failure(got < 0 ? BrokenError(*d) : ENOENT);
}

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes bytes [from, to) of the file's content through chain.  False (errno set) on failure.
bool WriteSpan(const fat::Volume& v, const std::vector<uint32_t>& chain, const std::string& bytes,
               uint64_t from, uint64_t to) {
  while (from < to) {
    uint64_t index = from / v.clusterBytes;
    uint32_t within = uint32_t(from % v.clusterBytes);
    uint64_t n = v.clusterBytes - within;
    if (n > to - from) n = to - from;
    if (!fat::DiskWrite(*v.disk, fat::ClusterAt(v, chain[size_t(index)]) + within,
                        bytes.data() + from, size_t(n))) {
      return false;
    }
    from += n;
  }
  return true;
}

}  // namespace

int PutBack(const char* path, const std::string& bytes, const uint8_t* original,
            const std::vector<uint32_t>& chain, bool entryOnly, std::string* why) {
  std::lock_guard<std::mutex> guard(lock);
  auto refuse = [&](const char* text) {
    *why = text;
    return -1;
  };
  auto failed = [&](const char* text) {
    *why = std::string(text) + ": " + strerror(errno);
    return -1;
  };
  const char* inside;
  Drive* d = DriveOf(path, &inside);
  if (d == nullptr) return refuse("not on a drive");
  if (int refusal = RefusalError(*d); refusal != 0) return refuse(ErrorText(refusal));
  Target t;
  int error = 0;
  if (Resolve(*d, inside, strlen(inside), &t, &error) != 0) {
    *why =
        std::string("cannot find it: ") + (ErrorText(error) ? ErrorText(error) : strerror(error));
    return -1;
  }
  if (t.root || (t.entry[11] & (fat::kAttrDirectory | fat::kAttrVolumeLabel)) != 0) {
    return refuse("not a file now");
  }
  fat::Volume& v = d->volume;
  const fat::Disk& disk = *v.disk;
  const uint32_t size = fat::EntrySize(t.entry);
  const uint32_t originalSize = Le32(original + 0x1C);
  const uint64_t needed = (uint64_t(originalSize) + v.clusterBytes - 1) / v.clusterBytes;
  if (bytes.size() != originalSize || chain.size() != needed) {
    return refuse("the saved entry does not fit the saved original");
  }
  if (size > originalSize) return refuse("the file is longer than the original");
  // The file's clusters must be the original's first ones.
  const uint32_t have = uint32_t((uint64_t(size) + v.clusterBytes - 1) / v.clusterBytes);
  uint32_t cluster = fat::EntryCluster(v, t.entry);
  const uint32_t owner = fat::ValidCluster(v, cluster) ? v.owners[cluster] : 0;
  for (uint32_t i = 0; i < have; ++i) {
    if (cluster != chain[i]) return refuse("its clusters are no longer the original's");
    cluster = fat::FatEntry(v, v.activeFat, cluster);
  }
  // The rest of the original's clusters must be free, or still the file's, in every copy.
  const uint32_t copies = v.mirrored ? v.fatCount : 1;
  for (size_t i = 0; i < chain.size(); ++i) {
    uint32_t c = chain[i];
    if (!fat::ValidCluster(v, c)) return refuse("the saved chain leaves the volume");
    for (size_t j = 0; j < i; ++j) {
      if (chain[j] == c) return refuse("the saved chain loops");
    }
    if (i < have) continue;
    if (v.owners[c] != 0 && v.owners[c] != owner) {
      return refuse("the clusters the original used are no longer free");
    }
    uint32_t want = i + 1 < chain.size() ? chain[i + 1] : fat::kEndOfChain;
    for (uint32_t n = 0; n < copies; ++n) {
      uint32_t k = v.mirrored ? n : v.activeFat;
      uint32_t entry = fat::FatEntry(v, k, c);
      if (entry != 0 && entry != want && !(fat::IsEnd(entry) && fat::IsEnd(want))) {
        return refuse("the clusters the original used are no longer free");
      }
    }
  }
  if (entryOnly && size != originalSize) return refuse("the file is not the original");

  if (!entryOnly) {
    // 1. The bytes past the present size, into clusters that no file holds yet.
    if (!WriteSpan(v, chain, bytes, size, originalSize) || !fat::DiskFlush(disk)) {
      return failed("cannot write the original's end");
    }
    // 2. The chain, in each FAT copy in turn, from its end back to the file's present last
    // cluster: a kill leaves clusters that no chain reaches, never a chain into a free one.
    if (!fat::ForgetFreeCount(&v)) return failed("cannot write the free count");
    const size_t from = have > 0 ? have - 1 : 0;
    for (uint32_t n = 0; n < copies; ++n) {
      uint32_t k = v.mirrored ? n : v.activeFat;
      for (size_t i = chain.size(); i-- > from;) {
        uint32_t want = i + 1 < chain.size() ? chain[i + 1] : fat::kEndOfChain;
        uint32_t entry = fat::FatEntry(v, k, chain[i]);
        if (entry == want || (fat::IsEnd(entry) && fat::IsEnd(want))) continue;
        if (!fat::SetFatEntry(&v, k, chain[i], want)) return failed("cannot write the FAT");
      }
      if (!fat::DiskFlush(disk)) return failed("cannot write the FAT");
    }
    uint32_t taken = owner;
    if (taken == 0) {
      // A file cut to nothing held no cluster: the clusters become one owner's again.
      for (uint32_t c : chain) taken = taken > v.owners[c] ? taken : v.owners[c];
      taken = taken != 0 ? taken : 0xFFFFFFFF;
    }
    for (uint32_t c : chain) v.owners[c] = taken;
  }
  // 3. The entry: the original's size, first cluster, date, time and attributes (its name
  // stays as it is).
  uint8_t entry[kEntrySize];
  memcpy(entry, original, kEntrySize);
  memcpy(entry, t.entry, 11);
  if (memcmp(entry, t.entry, kEntrySize) != 0 &&
      (!fat::DiskWrite(disk, t.entryAt, entry, kEntrySize) || !fat::DiskFlush(disk))) {
    return failed("cannot write the directory entry");
  }
  // 4. The first bytes, last.
  if (!entryOnly && (!WriteSpan(v, chain, bytes, 0, size) || !fat::DiskFlush(disk))) {
    return failed("cannot write the original's first bytes");
  }
  // The entry found before is read again by the next lookup.
  for (Found& f : foundEntries) {
    if (f.drive == d) f = Found{};
  }
  return 0;
}

}  // namespace host::image
