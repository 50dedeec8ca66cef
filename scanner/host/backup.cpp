// The host's backups.  A backup directory holds files/, a tree that mirrors the absolute path of
// each original saved (a name already taken there gets ".1", ".2", ... so that an earlier
// original is never overwritten), and manifest.jsonl, one JSON object a line: an "original"
// record once the copy is on the disk, before the repair changes anything, and a "repair"
// record when it is over (see doc/kestrum-scan.schema.json).  Hashes are SHA-256 from nettle,
// loaded when the first hash is made, so that a scan without backups never maps it.
// A file inside a disk image is kept in images/, a tree that mirrors the image's absolute path
// with the drive and the path there below it (images/HOME/games.img/A:/GAMES/PAC.COM), and its
// records hold its directory entry and its chain, which the restore needs to put it back into
// the image.
#include "scanner/host/backup.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <nettle/sha2.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/host/dos/fat_drives.h"
#include "platform/host/host.h"
#include "scanner/json_text.h"
#include "scanner/list_backup.h"

namespace {

// nettle's SHA-256, loaded when first needed: null when the library cannot be loaded (a hash
// then fails with ELIBACC).
struct Sha256Calls {
  decltype(&::nettle_sha256_init) init;
  decltype(&::nettle_sha256_update) update;
  decltype(&::nettle_sha256_digest) digest;
};

const Sha256Calls* Sha256Library() {
  static Sha256Calls calls;
  static const Sha256Calls* loaded = [] {
    void* handle = dlopen("libnettle.so.8", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return static_cast<const Sha256Calls*>(nullptr);
    calls.init = reinterpret_cast<decltype(calls.init)>(dlsym(handle, "nettle_sha256_init"));
    calls.update = reinterpret_cast<decltype(calls.update)>(dlsym(handle, "nettle_sha256_update"));
    calls.digest = reinterpret_cast<decltype(calls.digest)>(dlsym(handle, "nettle_sha256_digest"));
    bool complete = calls.init != nullptr && calls.update != nullptr && calls.digest != nullptr;
    return complete ? static_cast<const Sha256Calls*>(&calls) : nullptr;
  }();
  return loaded;
}

constexpr char kManifest[] = "manifest.jsonl";
constexpr char kTree[] = "files";
constexpr char kImageTree[] = "images";

struct Original {
  std::string path;    // absolute
  std::string backup;  // relative to the backup directory
  uint64_t size = 0;
  std::string sha256;
  uint32_t mode = 0;
  struct stat st = {};
  // A file inside a disk image.
  bool inImage = false;
  std::string drivePath;  // the path on the mounted drive, as the scan named it
  host::image::SavedEntry saved;
};

struct Backup {
  std::string dir;  // absolute
  int manifest = -1;
  Original last;
  std::string lastCopy;  // dir + "/" + last.backup
};
Backup* backup = nullptr;

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The room this thread reads files through, to hash or copy them (kCopyRoom bytes): taken when
// first needed, since a thread's own storage would cost every worker thread its size; null when
// there is no memory for it.
constexpr size_t kCopyRoom = size_t{1} << 16;
char* CopyRoom() {
  static thread_local std::unique_ptr<char[]> owned;
  if (!owned) owned.reset(new (std::nothrow) char[kCopyRoom]);
  return owned.get();
}

// Reads the whole file open at fd from its start (pread: its position does not move), hashing
// it and, when copy is not -1, writing it there.  0 with its size and hash, or an error number.
int HashFile(int fd, uint64_t* size, std::string* sha256, int copy = -1) {
  constexpr size_t kSize = kCopyRoom;
  char* buffer = CopyRoom();
  if (buffer == nullptr) return ENOMEM;
  const Sha256Calls* sha = Sha256Library();
  if (sha == nullptr) return ELIBACC;
  struct sha256_ctx hash;
  sha->init(&hash);
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, kSize, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    sha->update(&hash, static_cast<size_t>(n), reinterpret_cast<const uint8_t*>(buffer));
    if (copy >= 0 && !WriteAll(copy, buffer, static_cast<size_t>(n))) return errno;
    at += n;
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha->digest(&hash, sizeof digest, digest);
  *size = static_cast<uint64_t>(at);
  *sha256 = Hex(digest, sizeof digest);
  return 0;
}

std::string Json(const std::string& text) {
  std::string out(text.size() * kJsonEscapeMax, '\0');
  out.resize(JsonEscape(text.data(), text.size(), out.data()));
  return "\"" + out + "\"";
}

std::string Mode(uint32_t mode) {
  char text[16];
  snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// The absolute path of a file: its directory resolved, its own name as it is (a link there is
// never followed).  Empty, with errno set, when the directory cannot be resolved.
std::string Absolute(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) return "";
  std::string result = real;
  if (result != "/") result += "/";
  return result + name;
}

int SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

// Makes every directory of path below base that is missing, each written through to the disk
// in the directory that holds it.  0, or an error number.
int MakeParents(const std::string& base, const std::string& relative) {
  for (size_t at = relative.find('/', 1); at != std::string::npos;
       at = relative.find('/', at + 1)) {
    std::string dir = base + relative.substr(0, at);
    if (mkdir(dir.c_str(), 0700) == 0) {
      if (int error = SyncDirectory(dir.substr(0, dir.rfind('/'))); error != 0) return error;
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  return 0;
}

// Creates the file that keeps a copy at relative below the backup's directory, its
// directories made first.  A name that is taken keeps what it holds: the copy takes the next
// free number (".1", ".2", ...).  The new file's descriptor, with *name its path below the
// backup's directory; or minus an error number.
int CreateCopy(const std::string& relative, std::string* name) {
  if (int error = MakeParents(backup->dir + "/", relative); error != 0) return -error;
  *name = relative;
  for (int n = 1; n < 100000; ++n) {
    int copy = open((backup->dir + "/" + *name).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copy >= 0) return copy;
    if (errno != EEXIST) return -errno;
    *name = relative + "." + std::to_string(n);
  }
  return -EEXIST;
}

// Appends a line to the manifest and writes it through to the disk.
int AppendLine(const std::string& line) {
  if (!WriteAll(backup->manifest, line.data(), line.size())) return errno;
  return fdatasync(backup->manifest) == 0 ? 0 : errno;
}

int Open(const char* dir) {
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return errno;
  char real[PATH_MAX];
  if (realpath(dir, real) == nullptr) return errno;
  struct stat st;
  if (stat(real, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  std::string manifest = std::string(real) + "/" + kManifest;
  int fd = open(manifest.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // An empty manifest line is not written; the file and the tree's top must exist, though.
  std::string tree = std::string(real) + "/" + kTree;
  if (mkdir(tree.c_str(), 0700) != 0 && errno != EEXIST) {
    int error = errno;
    close(fd);
    return error;
  }
  backup = new Backup;
  backup->dir = real;
  backup->manifest = fd;
  return 0;
}

// Reads the whole file open at handle through the DOS services (a file inside a disk image),
// hashing it and writing it to copy (when not -1) or into bytes (when given); its position is
// kept.  0 with its size and hash, or an error number.
int HashThroughDos(int handle, uint64_t* size, std::string* sha256, int copy = -1,
                   std::string* bytes = nullptr) {
  constexpr uint16_t kSize = 0x8000;  // a DOS read's most, within kCopyRoom
  char* buffer = CopyRoom();
  if (buffer == nullptr) return ENOMEM;
  const Sha256Calls* sha = Sha256Library();
  if (sha == nullptr) return ELIBACC;
  struct sha256_ctx hash;
  sha->init(&hash);
  platform::FileOffset kept = dos::Seek(handle, 0, dos::kFromCurrent);
  if (kept < 0 || dos::Seek(handle, 0, dos::kFromStart) != 0) return dos::LastError();
  uint64_t total = 0;
  int error = 0;
  for (;;) {
    int32_t n = dos::Read(handle, buffer, kSize);
    if (n < 0) error = dos::LastError();
    if (n <= 0) break;
    sha->update(&hash, static_cast<size_t>(n), reinterpret_cast<const uint8_t*>(buffer));
    if (copy >= 0 && !WriteAll(copy, buffer, static_cast<size_t>(n))) {
      error = errno;
      break;
    }
    if (bytes != nullptr) bytes->append(buffer, static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
  }
  if (dos::Seek(handle, kept, dos::kFromStart) < 0 && error == 0) error = dos::LastError();
  if (error != 0) return error;
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha->digest(&hash, sizeof digest, digest);
  *size = total;
  *sha256 = Hex(digest, sizeof digest);
  return 0;
}

// Empty (no hash matches it) when the library cannot be loaded.
std::string Sha256Of(const std::string& bytes) {
  const Sha256Calls* sha = Sha256Library();
  if (sha == nullptr) return std::string();
  struct sha256_ctx hash;
  sha->init(&hash);
  sha->update(&hash, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha->digest(&hash, sizeof digest, digest);
  return Hex(digest, sizeof digest);
}

// A directory entry's attributes, date and time as the manifest shows them.
std::string EntryFields(const uint8_t* entry) {
  unsigned time = static_cast<unsigned>(entry[0x16] | entry[0x17] << 8);
  unsigned date = static_cast<unsigned>(entry[0x18] | entry[0x19] << 8);
  char text[96];
  snprintf(text, sizeof text,
           ",\"attributes\":%u,\"date\":\"%04u-%02u-%02u\",\"time\":\"%02u:%02u:%02u\"",
           entry[11] & 0x3Fu, 1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11,
           (time >> 5) & 63, (time & 31) * 2);
  return text;
}

// A chain as runs of clusters: "2-9,15".
std::string ChainText(const std::vector<uint32_t>& chain) {
  std::string text;
  for (size_t i = 0; i < chain.size();) {
    size_t end = i;
    while (end + 1 < chain.size() && chain[end + 1] == chain[end] + 1) ++end;
    if (!text.empty()) text += ",";
    text += std::to_string(chain[i]);
    if (end > i) text += "-" + std::to_string(chain[end]);
    i = end + 1;
  }
  return text;
}

bool ParseChain(const std::string& text, std::vector<uint32_t>* chain) {
  chain->clear();
  const char* p = text.c_str();
  while (*p != '\0') {
    char* end;
    unsigned long first = strtoul(p, &end, 10);
    if (end == p) return false;
    unsigned long last = first;
    p = end;
    if (*p == '-') {
      last = strtoul(p + 1, &end, 10);
      if (end == p + 1 || last < first || last - first > 0x1000000) return false;
      p = end;
    }
    for (unsigned long c = first; c <= last; ++c) chain->push_back(static_cast<uint32_t>(c));
    if (*p == ',')
      ++p;
    else if (*p != '\0')
      return false;
  }
  return true;
}

bool ParseHex(const std::string& text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], '\0'};
    char* end;
    unsigned long value = strtoul(pair, &end, 16);
    if (end != pair + 2) return false;
    *bytes += static_cast<char>(value);
  }
  return true;
}

std::string ImageMembers(const Original& o) {
  const host::image::SavedEntry& e = o.saved;
  return ",\"container\":" + Json(o.saved.container) + ",\"inside\":" + Json(e.inside);
}

// The original of a file inside a disk image: its bytes read through the DOS services, its
// directory entry and chain from the image's volume.
int SaveInImage(const char* path, int handle, const dos::FileInfo& info,
                const dos::FileStamp& stamp) {
  Original& o = backup->last;
  o.inImage = true;
  o.drivePath = path;
  if (host::image::DescribeFile(path, handle, &o.saved) != 0) return dos::LastError();
  // The attributes, date and time as the repair found them (it may have lifted the read-only
  // attribute to open the file for writing).
  uint8_t* entry = o.saved.entry;
  entry[11] = static_cast<uint8_t>((entry[11] & 0xC0) | (info.attributes & 0x3F));
  entry[0x16] = static_cast<uint8_t>(stamp.time);
  entry[0x17] = static_cast<uint8_t>(stamp.time >> 8);
  entry[0x18] = static_cast<uint8_t>(stamp.date);
  entry[0x19] = static_cast<uint8_t>(stamp.date >> 8);
  std::string container = Absolute(o.saved.container);
  if (container.empty()) return errno;
  o.saved.container = container;
  o.path = container + "//" + o.saved.inside;
  std::string relative = std::string(kImageTree) + container + "/" + o.saved.inside;
  std::string name;
  int copy = CreateCopy(relative, &name);
  if (copy < 0) return -copy;
  std::string full = backup->dir + "/" + name;
  int error = HashThroughDos(handle, &o.size, &o.sha256, copy);
  if (error == 0 && fsync(copy) != 0) error = errno;
  if (close(copy) != 0 && error == 0) error = errno;
  if (error == 0) error = SyncDirectory(full.substr(0, full.rfind('/')));
  if (error == 0) {
    o.backup = name;
    std::string longNames;
    if (!o.saved.longNames.empty()) {
      longNames = ",\"longNameEntries\":\"" +
                  Hex(reinterpret_cast<const uint8_t*>(o.saved.longNames.data()),
                      o.saved.longNames.size()) +
                  "\"";
    }
    error = AppendLine("{\"type\":\"original\",\"schema\":1,\"path\":" + Json(o.path) +
                       ImageMembers(o) + ",\"backup\":" + Json(name) +
                       ",\"size\":" + std::to_string(o.size) + ",\"sha256\":\"" + o.sha256 + "\"" +
                       EntryFields(o.saved.entry) + ",\"entry\":\"" +
                       Hex(o.saved.entry, sizeof o.saved.entry) + "\"" + longNames +
                       ",\"clusters\":\"" + ChainText(o.saved.chain) + "\"}\n");
  }
  if (error != 0) {
    unlink(full.c_str());
    return error;
  }
  backup->lastCopy = full;
  return 0;
}

int Save(const char* path, int handle, const dos::FileInfo& info, const dos::FileStamp& stamp) {
  Original& o = backup->last;
  o = Original{};
  if (host::image::IsImageHandle(handle)) return SaveInImage(path, handle, info, stamp);
  // A host file: its handle and its path lead to the same file.
  struct stat named;
  if (fstat(handle, &o.st) != 0 || lstat(path, &named) != 0 || named.st_dev != o.st.st_dev ||
      named.st_ino != o.st.st_ino) {
    return ENOTSUP;
  }
  o.path = Absolute(path);
  if (o.path.empty()) return errno;
  // A copy the backup keeps (a backup inside the tree it saves): never repaired, so that the
  // walk cannot destroy the originals it has saved.
  if (o.path.compare(0, backup->dir.size() + 1, backup->dir + "/") == 0) return kBackupOwnCopy;
  o.mode = static_cast<uint32_t>(o.st.st_mode & 07777);
  std::string relative = std::string(kTree) + o.path;
  std::string name;
  int copy = CreateCopy(relative, &name);
  if (copy < 0) return -copy;
  std::string full = backup->dir + "/" + name;
  int error = HashFile(handle, &o.size, &o.sha256, copy);
  if (error == 0) {
    struct timespec times[2] = {o.st.st_atim, o.st.st_mtim};
    if (futimens(copy, times) != 0 || fsync(copy) != 0) error = errno;
  }
  if (close(copy) != 0 && error == 0) error = errno;
  size_t slash = full.rfind('/');
  if (error == 0) error = SyncDirectory(full.substr(0, slash));
  if (error == 0) {
    o.backup = name;
    char times[160];
    snprintf(times, sizeof times,
             ",\"mtimeSeconds\":%lld,\"mtimeNanoseconds\":%ld,\"atimeSeconds\":%lld,"
             "\"atimeNanoseconds\":%ld}\n",
             static_cast<long long>(o.st.st_mtim.tv_sec), o.st.st_mtim.tv_nsec,
             static_cast<long long>(o.st.st_atim.tv_sec), o.st.st_atim.tv_nsec);
    error = AppendLine("{\"type\":\"original\",\"schema\":1,\"path\":" + Json(o.path) +
                       ",\"backup\":" + Json(name) + ",\"size\":" + std::to_string(o.size) +
                       ",\"sha256\":\"" + o.sha256 + "\",\"mode\":\"" + Mode(o.mode) +
                       "\",\"uid\":" + std::to_string(o.st.st_uid) +
                       ",\"gid\":" + std::to_string(o.st.st_gid) + times);
  }
  if (error != 0) {
    unlink(full.c_str());
    return error;
  }
  backup->lastCopy = full;
  return 0;
}

const char* LastCopy() {
  return backup->lastCopy.c_str();
}

int RecordRepair(int handle, bool disinfected, uint16_t layers, uint32_t bytesAfterBody,
                 const char* result) {
  const Original& o = backup->last;
  uint64_t size = 0;
  std::string sha256;
  if (o.inImage) {
    if (int error = HashThroughDos(handle, &size, &sha256); error != 0) return error;
    dos::FileStamp stamp;
    uint16_t attributes = 0;
    uint8_t entry[32];
    memcpy(entry, o.saved.entry, sizeof entry);
    // The entry's date, time and attributes as the repair left them.
    if (dos::GetFileStamp(handle, &stamp) == 0 &&
        dos::GetAttributes(o.drivePath.c_str(), &attributes) == 0) {
      entry[0x16] = static_cast<uint8_t>(stamp.time);
      entry[0x17] = static_cast<uint8_t>(stamp.time >> 8);
      entry[0x18] = static_cast<uint8_t>(stamp.date);
      entry[0x19] = static_cast<uint8_t>(stamp.date >> 8);
      entry[11] = static_cast<uint8_t>((entry[11] & 0xC0) | (attributes & 0x3F));
    }
    return AppendLine("{\"type\":\"repair\",\"schema\":1,\"path\":" + Json(o.path) +
                      ImageMembers(o) + ",\"backup\":" + Json(o.backup) +
                      ",\"sizeBefore\":" + std::to_string(o.size) + ",\"sha256Before\":\"" +
                      o.sha256 + "\",\"sizeAfter\":" + std::to_string(size) +
                      ",\"sha256After\":\"" + sha256 + "\"" + EntryFields(entry) +
                      ",\"disinfected\":" + (disinfected ? "true" : "false") +
                      ",\"layers\":" + std::to_string(layers) + ",\"bytesAfterBody\":" +
                      std::to_string(bytesAfterBody) + ",\"result\":" + Json(result) + "}\n");
  }
  if (int error = HashFile(handle, &size, &sha256); error != 0) return error;
  char times[96];
  snprintf(times, sizeof times, ",\"mtimeSeconds\":%lld,\"mtimeNanoseconds\":%ld",
           static_cast<long long>(o.st.st_mtim.tv_sec), o.st.st_mtim.tv_nsec);
  return AppendLine("{\"type\":\"repair\",\"schema\":1,\"path\":" + Json(o.path) +
                    ",\"backup\":" + Json(o.backup) + ",\"sizeBefore\":" + std::to_string(o.size) +
                    ",\"sha256Before\":\"" + o.sha256 + "\",\"sizeAfter\":" + std::to_string(size) +
                    ",\"sha256After\":\"" + sha256 + "\",\"mode\":\"" + Mode(o.mode) + "\"" +
                    times + ",\"disinfected\":" + (disinfected ? "true" : "false") +
                    ",\"layers\":" + std::to_string(layers) + ",\"bytesAfterBody\":" +
                    std::to_string(bytesAfterBody) + ",\"result\":" + Json(result) + "}\n");
}

void Close() {
  if (backup == nullptr) return;
  close(backup->manifest);
  delete backup;
  backup = nullptr;
}

// The manifest's records, as the program writes them: flat objects of strings, integers and
// booleans.
struct Entry {
  std::map<std::string, std::string> text;
  std::map<std::string, long long> number;
};

// A JSON string at s[*at] (its opening quote), decoded to the bytes it stands for (\udcXX is
// the byte XX).  False when it is not one.
bool ReadString(const std::string& s, size_t* at, std::string* out) {
  if (*at >= s.size() || s[*at] != '"') return false;
  for (size_t i = *at + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *at = i + 1;
      return true;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case 'n':
        *out += '\n';
        break;
      case 't':
        *out += '\t';
        break;
      case 'r':
        *out += '\r';
        break;
      case 'b':
        *out += '\b';
        break;
      case 'f':
        *out += '\f';
        break;
      case 'u': {
        if (i + 4 >= s.size()) return false;
        unsigned long code = strtoul(s.substr(i + 1, 4).c_str(), nullptr, 16);
        i += 4;
        if (code >= 0xDC80 && code <= 0xDCFF) {
          *out += static_cast<char>(code - 0xDC00);
        } else if (code < 0x80) {
          *out += static_cast<char>(code);
        } else if (code < 0x800) {
          *out += static_cast<char>(0xC0 | (code >> 6));
          *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          *out += static_cast<char>(0xE0 | (code >> 12));
          *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          *out += static_cast<char>(0x80 | (code & 0x3F));
        }
        break;
      }
      default:
        *out += s[i];
    }
  }
  return false;
}

bool ParseRecord(const std::string& line, Entry* record) {
  size_t at = 0;
  if (line.empty() || line[0] != '{') return false;
  ++at;
  while (at < line.size() && line[at] != '}') {
    std::string key;
    if (!ReadString(line, &at, &key) || at >= line.size() || line[at] != ':') return false;
    ++at;
    if (at < line.size() && line[at] == '"') {
      std::string value;
      if (!ReadString(line, &at, &value)) return false;
      record->text[key] = value;
    } else {
      size_t end = line.find_first_of(",}", at);
      if (end == std::string::npos) return false;
      std::string value = line.substr(at, end - at);
      record->number[key] = value == "true" ? 1 : value == "false" ? 0 : atoll(value.c_str());
      at = end;
    }
    if (at < line.size() && line[at] == ',') ++at;
  }
  return at < line.size();
}

struct Restore {
  std::string dir;
  std::vector<Entry> records;      // each file's latest record, in the manifest's order
  std::vector<Entry> originals;    // every "original" record
  std::vector<std::string> paths;  // absolute; empty: every file
  std::vector<bool> matched;
  size_t next = 0;
  size_t nextPath = 0;
  std::string path, copy;  // of the last result
};
Restore* restore = nullptr;

// The whole content of a file: false (errno set) when it cannot be read.
bool ReadWhole(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// The entry of directory dir whose name is name in any case: its name, or "".
std::string FindName(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      if (found == name) break;
    }
  }
  closedir(d);
  return found;
}

// A DOS path (C:\GAMES\PAC.COM, or GAMES\PAC.COM) as the host file below root that stands for
// it, each name found in any case; a name not found is kept as it is.
std::string HostPathOf(const std::string& root, const std::string& dosPath) {
  std::string rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':') rest = rest.substr(2);
  std::string path = root;
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('\\', at);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(at, end - at);
    if (!name.empty()) {
      std::string found = FindName(path, name);
      path += "/" + (found.empty() ? name : found);
    }
    at = end + 1;
  }
  return path;
}

// The copy the repair of the file at path (a saved original) would leave, worked out as a dry
// run does, but keeping the copy: its SHA-256, or the original's when the repair would change
// nothing.
int MakeCopy(int handle);
int keptCopy = -1;
int KeepCopy(int handle) {
  keptCopy = MakeCopy(handle);
  return keptCopy;
}
void LeaveCopy(int) {}
std::string RepairedSha256(const std::string& path, const std::string& original) {
  static const RepairHooks kKeep = {nullptr, nullptr, KeepCopy, LeaveCopy, nullptr};
  keptCopy = -1;
  RepairReport report;
  RepairFile(path.c_str(), &report, nullptr, &kKeep);
  if (keptCopy < 0) return original;
  uint64_t size = 0;
  std::string sha256;
  int error = HashFile(keptCopy, &size, &sha256);
  dos::Close(keptCopy);
  keptCopy = -1;
  return error == 0 ? sha256 : original;
}

// A backup KSCAN.EXE kept: KBACKUP.LST's lines (see scanner/list_backup.h) as the records of a
// manifest.  Its paths are DOS paths, found below the one PATH given (the host directory that
// stood for the DOS drive, or for KSCAN.EXE's current directory), or below the current
// directory.
int OpenListRestore(const char* dir, const std::string& listName, int count,
                    const char* const* paths) {
  std::string text;
  if (!ReadWhole(std::string(dir) + "/" + listName, &text)) return errno;
  delete restore;
  restore = new Restore;
  char real[PATH_MAX];
  restore->dir = realpath(dir, real) != nullptr ? real : dir;
  std::string root = count > 0 ? Absolute(std::string(paths[0]) + "/.") : Absolute("./.");
  if (root.size() > 2 && root.compare(root.size() - 2, 2, "/.") == 0) root.resize(root.size() - 2);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      size_t tab = line.find('\t', from);
      fields.push_back(
          line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() != 6) continue;
    std::string copyName = FindName(restore->dir, fields[0]);
    if (copyName.empty()) copyName = fields[0];
    std::string copy = restore->dir + "/" + copyName;
    Entry o;
    o.text["type"] = "original";
    o.text["path"] = HostPathOf(root, fields[1]);
    o.text["backup"] = copyName;
    uint64_t size = 0;
    std::string sha256;
    int saved = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (saved >= 0) {
      HashFile(saved, &size, &sha256);
      close(saved);
    }
    o.text["sha256"] = sha256;
    // The permissions and owner stay the file's own; the time is the DOS stamp's, local time.
    struct stat st = {};
    if (stat(o.text["path"].c_str(), &st) == 0) {
      o.text["mode"] = Mode(static_cast<uint32_t>(st.st_mode & 07777));
    } else {
      o.text["mode"] = "0644";
    }
    o.number["uid"] = st.st_uid;
    o.number["gid"] = st.st_gid;
    unsigned long date = strtoul(fields[4].c_str(), nullptr, 16);
    unsigned long time = strtoul(fields[5].c_str(), nullptr, 16);
    struct tm t = {};
    t.tm_year = static_cast<int>((date >> 9) + 80);
    t.tm_mon = static_cast<int>(((date >> 5) & 15) - 1);
    t.tm_mday = static_cast<int>(date & 31);
    t.tm_hour = static_cast<int>(time >> 11);
    t.tm_min = static_cast<int>((time >> 5) & 63);
    t.tm_sec = static_cast<int>((time & 31) * 2);
    t.tm_isdst = -1;
    long long seconds = static_cast<long long>(mktime(&t));
    o.number["mtimeSeconds"] = o.number["atimeSeconds"] = seconds;
    o.number["mtimeNanoseconds"] = o.number["atimeNanoseconds"] = 0;
    Entry r = o;
    r.text["type"] = "repair";
    r.text["sha256After"] = RepairedSha256(copy, sha256);
    restore->originals.push_back(o);
    restore->records.push_back(r);
  }
  return 0;
}

int OpenRestore(const char* dir, int count, const char* const* paths) {
  std::string manifest = std::string(dir) + "/" + kManifest;
  int fd = open(manifest.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::string list = FindName(dir, kBackupListName);
    if (!list.empty()) return OpenListRestore(dir, list, count, paths);
    errno = ENOENT;
  }
  if (fd < 0) return errno;
  close(fd);
  std::string text;
  if (!ReadWhole(manifest, &text)) return errno;
  delete restore;
  restore = new Restore;
  char real[PATH_MAX];
  restore->dir = realpath(dir, real) != nullptr ? real : dir;
  std::vector<Entry> entries;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    Entry record;
    if (ParseRecord(text.substr(at, end - at), &record) && record.text.count("path") != 0 &&
        record.text.count("backup") != 0) {
      const std::string& type = record.text["type"];
      if (type == "original") restore->originals.push_back(record);
      if (type == "original" || type == "repair") entries.push_back(record);
    }
    at = end + 1;
  }
  // Each file's latest record counts (a later run may have saved it again): its repair, or an
  // original whose repair left no record (the run was killed during it), which is reported.
  std::map<std::string, size_t> latest;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    auto it = latest.find(e.text.at("path"));
    bool repairOfThat = it != latest.end() && e.text.at("type") == "repair" &&
                        entries[it->second].text.at("backup") == e.text.at("backup");
    if (it == latest.end() || repairOfThat || e.text.at("type") == "original") {
      latest[e.text.at("path")] = i;
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (latest.at(entries[i].text.at("path")) == i) restore->records.push_back(entries[i]);
  }
  for (int i = 0; i < count; ++i) {
    std::string absolute = Absolute(paths[i]);
    if (absolute.empty()) absolute = paths[i];
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    if (absolute.size() > 2 && absolute.compare(absolute.size() - 2, 2, "/.") == 0) {
      absolute.resize(absolute.size() - 2);
      if (absolute.empty()) absolute = "/";
    }
    restore->paths.push_back(absolute);
    restore->matched.push_back(false);
  }
  return 0;
}

