// The DOS find-first and find-next services on a POSIX host.
//
// A search is a directory stream held in a table kept here; the record's state area names its
// table entry by index and generation, so a stale or damaged record is recognised and refused
// instead of touching a stream it does not own.  Only regular files and directories are ever
// reported: FIFOs, sockets, devices and symbolic links are passed over, so a link is neither
// yielded nor entered.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/pc_host.h"
#include "platform/host/wildcard.h"

static_assert(dos::kErrorNoMoreFiles == ENOENT, "a search's end reads as ENOENT on a host");

namespace host {

namespace {

// Enough for the walker (one record per directory level and one for files) and some more.
constexpr int kMaxSearches = 320;

// The record's state area: a tag, the table index and the search's generation.
constexpr uint8_t kTag[4] = {'K', 'f', 'n', 'd'};
constexpr size_t kIndexAt = 4;       // 2 bytes
constexpr size_t kGenerationAt = 6;  // 4 bytes

struct Search {
  DIR* dir;                      // null when the entry is free
  const dos::FindRecord* owner;  // the record the search was started in
  uint32_t generation;
  uint8_t mask;
  uint16_t patternLength;
  char pattern[platform::kFileNameMax];  // the name part of the pattern
};

Search searches[kMaxSearches];
uint32_t nextGeneration = 1;

void PutState(dos::FindRecord* record, int index, uint32_t generation) {
  memset(record->state, 0, sizeof record->state);
  memcpy(record->state, kTag, sizeof kTag);
  record->state[kIndexAt] = static_cast<uint8_t>(index);
  record->state[kIndexAt + 1] = static_cast<uint8_t>(index >> 8);
  for (int i = 0; i < 4; ++i) {
    record->state[kGenerationAt + i] = static_cast<uint8_t>(generation >> (8 * i));
  }
}

// The open search the record names, or null for a record that holds none (never started,
// exhausted, closed, copied elsewhere, or garbage).
Search* SearchOf(const dos::FindRecord* record) {
  if (record == nullptr || memcmp(record->state, kTag, sizeof kTag) != 0) return nullptr;
  int index = record->state[kIndexAt] | (record->state[kIndexAt + 1] << 8);
  uint32_t generation = 0;
  for (int i = 0; i < 4; ++i) {
    generation |= static_cast<uint32_t>(record->state[kGenerationAt + i]) << (8 * i);
  }
  if (index >= kMaxSearches) return nullptr;
  Search* s = &searches[index];
  if (s->dir == nullptr || s->generation != generation || s->owner != record) return nullptr;
  return s;
}

void EndSearch(Search* s, dos::FindRecord* record) {
  closedir(s->dir);
  s->dir = nullptr;
  s->owner = nullptr;
  memset(record->state, 0, sizeof record->state);
}

// DOS's time and date words for a host time, in local time, years clamped to 1980-2107.
void DosStamp(time_t seconds, uint16_t* time, uint16_t* date) {
  struct tm t;
  if (localtime_r(&seconds, &t) == nullptr) memset(&t, 0, sizeof t);
  int year = t.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  *time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  *date = static_cast<uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

void FillFromStat(const struct stat& st, dos::FindRecord* record) {
  if ((st.st_mode & S_IWUSR) == 0) record->attributes |= dos::kAttrReadOnly;
  record->size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  DosStamp(st.st_mtim.tv_sec, &record->time, &record->date);
}

// Reads entries until one passes the search's pattern and mask and fills the record with it.
// 0 when one was found, -1 at the end of the directory (or on a read error).
int ReadMatching(Search* s, dos::FindRecord* record) {
  const bool listing = (s->mask & dos::kAttrDirectory) != 0;
  const bool full = !listing && (s->mask & dos::kFindNamesOnly) == 0;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(s->dir);
    if (e == nullptr) {
      if (errno == 0) return FailWith(dos::kErrorNoMoreFiles);
      if (CriticalError(errno, false, DiskArea::kDirectory, -1)) continue;
      return Fail();
    }
    const char* name = e->d_name;
    size_t length = strlen(name);
    if (length >= platform::kFileNameMax) continue;
    if (!WildcardMatch(s->pattern, s->patternLength, name, length)) continue;

    bool dots = name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
    bool hidden = name[0] == '.' && !dots;
    if (hidden && (s->mask & dos::kAttrHidden) == 0) continue;

    // The entry's type as the directory reports it; only an entry of unknown type is asked.
    struct stat st;
    bool haveStat = false;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      if (fstatat(dirfd(s->dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      haveStat = true;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    bool directory = type == DT_DIR;
    if (!directory && type != DT_REG) continue;
    if (directory && !listing) continue;

    uint8_t attributes = 0;
    if (directory) attributes |= dos::kAttrDirectory;
    if (!directory) attributes |= dos::kAttrArchive;
    if (hidden) attributes |= dos::kAttrHidden;
    record->attributes = attributes;
    record->time = 0;
    record->date = 0;
    record->size = 0;
    // A file search reports each file in full; a listing, and a search for names only, stays
    // free of per-entry calls.
    if (full && !haveStat && fstatat(dirfd(s->dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      haveStat = true;
    }
    if (full && haveStat) FillFromStat(st, record);
    memcpy(record->name, name, length + 1);
    return 0;
  }
}

}  // namespace

}  // namespace host

namespace dos {

int FindFirst(const char* pattern, uint8_t attributeMask, FindRecord* record) {
  using host::Search;
  using host::searches;
  if (record == nullptr) return host::FailWith(EINVAL);
  // A search still open in this record ends here, as a new search replaces it on DOS.
  if (Search* old = host::SearchOf(record)) host::EndSearch(old, record);
  memset(record->state, 0, sizeof record->state);
  if (pattern == nullptr) return host::FailWith(ENOENT);

  // The directory part runs up to and including the last '/'; empty is the current directory.
  size_t length = strlen(pattern);
  const char* slash = strrchr(pattern, '/');
  size_t dirLength = slash ? static_cast<size_t>(slash - pattern) + 1 : 0;
  size_t nameLength = length - dirLength;
  if (dirLength >= platform::kPathMax || nameLength >= platform::kFileNameMax) {
    return host::FailWith(ENAMETOOLONG);
  }
  if (nameLength == 0) return host::FailWith(ENOENT);  // a directory alone names no entry
  char dirPath[platform::kPathMax];
  if (dirLength == 0) {
    dirPath[0] = '.';
    dirPath[1] = '\0';
  } else {
    memcpy(dirPath, pattern, dirLength);
    dirPath[dirLength] = '\0';
  }

  int index = 0;
  while (index < host::kMaxSearches && searches[index].dir != nullptr) ++index;
  if (index == host::kMaxSearches) return host::FailWith(EMFILE);

  DIR* dir;
  while ((dir = opendir(dirPath)) == nullptr) {
    if (!host::CriticalError(errno, false, host::DiskArea::kDirectory, -1)) return host::Fail();
  }
  Search* s = &searches[index];
  s->dir = dir;
  s->owner = record;
  s->generation = host::nextGeneration++;
  if (host::nextGeneration == 0) host::nextGeneration = 1;
  s->mask = attributeMask;
  s->patternLength = static_cast<uint16_t>(nameLength);
  memcpy(s->pattern, pattern + dirLength, nameLength);
  s->pattern[nameLength] = '\0';
  host::PutState(record, index, s->generation);
  return FindNext(record);
}

int FindNext(FindRecord* record) {
  host::emu::Service();  // the timer goes on during a walk
  host::Search* s = host::SearchOf(record);
  if (s == nullptr) return host::FailWith(ENOENT);
  if (host::ReadMatching(s, record) == 0) return 0;
  int error = LastError();
  host::EndSearch(s, record);
  return host::FailWith(error);
}

void FindClose(FindRecord* record) {
  if (host::Search* s = host::SearchOf(record)) host::EndSearch(s, record);
}

}  // namespace dos
