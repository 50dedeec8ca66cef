// KSCAN.EXE's backups: 8.3 copies and KBACKUP.LST.
#include "scanner/list_backup.h"

#include <cstdio>
#include <cstring>

#include "platform/path.h"

namespace {

constexpr size_t kDirSize = 80;
char dir[kDirSize];  // the backup's directory, without a separator at its end
// InDir rewrites this for the list and for each name tried, so it holds the path built last. The
// 16 extra bytes take the separator, a 12-character 8.3 name and the terminator.
char copy[kDirSize + 16];
int list = -1;
uint8_t buffer[512];

// The 8.3 form of name, numbered n (0: none): letters upper-cased, what DOS does not take in a
// name as '_', the stem cut to leave room for the number.
void ShortName(const char* name, unsigned n, char* out, size_t size) {
  const char* point = strrchr(name, '.');
  // A point at the front starts no extension: .profile is all stem and becomes _PROFILE.
  if (point == name) point = nullptr;
  char number[8] = "";
  if (n > 0) snprintf(number, sizeof number, "%u", n);
  // Stem and number share eight characters: pacman12.com numbered 1 keeps PACMAN1 and becomes
  // PACMAN11.COM.
  size_t stemMax = 8 - strlen(number);
  size_t used = 0;
  auto add = [&](char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool fine = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("_-$~!#%&@^(){}'`", c);
    if (used + 1 < size) out[used++] = fine && c != '\0' ? c : '_';
  };
  size_t stem = point != nullptr ? static_cast<size_t>(point - name) : strlen(name);
  for (size_t i = 0; i < stem && i < stemMax; ++i) add(name[i]);
  if (stem == 0) add('_');
  for (const char* c = number; *c != '\0'; ++c) add(*c);
  if (point != nullptr && point[1] != '\0') {
    if (used + 1 < size) out[used++] = '.';
    for (size_t i = 1; i <= 3 && point[i] != '\0'; ++i) add(point[i]);
  }
  out[used] = '\0';
}

// Joins the backup's directory and a name into copy.
void InDir(const char* name) {
  snprintf(copy, sizeof copy, "%s%c%s", dir, platform::kPathSeparator, name);
}

// A short count comes without an error code of its own, so it is reported as a full disk.
int ErrorOfWrite(int32_t written) {
  return written < 0 ? dos::LastError() : dos::kErrorDiskFull;
}

int Open(const char* given) {
  size_t length = strlen(given);
  while (length > 1 && given[length - 1] == platform::kPathSeparator) --length;
  // 13 is the separator and the longest 8.3 name: a directory of 66 characters still passes, as 66
  // + 13 = 79 leaves room for the terminator.
  if (length + 13 >= kDirSize) return platform::kHostRules ? 36 : 0x03;  // too long / not found
  memcpy(dir, given, length);
  dir[length] = '\0';
  InDir(kBackupListName);
  list = dos::Open(copy, dos::kWrite);
  if (list < 0) list = dos::Create(copy);
  if (list < 0) return dos::LastError();
  // New lines must follow those of earlier backups, not overwrite them.
  if (dos::Seek(list, 0, dos::kFromEnd) < 0) {
    int error = dos::LastError();
    dos::Close(list);
    list = -1;
    return error;
  }
  return 0;
}

int Save(const char* path, int handle, const dos::FileInfo& info, const dos::FileStamp& stamp) {
  // A copy the backup keeps (the backup's directory inside the tree it saves) is never
  // repaired.  The paths are compared as given, letters in any case.
  const char* own = platform::FileNamePart(path);
  size_t dirLength = strlen(dir);
  // Equal lengths also keep the loop below inside the directory part of path. For /b/PAC.COM, own
  // - path - 1 is 2, the length of /b.
  if (own > path && static_cast<size_t>(own - path - 1) == dirLength) {
    bool same = true;
    for (size_t i = 0; i < dirLength && same; ++i) {
      char a = path[i] >= 'a' && path[i] <= 'z' ? static_cast<char>(path[i] - 32) : path[i];
      char b = dir[i] >= 'a' && dir[i] <= 'z' ? static_cast<char>(dir[i] - 32) : dir[i];
      same = a == b;
    }
    if (same) return kBackupOwnCopy;
  }
  // The first name free in the directory.
  char name[16];
  uint16_t attributes = 0;
  unsigned n = 0;
  for (;; ++n) {
    // The last number tried, 9999, still leaves four characters for the stem.
    if (n > 9999) return platform::kHostRules ? 17 : 0x50;  // every name taken
    ShortName(platform::FileNamePart(path), n, name, sizeof name);
    InDir(name);
    if (dos::GetAttributes(copy, &attributes) != 0) break;
  }
  int out = dos::Create(copy);
  if (out < 0) return dos::LastError();
  // The handle may stand anywhere, and the copy must begin at the first byte.
  int error = dos::Seek(handle, 0, dos::kFromStart) == 0 ? 0 : dos::LastError();
  uint32_t size = 0;
  while (error == 0) {
    int32_t got = dos::Read(handle, buffer, sizeof buffer);
    if (got < 0) error = dos::LastError();
    if (got <= 0) break;
    int32_t written = dos::Write(out, buffer, static_cast<uint16_t>(got));
    if (written != got) error = ErrorOfWrite(written);
    size += static_cast<uint32_t>(got);
  }
  // The stamp is set after the last write, since writing would renew the time, and before the
  // commit, so that the flush covers it.
  if (error == 0 && (dos::SetFileStamp(out, &stamp) != 0 || dos::Commit(out) != 0)) {
    error = dos::LastError();
  }
  if (dos::Close(out) != 0 && error == 0) error = dos::LastError();
  // The list gets its line only once the copy is complete and closed, so a failed copy is not
  // listed.
  if (error == 0) {
    char line[kDirSize + 320];
    int length = snprintf(line, sizeof line, "%s\t%s\t%lu\t%02X\t%04X\t%04X\r\n", name, path,
                          static_cast<unsigned long>(size), info.attributes & 0xFFu,
                          static_cast<unsigned>(stamp.date), static_cast<unsigned>(stamp.time));
    // snprintf returns the length the whole line needs, so a path too long for it fails here
    // rather than being listed cut short.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof line) {
      error = platform::kHostRules ? 36 : 0x03;
    } else {
      int32_t written = dos::Write(list, line, static_cast<uint16_t>(length));
      if (written != length) {
        error = ErrorOfWrite(written);
      } else if (dos::Commit(list) != 0) {
        error = dos::LastError();
      }
    }
  }
  // A failure in writing the list also takes the copy away again.
  if (error != 0) dos::Delete(copy);
  return error;
}

const char* LastCopy() {
  return copy;
}

// Save has already written the file's line, so this only reports success.
int Record(int, bool, uint16_t, uint32_t, const char*) {
  return 0;
}

void Close() {
  if (list >= 0) dos::Close(list);
  list = -1;
}

}  // namespace

const BackupServices kListBackups = {Open,    Save,    LastCopy, Record,  Close,  nullptr,
                                     nullptr, nullptr, nullptr,  nullptr, nullptr};