bool Wanted(const std::string& path) {
  if (restore->paths.empty()) return true;
  bool wanted = false;
  for (size_t i = 0; i < restore->paths.size(); ++i) {
    const std::string& p = restore->paths[i];
    if (path == p || (path.compare(0, p.size(), p) == 0 &&
                      (p == "/" || (path.size() > p.size() && path[p.size()] == '/')))) {
      restore->matched[i] = true;
      wanted = true;
    }
  }
  return wanted;
}

void Reason(RestoreResult* result, const char* what, int error) {
  result->state = kNotRestored;
  if (error != 0) {
    snprintf(result->reason, sizeof result->reason, "%s: %s", what, strerror(error));
  } else {
    snprintf(result->reason, sizeof result->reason, "%s", what);
  }
}

// Puts the original's permissions, owner and times back on the file open at fd.
int PutMetaBack(int fd, const Entry& r) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  uid_t uid = static_cast<uid_t>(r.number.at("uid"));
  gid_t gid = static_cast<gid_t>(r.number.at("gid"));
  if ((st.st_uid != uid || st.st_gid != gid) && fchown(fd, uid, gid) != 0) return errno;
  mode_t mode = static_cast<mode_t>(strtoul(r.text.at("mode").c_str(), nullptr, 8));
  if (fchmod(fd, mode) != 0) return errno;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(r.number.at("atimeSeconds"));
  times[0].tv_nsec = static_cast<long>(r.number.at("atimeNanoseconds"));
  times[1].tv_sec = static_cast<time_t>(r.number.at("mtimeSeconds"));
  times[1].tv_nsec = static_cast<long>(r.number.at("mtimeNanoseconds"));
  return futimens(fd, times) == 0 ? 0 : errno;
}

// A file of the backup inside a disk image, put back through the image's volume: the image is
// mounted for it, and let go afterwards.
void RestoreInImage(const Entry& o, const Entry& r, RestoreResult* result) {
  const std::string& container = o.text.at("container");
  const std::string path = container + "//" + o.text.at("inside");
  const std::string& before = o.text.at("sha256");
  std::string entry, saved;
  std::vector<uint32_t> chain;
  if (o.text.count("entry") == 0 || o.text.count("clusters") == 0 ||
      !ParseHex(o.text.at("entry"), &entry) || entry.size() != 32 ||
      !ParseChain(o.text.at("clusters"), &chain)) {
    Reason(result, "the manifest's record of the original is damaged", 0);
    return;
  }
  // The saved original must be the one recorded.
  int copy = open(restore->copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (copy < 0 || !ReadWhole(restore->copy, &saved)) {
    int error = errno;
    if (copy >= 0) close(copy);
    Reason(result, "the saved original is missing or damaged", error);
    return;
  }
  uint64_t savedSize = 0;
  std::string savedSha;
  int error = HashFile(copy, &savedSize, &savedSha);
  close(copy);
  if (error != 0 || savedSha != before) {
    Reason(result, "the saved original is missing or damaged", error);
    return;
  }
  host::image::MountInfo info;
  host::image::MountAnswer mounted = host::image::Mount(container.c_str(), true, &info);
  if (mounted != host::image::kMountDone) {
    Reason(result,
           mounted == host::image::kMountFailed ? "cannot open the image" : "not a disk image now",
           mounted == host::image::kMountFailed ? info.error : 0);
    return;
  }
  auto end = [&] { host::image::Unmount(container.c_str()); };
  int fd = dos::Open(path.c_str(), dos::kRead);
  if (fd < 0) {
    const char* text = dos::ErrorText(dos::LastError());
    snprintf(result->reason, sizeof result->reason, "cannot open: %s", text);
    result->state = kNotRestored;
    end();
    return;
  }
  uint64_t size = 0;
  std::string sha256, now;
  error = HashThroughDos(fd, &size, &sha256, -1, &now);
  dos::Close(fd);
  if (error != 0) {
    snprintf(result->reason, sizeof result->reason, "cannot read: %s", dos::ErrorText(error));
    result->state = kNotRestored;
    end();
    return;
  }
  const bool already = sha256 == before;
  // A restore killed before its last step left the original with the repaired file's first
  // bytes: the repaired file's bytes as far as its size, then the original's.
  const uint64_t sizeAfter =
      r.number.count("sizeAfter") != 0 ? static_cast<uint64_t>(r.number.at("sizeAfter")) : 0;
  const bool interrupted = !already && now.size() == saved.size() && sizeAfter < now.size() &&
                           now.compare(sizeAfter, std::string::npos, saved, sizeAfter) == 0 &&
                           Sha256Of(now.substr(0, sizeAfter)) == r.text.at("sha256After");
  if (!already && !interrupted && sha256 != r.text.at("sha256After")) {
    Reason(result, "changed since the repair", 0);
    end();
    return;
  }
  std::string why;
  if (host::image::PutBack(path.c_str(), saved, reinterpret_cast<const uint8_t*>(entry.data()),
                           chain, already, &why) != 0) {
    snprintf(result->reason, sizeof result->reason, "%s", why.c_str());
    result->state = kNotRestored;
    end();
    return;
  }
  // Read back: only what the image now shows counts.
  fd = dos::Open(path.c_str(), dos::kRead);
  error = fd < 0 ? dos::LastError() : HashThroughDos(fd, &size, &sha256);
  if (fd >= 0) dos::Close(fd);
  end();
  if (error == 0 && sha256 != before) error = EIO;
  if (error != 0) {
    snprintf(result->reason, sizeof result->reason, "cannot write the original back: %s",
             dos::ErrorText(error));
    result->state = kNotRestored;
    return;
  }
  result->state = already ? kAlreadyRestored : kRestored;
}

// Restores one file of the backup; the original's record o (for its owner and times) and the
// repair's r (absent for an original whose repair left no record).
void RestoreOne(const Entry& o, const Entry* r, RestoreResult* result) {
  const std::string& path = o.text.at("path");
  const std::string& kept = o.text.at("backup");
  // The copy lies inside the backup: a record that points elsewhere is refused.
  bool inside = !kept.empty() && kept[0] != '/';
  for (size_t at = 0; inside && at <= kept.size();) {
    size_t slash = std::min(kept.find('/', at), kept.size());
    inside = kept.compare(at, slash - at, "..") != 0;
    at = slash + 1;
  }
  if (!inside) {
    Reason(result, "the manifest's record of the original points outside the backup", 0);
    return;
  }
  std::string copy = restore->dir + "/" + kept;
  restore->copy = copy;
  result->backup = restore->copy.c_str();
  if (r == nullptr) {
    Reason(result, "the repair left no record of its end: the original is kept in the backup", 0);
    return;
  }
  if (o.text.count("container") != 0) {
    RestoreInImage(o, *r, result);
    return;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    Reason(result, errno == ELOOP ? "a symbolic link now" : "cannot open",
           errno == ELOOP ? 0 : errno);
    return;
  }
  struct stat st;
  uint64_t size = 0;
  std::string sha256;
  int error = fstat(fd, &st) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(st.st_mode)) {
    close(fd);
    Reason(result, "not a regular file now", 0);
    return;
  }
  if (error == 0) error = HashFile(fd, &size, &sha256);
  if (error != 0) {
    close(fd);
    Reason(result, "cannot read", error);
    return;
  }
  const std::string& before = o.text.at("sha256");
  if (sha256 == before) {
    error = PutMetaBack(fd, o);
    close(fd);
    if (error != 0) {
      Reason(result, "is the original, but its permissions or times cannot be put back", error);
    } else {
      result->state = kAlreadyRestored;
    }
    return;
  }
  if (sha256 != r->text.at("sha256After")) {
    close(fd);
    Reason(result, "changed since the repair", 0);
    return;
  }
  // The saved original must be the one recorded.
  int saved = open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  uint64_t savedSize = 0;
  std::string savedSha;
  if (saved < 0 || HashFile(saved, &savedSize, &savedSha) != 0 || savedSha != before) {
    error = saved < 0 ? errno : 0;
    if (saved >= 0) close(saved);
    close(fd);
    Reason(result, "the saved original is missing or damaged", error);
    return;
  }
  int writer = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (writer < 0 && errno == EACCES && fchmod(fd, st.st_mode | S_IWUSR) == 0) {
    writer = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  struct stat now;
  if (writer < 0 || fstat(writer, &now) != 0 || now.st_dev != st.st_dev ||
      now.st_ino != st.st_ino) {
    error = writer < 0 ? errno : 0;
    if (writer >= 0) close(writer);
    fchmod(fd, st.st_mode & 07777);
    close(saved);
    close(fd);
    Reason(result, error != 0 ? "cannot open for writing" : "replaced while it was restored",
           error);
    return;
  }
  uint64_t written = 0;
  std::string unused;
  error = HashFile(saved, &written, &unused, writer);
  if (error == 0 && ftruncate(writer, static_cast<off_t>(written)) != 0) error = errno;
  if (error == 0 && fsync(writer) != 0) error = errno;
  if (error == 0) error = PutMetaBack(writer, o);
  if (close(writer) != 0 && error == 0) error = errno;
  close(saved);
  if (error == 0) {
    error = HashFile(fd, &size, &sha256);
    if (error == 0 && sha256 != before) error = EIO;
  }
  close(fd);
  if (error != 0) {
    Reason(result, "cannot write the original back", error);
    return;
  }
  result->state = kRestored;
}

int NextRestore(RestoreResult* result) {
  result->reason[0] = '\0';
  result->backup = nullptr;
  while (restore->next < restore->records.size()) {
    const Entry& record = restore->records[restore->next++];
    const std::string& path = record.text.at("path");
    if (!Wanted(path)) continue;
    restore->path = path;
    result->path = restore->path.c_str();
    if (record.text.at("type") == "original") {
      RestoreOne(record, nullptr, result);
      return 0;
    }
    // The original's own record holds its owner and times.
    const Entry* original = nullptr;
    for (const Entry& o : restore->originals) {
      if (o.text.at("backup") == record.text.at("backup")) original = &o;
    }
    if (original == nullptr) {
      Reason(result, "the manifest has no record of the original", 0);
      return 0;
    }
    RestoreOne(*original, &record, result);
    return 0;
  }
  // Each path named that matched no file of the backup.
  while (restore->nextPath < restore->paths.size()) {
    size_t i = restore->nextPath++;
    if (restore->matched[i]) continue;
    restore->path = restore->paths[i];
    result->path = restore->path.c_str();
    Reason(result, "not in the backup", 0);
    return 0;
  }
  delete restore;
  restore = nullptr;
  return 1;
}

// The copy is read through the DOS services, which know the files inside disk images too.
// Whether dir holds a backup's manifest: its first line an original's record as Save writes it.
bool HoldsManifest(const std::string& dir) {
  int fd = open((dir + "/" + kManifest).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4096];
  ssize_t n;
  do {
    n = read(fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  std::string line(head, static_cast<size_t>(n));
  line.resize(std::min(line.size(), line.find('\n')));
  Entry record;
  return ParseRecord(line, &record) && record.text["type"] == "original" &&
         record.number.count("schema") != 0 && record.number["schema"] == 1 &&
         record.text.count("path") != 0 && record.text.count("backup") != 0;
}

// The absolute name of the file open at handle under path, every link resolved: as the system
// names the handle (one call, where resolving the path costs one for each of its directories),
// else from the path.
std::string AbsoluteOpen(const char* path, int handle) {
  if (handle >= 0 && !host::image::Routes(path) && !host::image::IsImageHandle(handle)) {
    char link[40];
    snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    char real[PATH_MAX];
    ssize_t n = readlink(link, real, sizeof real);
    static constexpr char kDeleted[] = " (deleted)";
    if (n > 0 && n < static_cast<ssize_t>(sizeof real) && real[0] == '/') {
      std::string name(real, static_cast<size_t>(n));
      if (name.size() < sizeof kDeleted ||
          name.compare(name.size() - (sizeof kDeleted - 1), sizeof kDeleted - 1, kDeleted) != 0) {
        return name;
      }
    }
  }
  return Absolute(path);
}

// A copy a backup keeps: a file below DIR/files/ or DIR/images/ where DIR holds a backup's
// manifest, DIR any of the file's ancestors.  Looked up only when a repair is about to begin.
bool KeptCopy(const char* path, int handle) {
  std::string absolute = AbsoluteOpen(path, handle);
  size_t end = absolute.rfind('/');
  while (end != std::string::npos && end > 0) {
    size_t slash = absolute.rfind('/', end - 1);
    if (slash == std::string::npos) break;
    std::string name = absolute.substr(slash + 1, end - slash - 1);
    if ((name == kTree || name == kImageTree) && HoldsManifest(absolute.substr(0, slash))) {
      return true;
    }
    end = slash;
  }
  return false;
}

int MakeCopy(int handle) {
  int copy = host::AboveStandardHandles(memfd_create("kestrum-dry-run", MFD_CLOEXEC));
  if (copy < 0) return host::FailWith(errno);
  constexpr uint16_t kSize = 0x8000;  // a DOS read's most, within kCopyRoom
  char* buffer = CopyRoom();
  if (buffer == nullptr) {
    close(copy);
    return host::FailWith(ENOMEM);
  }
  int error = dos::Seek(handle, 0, dos::kFromStart) == 0 ? 0 : dos::LastError();
  while (error == 0) {
    int32_t n = dos::Read(handle, buffer, kSize);
    if (n < 0) error = dos::LastError();
    if (n <= 0) break;
    if (!WriteAll(copy, buffer, static_cast<size_t>(n))) error = errno;
  }
  if (error != 0) {
    close(copy);
    return host::FailWith(error);
  }
  return copy;
}

void DropCopy(int copy) {
  dos::Close(copy);
}

void DescribeRun(char* text, size_t size) {
  time_t now = time(nullptr);
  struct tm t;
  char when[32] = "?";
  if (gmtime_r(&now, &t) != nullptr) strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &t);
  struct utsname name;
  snprintf(text, size, "%s on %s", when, uname(&name) == 0 ? name.nodename : "?");
}

}  // namespace

const BackupServices kHostBackups = {Open,     Save,        LastCopy,    RecordRepair,
                                     Close,    OpenRestore, NextRestore, MakeCopy,
                                     DropCopy, DescribeRun, KeptCopy};
