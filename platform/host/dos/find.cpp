// The DOS find-first and find-next services on a POSIX host.
//
// A search is an entry of a table kept here; the record's state area names its table entry by
// index and generation, so a stale or damaged record is recognised and refused instead of
// touching a search it does not own.  Only regular files and directories are ever reported:
// FIFOs, sockets, devices and symbolic links are passed over, so a link is neither yielded nor
// entered.
//
// A directory is read once for all the searches that want it: its entries (names and types)
// are kept in a listing, which every search of that directory walks with a cursor of its own,
// and which stays a while after its last search ended, so that the walker's searches of one
// directory (one per mask, then one for its subdirectories) cost one read of it.  A kept
// listing is used again only while the directory is unchanged (the same directory, modified and
// changed at the same times); a directory too large for a listing is read as a stream by each
// search.  While searches walk a listing its directory is open, so that the files found in it,
// and its subdirectories, are opened relative to it.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dos.h"
#include "platform/host/containers/sniff.h"
#include "platform/host/dos/fat_drives.h"
#include "platform/host/dos/wildcard.h"
#include "platform/host/host.h"
#include "platform/host/machine/emulator.h"

static_assert(dos::kErrorNoMoreFiles == ENOENT, "a search's end reads as ENOENT on a host");

namespace host {

namespace {

// Enough for the walker (one record per directory level and one for files) and some more.
constexpr int kMaxSearches = 320;
// The most a listing holds (entries of about 27 bytes: some 40 000 of them); a larger
// directory is read as a stream instead.
constexpr size_t kMaxListingBytes = size_t{1} << 20;
// Listings kept after their last search ended.
constexpr int kKeptListings = 2;

// The record's state area: a tag, the table index and the search's generation.
constexpr uint8_t kTag[4] = {'K', 'f', 'n', 'd'};
constexpr size_t kIndexAt = 4;       // 2 bytes
constexpr size_t kGenerationAt = 6;  // 4 bytes

// One directory's entries: each a type byte (DT_REG, DT_DIR or DT_UNKNOWN), the name's length,
// its extension (after its last point) as the patterns' "*.EXT" compare it, and the name with
// its terminator.  Entries the services never report (links, devices, over-long names) are
// left out.
struct Listing {
  Listing* next;   // every listing alive, most recently used first
  int fd;          // the directory while searches walk it, -1 once none does
  int searches;    // the searches walking it
  int error;       // 0, or the error that ended the reading of the directory early
  struct stat st;  // the directory as it was when it was read
  char* entries;
  size_t used;
  size_t capacity;
  size_t pathLength;     // 0 once the directory has changed: never used again
  FoundDirectory* held;  // its handle for the worker threads, once one asked
  bool reopened;         // fd opened again for a subdirectory's open (see OpenDirectory)
  bool fdHeld;           // fd is held's too, and held closes it once its last hold goes
  // As the pattern named it, with its separator ("." alone): pathLength characters and a
  // terminator, in the room allocated for them.
  char path[1];
};

Listing* listings = nullptr;
// The listings whose directories are open again for their subdirectories' opens; at most a
// few, within the limit of open files (deeper directories are opened by their paths).
int reopenedListings = 0;
constexpr int kMostReopened = 64;

// How many handles of one kind may be kept open, within the limit of open files: a quarter of
// what the limit leaves beyond 16, at most most.
int HandleRoom(int most) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
  rlim_t room = limit.rlim_cur > 16 ? (limit.rlim_cur - 16) / 4 : 0;
  return room < static_cast<rlim_t>(most) ? static_cast<int>(room) : most;
}

// The limit as it is once the walk has begun (the program raises it first).
int MostReopened() {
  static const int most = HandleRoom(kMostReopened);
  return most;
}

// Closes the listing's directory.
void CloseListingFd(Listing* l) {
  if (l->fd >= 0 && !l->fdHeld) close(l->fd);
  l->fd = -1;
  l->fdHeld = false;
  if (l->reopened) --reopenedListings;
  l->reopened = false;
}

// An extension as a pattern "*.EXT" matches it: its length, and its first four characters
// with ASCII letters in upper case, packed into a word (with zeros after a shorter one).
struct Extension {
  uint8_t length;
  uint32_t key;
};

Extension ExtensionOf(const char* name, size_t length) {
  const void* last = memrchr(name, '.', length);
  Extension e = {0, 0};
  if (last == nullptr) return e;  // no point: no extension
  const size_t point = static_cast<size_t>(static_cast<const char*>(last) - name) + 1;
  size_t extLength = length - point;
  e.length = static_cast<uint8_t>(extLength > 255 ? 255 : extLength);
  e.key = PackedNameAt(name + point, extLength);
  return e;
}

struct Search {
  bool open;
  Listing* listing;              // null for a stream
  size_t cursor;                 // the next entry of the listing
  DIR* dir;                      // the stream of a directory too large for a listing
  const dos::FindRecord* owner;  // the record the search was started in
  uint32_t generation;
  uint8_t mask;
  uint16_t patternLength;
  char pattern[platform::kFileNameMax];  // the name part of the pattern
  // How a listing's entries are matched: every name ("*.*"), by the extension alone ("*.COM":
  // extension), or by WildcardMatch.
  enum : uint8_t { kEveryName, kByExtension, kByPattern } match;
  Extension extension;
};

Search searches[kMaxSearches];
uint32_t nextGeneration = 1;
// The listing whose entry the last find call reported, for opens of the file found in it.
Listing* lastReported = nullptr;
// The listing the search that ended last walked, which FindFirstAgain may take as it is.
Listing* lastEnded = nullptr;
// The one listing no search walks whose directory stays open: the walker's next search of that
// directory (the next mask, then its subdirectories) and the opens of the files it finds then
// cost no new open.
Listing* idleOpen = nullptr;

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void Unlink(Listing* l) {
  for (Listing** p = &listings; *p != nullptr; p = &(*p)->next) {
    if (*p == l) {
      *p = l->next;
      return;
    }
  }
}

void FreeListing(Listing* l) {
  ReleaseFoundDirectory(l->held);
  Unlink(l);
  if (lastReported == l) lastReported = nullptr;
  if (lastEnded == l) lastEnded = nullptr;
  if (idleOpen == l) idleOpen = nullptr;
  CloseListingFd(l);
  free(l->entries);
  free(l);
}

// Frees the listings that no search walks beyond the kKeptListings most recently used.
void TrimListings() {
  int kept = 0;
  Listing* l = listings;
  while (l != nullptr) {
    Listing* next = l->next;
    if (l->searches == 0 && ++kept > kKeptListings) FreeListing(l);
    l = next;
  }
}

void MoveToFront(Listing* l) {
  Unlink(l);
  l->next = listings;
  listings = l;
}

Listing* ListingFor(const char* path, size_t length) {
  for (Listing* l = listings; l != nullptr; l = l->next) {
    if (l->pathLength == length && memcmp(l->path, path, length) == 0) return l;
  }
  return nullptr;
}

int ListingFd(Listing* l);

// Opens the directory path (as a pattern names it, "." for the current one): relative to its
// parent's listing when that directory is open, or can be opened again while searches walk it
// (as the walk's listing of its subdirectories does), else by its path.
int OpenDirectory(const char* path, size_t length) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
  // "a/b/c/": the parent is "a/b/", the name "c".
  if (length >= 2 && path[length - 1] == '/') {
    size_t cut = length - 1;
    while (cut > 0 && path[cut - 1] != '/') --cut;
    size_t nameLength = length - 1 - cut;
    Listing* parent = cut > 0 ? ListingFor(path, cut) : nullptr;
    char name[platform::kFileNameMax];
    bool dots = path[cut] == '.' && (nameLength == 1 || (nameLength == 2 && path[cut + 1] == '.'));
    if (parent != nullptr && parent->fd < 0 && parent->searches > 0 && !dots) {
      if (reopenedListings < MostReopened() && ListingFd(parent) >= 0) {
        parent->reopened = true;
        ++reopenedListings;
        // Opened again, it must be the directory that was read.
        struct stat now;
        if (fstat(parent->fd, &now) != 0 || now.st_dev != parent->st.st_dev ||
            now.st_ino != parent->st.st_ino) {
          CloseListingFd(parent);
        }
      }
    }
    if (parent != nullptr && parent->fd >= 0 && nameLength > 0 && nameLength < sizeof name &&
        !dots) {
      memcpy(name, path + cut, nameLength);
      name[nameLength] = '\0';
      // An entry of a directory being walked: a symbolic link put in its place since the
      // listing was read is not followed.
      return openat(parent->fd, name, flags | O_NOFOLLOW);
    }
    if (parent != nullptr && nameLength > 0 && !dots) {
      // Opened by its path, the entry must still lie in the directory that was read: a link
      // put in its place (or in place of a directory above it) since then leads elsewhere,
      // whose parent is another directory.  A directory that may be read but not searched
      // cannot show its parent, nor can anything in it be opened: its names are listed.
      int fd = open(path, flags);
      if (fd < 0) return fd;
      struct stat up;
      if (fstatat(fd, "..", &up, 0) != 0) {
        int error = errno;
        if (error == EACCES) return fd;
        close(fd);
        errno = error;
        return -1;
      }
      if (up.st_dev != parent->st.st_dev || up.st_ino != parent->st.st_ino) {
        close(fd);
        errno = ENOTDIR;
        return -1;
      }
      return fd;
    }
  }
  return open(path, flags);
}

// An entry's header in a listing: type, name length, extension length, extension key.
constexpr size_t kEntryHeader = 7;

// The extension an entry's header holds.
Extension EntryExtension(const char* entry) {
  Extension e;
  e.length = static_cast<uint8_t>(entry[2]);
  memcpy(&e.key, entry + 3, 4);
  return e;
}

bool Append(Listing* l, unsigned char type, const char* name, size_t length) {
  size_t need = l->used + kEntryHeader + length + 1;
  if (need > kMaxListingBytes) return false;
  if (need > l->capacity) {
    size_t capacity = l->capacity == 0 ? 1024 : l->capacity * 2;
    while (capacity < need) capacity *= 2;
    if (capacity > kMaxListingBytes) capacity = kMaxListingBytes;
    char* grown = static_cast<char*>(realloc(l->entries, capacity));
    if (grown == nullptr) return false;
    l->entries = grown;
    l->capacity = capacity;
  }
  char* at = l->entries + l->used;
  Extension e = ExtensionOf(name, length);
  at[0] = static_cast<char>(type);
  at[1] = static_cast<char>(length);  // shorter than kFileNameMax (256)
  at[2] = static_cast<char>(e.length);
  memcpy(at + 3, &e.key, 4);
  memcpy(at + kEntryHeader, name, length + 1);
  l->used = need;
  return true;
}

// Appends to the listing the entries of one reading of its directory (n bytes of getdents64)
// that the services report: false when they do not fit in most bytes.
bool AppendEntries(Listing* l, const char* buffer, ssize_t n, size_t most) {
  for (ssize_t at = 0; at < n;) {
    const struct dirent64* e = reinterpret_cast<const struct dirent64*>(buffer + at);
    at += e->d_reclen;
    unsigned char type = e->d_type;
    if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) continue;
    size_t length = strlen(e->d_name);
    if (length >= platform::kFileNameMax) continue;
    if (l->used + kEntryHeader + length + 1 > most || !Append(l, type, e->d_name, length)) {
      return false;
    }
  }
  return true;
}

// Reads every entry of the open directory into the listing: false when they do not fit.  A
// read that fails part of the way keeps what came before it, and the error, which the searches
// report after those entries.
bool ReadEntries(Listing* l) {
  alignas(8) char buffer[16384];
  for (;;) {
    ssize_t n = getdents64(l->fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (CriticalError(errno, false, DiskArea::kDirectory, -1)) continue;
      l->error = errno;
      return true;
    }
    if (!AppendEntries(l, buffer, n, kMaxListingBytes)) return false;
  }
}

// Reading ahead (kestrum-scan's walk with test workers): threads of their own read the
// directories the walk is about to search, so that the walk's thread, which alone searches,
// finds most of them read.  Each listing read, by the walk or by a reader, asks for its
// subdirectories to be read: the requests lie on a stack, the first subdirectory on top, so
// that the readers go down the tree in the order the walk will, at most kAheadMost directories
// ahead of it.  A reader opens a subdirectory relative to a handle of the directory that
// listed it, refusing a link and another file system's directory, as the walk opens one; the
// walk takes a reading only while the directory is unchanged since it was read (else it reads
// the directory itself, as it does whatever was not read ahead, and whatever a reader could
// not read).  Readings the walk never takes are let go after a while.
namespace ahead {

constexpr int kMostRequests = 256;
constexpr int kAheadMost = 32;
// A reading not taken while the walk reads this many other directories is let go.
constexpr uint64_t kStale = 512;
// The most a reader reads of one directory; a larger one is left to the walk.
constexpr size_t kMostBytes = 32 * 1024;

// A directory whose subdirectories are asked for: a handle of its own, until the last of them
// is read.
struct Parent {
  int fd;
  dev_t device;
  int requests;  // under the lock
};

struct Request {
  char* path;  // with its separator, as the walk will name it; null: the walk read it itself
  size_t length;
  size_t nameAt;  // where the subdirectory's name begins in path
  Parent* parent;
};

enum State : uint8_t { kFree, kReading, kReady, kFailed };

struct Reading {
  State state;
  char* path;
  size_t length;
  Listing* listing;  // kReady: its entries, its directory open, st as it was read
  uint64_t readyAt;  // taken, when it was ready
};

struct Readers {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;  // readers wait on it
  pthread_cond_t done = PTHREAD_COND_INITIALIZER;  // the walk waits on it for a reading
  Request requests[kMostRequests];
  int first = 0;  // the bottom of the stack; its top is first + count - 1
  int count = 0;
  Reading readings[kAheadMost];
  int most = 0;     // readings at a time, within the limit of open files
  int parents = 0;  // Parent records alive: at most as many as readings
  int idle = 0;     // readers waiting for work
  bool walkWaiting = false;
  uint64_t taken = 0;  // directories the walk has searched since the reading began
  bool stopping = false;
  pthread_t threads[4];
  int threadCount = 0;
};

Readers* readers = nullptr;  // while reading ahead

void FreeReadingListing(Listing* l) {
  if (l == nullptr) return;
  if (l->fd >= 0) close(l->fd);
  free(l->entries);
  free(l);
}

// Under the lock: one request less for parent.
void LetParentGo(Parent* parent) {
  if (parent != nullptr && --parent->requests == 0) {
    close(parent->fd);
    free(parent);
    --readers->parents;
  }
}

// A parent record counted among the parents but asked for no subdirectory after all (null, or
// without its handle, when it could not be made): let go, with its place among the parents.
void DropUnaskedParent(Parent* parent) {
  if (parent != nullptr && parent->fd >= 0) close(parent->fd);
  free(parent);
  pthread_mutex_lock(&readers->lock);
  --readers->parents;
  pthread_mutex_unlock(&readers->lock);
}

// Asks for each subdirectory of the listing l (the first on top of the stack), when it has
// any.  Paths and the parent's handle are made before the lock is taken.
void AskForSubdirectories(const Listing* l) {
  if (l->fd < 0) return;
  const char* found[kMostRequests];
  int n = 0;
  for (size_t at = 0; at < l->used && n < kMostRequests;) {
    const char* e = l->entries + at;
    const size_t nameLength = static_cast<unsigned char>(e[1]);
    at += kEntryHeader + nameLength + 1;
    const char* name = e + kEntryHeader;
    bool dots = name[0] == '.' && (nameLength == 1 || (nameLength == 2 && name[1] == '.'));
    if (static_cast<unsigned char>(e[0]) != DT_DIR || dots) continue;
    if (l->pathLength + nameLength + 2 >= platform::kPathMax) continue;
    found[n++] = name;
  }
  if (n == 0) return;
  // Each parent holds a handle: no more of them than the readings may hold.
  pthread_mutex_lock(&readers->lock);
  const bool room = readers->parents < readers->most;
  if (room) ++readers->parents;
  pthread_mutex_unlock(&readers->lock);
  if (!room) return;
  auto* parent = static_cast<Parent*>(malloc(sizeof(Parent)));
  if (parent != nullptr) parent->fd = fcntl(l->fd, F_DUPFD_CLOEXEC, dos::kStderr + 1);
  if (parent == nullptr || parent->fd < 0) {
    DropUnaskedParent(parent);
    return;
  }
  parent->device = l->st.st_dev;
  parent->requests = 0;
  Request asked[kMostRequests];
  int made = 0;
  for (int i = n - 1; i >= 0; --i) {
    const size_t nameLength = strlen(found[i]);
    const size_t length = l->pathLength + nameLength + 1;
    char* p = static_cast<char*>(malloc(length + 1));
    if (p == nullptr) break;
    memcpy(p, l->path, l->pathLength);
    memcpy(p + l->pathLength, found[i], nameLength);
    p[length - 1] = '/';
    p[length] = '\0';
    asked[made++] = Request{p, length, l->pathLength, parent};
  }
  if (made == 0) {
    DropUnaskedParent(parent);
    return;
  }
  // Requests pushed out of the stack (the bottom ones, asked for longest ago, are needed
  // last), let go after the lock.
  Request dropped[kMostRequests];
  int droppedCount = 0;
  pthread_mutex_lock(&readers->lock);
  parent->requests = made;
  for (int i = 0; i < made; ++i) {
    if (readers->count == kMostRequests) {
      dropped[droppedCount++] = readers->requests[readers->first];
      readers->first = (readers->first + 1) % kMostRequests;
      --readers->count;
    }
    readers->requests[(readers->first + readers->count) % kMostRequests] = asked[i];
    ++readers->count;
  }
  for (int i = 0; i < droppedCount; ++i) LetParentGo(dropped[i].parent);
  if (readers->idle > 0) pthread_cond_signal(&readers->work);
  pthread_mutex_unlock(&readers->lock);
  for (int i = 0; i < droppedCount; ++i) free(dropped[i].path);
}

// Reads request's directory into a listing of its own; null when it cannot, or should not.
Listing* ReadOne(const Request& request, char* buffer) {
  const int fd = openat(request.parent->fd, request.path + request.nameAt,
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  Listing* l = static_cast<Listing*>(malloc(sizeof(Listing) + request.length));
  if (l != nullptr) memset(l, 0, sizeof(Listing));
  // Another file system's directory (a mount point) is left to the walk.
  if (l == nullptr || fstat(fd, &l->st) != 0 || l->st.st_dev != request.parent->device) {
    free(l);
    close(fd);
    return nullptr;
  }
  l->fd = fd;
  l->entries = buffer;
  l->capacity = kMostBytes;
  alignas(8) char chunk[16384];
  for (;;) {
    ssize_t n = getdents64(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !AppendEntries(l, chunk, n, kMostBytes)) {
      l->entries = nullptr;
      FreeReadingListing(l);
      return nullptr;
    }
  }
  // Its entries in room of their own size.
  l->entries = static_cast<char*>(malloc(l->used > 0 ? l->used : 1));
  if (l->entries == nullptr) {
    FreeReadingListing(l);
    return nullptr;
  }
  memcpy(l->entries, buffer, l->used);
  l->capacity = l->used;
  memcpy(l->path, request.path, request.length + 1);
  l->pathLength = request.length;
  return l;
}

void* Read(void*) {
  char* buffer = static_cast<char*>(malloc(kMostBytes));
  Listing* stale[kAheadMost];
  pthread_mutex_lock(&readers->lock);
  while (!readers->stopping) {
    Reading* slot = nullptr;
    int staleCount = 0;
    for (int i = 0; i < readers->most; ++i) {
      Reading& r = readers->readings[i];
      if (r.state == kReady && r.readyAt + kStale < readers->taken) {
        stale[staleCount++] = r.listing;
        free(r.path);
        r = Reading{};
      }
      if (r.state == kFree && slot == nullptr) slot = &r;
    }
    if (staleCount > 0) {
      pthread_mutex_unlock(&readers->lock);
      for (int i = 0; i < staleCount; ++i) FreeReadingListing(stale[i]);
      pthread_mutex_lock(&readers->lock);
      continue;
    }
    if (buffer == nullptr || slot == nullptr || readers->count == 0) {
      ++readers->idle;
      pthread_cond_wait(&readers->work, &readers->lock);
      --readers->idle;
      continue;
    }
    Request request = readers->requests[(readers->first + readers->count - 1) % kMostRequests];
    --readers->count;
    if (request.path == nullptr) {  // the walk read it itself meanwhile
      LetParentGo(request.parent);
      continue;
    }
    *slot = Reading{kReading, request.path, request.length, nullptr, 0};
    pthread_mutex_unlock(&readers->lock);
    Listing* l = ReadOne(request, buffer);
    if (l != nullptr) AskForSubdirectories(l);
    pthread_mutex_lock(&readers->lock);
    LetParentGo(request.parent);
    slot->listing = l;
    slot->state = l != nullptr ? kReady : kFailed;
    slot->readyAt = readers->taken;
    if (readers->walkWaiting) pthread_cond_broadcast(&readers->done);
  }
  pthread_mutex_unlock(&readers->lock);
  free(buffer);
  return nullptr;
}

}  // namespace ahead

// The reading of the directory path (its length given) made ahead, still as it was read: the
// walk's to keep, its directory open; null when there is none.
Listing* TakeReadAhead(const char* path, size_t length) {
  using namespace ahead;
  if (readers == nullptr || length < 2 || path[length - 1] != '/') return nullptr;
  pthread_mutex_lock(&readers->lock);
  Listing* l = nullptr;
  bool found = false;
  for (int i = 0; i < readers->most && !found; ++i) {
    Reading& r = readers->readings[i];
    if (r.state == kFree || r.length != length || memcmp(r.path, path, length) != 0) continue;
    found = true;
    while (r.state == kReading) {
      readers->walkWaiting = true;
      pthread_cond_wait(&readers->done, &readers->lock);
    }
    readers->walkWaiting = false;
    l = r.listing;
    free(r.path);
    r = Reading{};
    ++readers->taken;
    // A reader waiting for room is woken once a quarter of the readings is free again, not for
    // each one taken: a wake-up costs the walk's thread a system call.
    if (readers->idle > 0 && readers->count > 0) {
      int room = 0;
      for (int k = 0; k < readers->most; ++k) room += readers->readings[k].state == kFree;
      if (room >= (readers->most + 3) / 4) pthread_cond_signal(&readers->work);
    }
  }
  if (!found) {
    ++readers->taken;  // the clock of staleness counts the walk's own readings too
    // Not read yet: the walk reads it now, and no reader need.  The stack's top is where it
    // most likely lies.
    for (int i = readers->count - 1; i >= 0; --i) {
      Request& r = readers->requests[(readers->first + i) % kMostRequests];
      if (r.path != nullptr && r.length == length && memcmp(r.path, path, length) == 0) {
        free(r.path);
        r.path = nullptr;
        break;
      }
    }
  }
  pthread_mutex_unlock(&readers->lock);
  if (l == nullptr) return nullptr;
  struct stat now;
  if (fstat(l->fd, &now) != 0 || !SameState(now, l->st)) {
    FreeReadingListing(l);
    return nullptr;
  }
  return l;
}

// Asks for the subdirectories of a listing the walk read itself to be read ahead.
void AskAhead(const Listing* l) {
  if (ahead::readers != nullptr) ahead::AskForSubdirectories(l);
}

// The listing of the directory path (its length given), read now or kept from before while the
// directory is unchanged (again: the listing the last search to end walked, taken as it is);
// null when the directory is too large for one (*tooLarge: stream it) or cannot be opened (the
// failure recorded).
Listing* ListingOf(const char* path, size_t length, bool again, bool* tooLarge) {
  *tooLarge = false;
  if (again && lastEnded != nullptr && lastEnded->pathLength == length &&
      memcmp(lastEnded->path, path, length) == 0) {
    MoveToFront(lastEnded);
    return lastEnded;
  }
  struct stat st;
  Listing* kept = ListingFor(path, length);
  if (kept != nullptr) {
    if (stat(path, &st) == 0 && SameState(st, kept->st)) {
      MoveToFront(kept);
      return kept;
    }
    // Changed since it was read: searches still walking the old listing go on with it, as a
    // stream goes on with what it has read, and the directory is read again.
    if (kept->searches == 0) {
      FreeListing(kept);
    } else {
      kept->pathLength = 0;
    }
  }
  if (Listing* read = TakeReadAhead(path, length)) {
    read->next = listings;
    listings = read;
    return read;
  }
  int fd;
  while ((fd = OpenDirectory(path, length)) < 0) {
    if (!CriticalError(errno, false, DiskArea::kDirectory, -1)) {
      Fail();
      return nullptr;
    }
  }
  Listing* l = static_cast<Listing*>(malloc(sizeof(Listing) + length));
  if (l != nullptr) memset(l, 0, sizeof(Listing));
  if (l == nullptr || fstat(fd, &l->st) != 0) {
    int error = l == nullptr ? ENOMEM : errno;
    free(l);
    close(fd);
    FailWith(error);
    return nullptr;
  }
  l->fd = fd;
  memcpy(l->path, path, length);
  l->path[length] = '\0';
  l->pathLength = length;
  l->next = listings;
  listings = l;
  if (!ReadEntries(l)) {
    FreeListing(l);
    *tooLarge = true;
    return nullptr;
  }
  AskAhead(l);
  return l;
}

// The listing's directory, opened again for a search that walks a kept listing; -1 when it
// cannot be.
int ListingFd(Listing* l) {
  if (l->fd < 0 && l->pathLength > 0) l->fd = OpenDirectory(l->path, l->pathLength);
  return l->fd;
}

void PutState(dos::FindRecord* record, int index, uint32_t generation) {
  memset(record->state, 0, sizeof record->state);
  memcpy(record->state, kTag, sizeof kTag);
  record->state[kIndexAt] = static_cast<uint8_t>(index);
  record->state[kIndexAt + 1] = static_cast<uint8_t>(index >> 8);
  for (unsigned i = 0; i < 4; ++i) {
    record->state[kGenerationAt + i] = static_cast<uint8_t>(generation >> (8 * i));
  }
}

// The open search the record names, or null for a record that holds none (never started,
// exhausted, closed, copied elsewhere, or garbage).
Search* SearchOf(const dos::FindRecord* record) {
  if (record == nullptr || memcmp(record->state, kTag, sizeof kTag) != 0) return nullptr;
  int index = record->state[kIndexAt] | (record->state[kIndexAt + 1] << 8);
  uint32_t generation = 0;
  for (unsigned i = 0; i < 4; ++i) {
    generation |= static_cast<uint32_t>(record->state[kGenerationAt + i]) << (8 * i);
  }
  if (index >= kMaxSearches) return nullptr;
  Search* s = &searches[index];
  if (!s->open || s->generation != generation || s->owner != record) return nullptr;
  return s;
}

void EndSearch(Search* s, dos::FindRecord* record) {
  if (s->dir != nullptr) closedir(s->dir);
  s->dir = nullptr;
  if (Listing* l = s->listing) {
    lastEnded = l;
    // Kept without its directory once nobody walks it; a listing of a directory that changed
    // is of no more use then.
    if (--l->searches == 0) {
      if (l->pathLength == 0) {
        FreeListing(l);
      } else {
        // Its directory stays open until another listing is left so.
        if (idleOpen != nullptr && idleOpen != l && idleOpen->searches == 0) {
          CloseListingFd(idleOpen);
        }
        idleOpen = l->fd >= 0 ? l : nullptr;
      }
    }
  }
  s->listing = nullptr;
  s->open = false;
  s->owner = nullptr;
  memset(record->state, 0, sizeof record->state);
  TrimListings();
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

// The next entry of the search's directory: 1 with its name, length and type, 0 at the end, -1
// on a failure (recorded).
int NextEntry(Search* s, const char** name, size_t* length, unsigned char* type) {
  if (Listing* l = s->listing) {
    // The entries whose extension rules them out are passed over on their headers alone.
    for (;;) {
      if (s->cursor >= l->used) return l->error != 0 ? FailWith(l->error) : 0;
      const char* at = l->entries + s->cursor;
      const size_t nameLength = static_cast<unsigned char>(at[1]);
      s->cursor += kEntryHeader + nameLength + 1;
      const unsigned char entryType = static_cast<unsigned char>(at[0]);
      const Extension e = EntryExtension(at);
      if (s->match == Search::kByExtension &&
          (e.length != s->extension.length || e.key != s->extension.key)) {
        continue;
      }
      if ((s->mask & dos::kFindNarrowed) != 0) {
        // What the caller would not keep: files in a search for directories; in a file
        // search, the names that no disk image nor container has.
        if ((s->mask & dos::kAttrDirectory) != 0) {
          if (entryType == DT_REG) continue;
        } else if (!containers::IsContainerExtensionKey(e.length, e.key) &&
                   !image::IsImageExtensionKey(e.length, e.key)) {
          continue;
        }
      }
      *type = entryType;
      *name = at + kEntryHeader;
      *length = nameLength;
      return 1;
    }
  }
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(s->dir);
    if (e == nullptr) {
      if (errno == 0) return 0;
      if (CriticalError(errno, false, DiskArea::kDirectory, -1)) continue;
      return Fail();
    }
    *type = e->d_type;
    if (*type != DT_REG && *type != DT_DIR && *type != DT_UNKNOWN) continue;
    *name = e->d_name;
    *length = strlen(e->d_name);
    if (*length >= platform::kFileNameMax) continue;
    return 1;
  }
}

int DirectoryFd(const Search* s) {
  return s->listing != nullptr ? ListingFd(s->listing) : dirfd(s->dir);
}

// Reads entries until one passes the search's pattern and mask and fills the record with it.
// 0 when one was found, -1 at the end of the directory (or on a read error).
int ReadMatching(Search* s, dos::FindRecord* record) {
  const bool listing = (s->mask & dos::kAttrDirectory) != 0;
  const bool full = !listing && (s->mask & dos::kFindNamesOnly) == 0;
  for (;;) {
    const char* name = nullptr;
    size_t length = 0;
    unsigned char type = DT_UNKNOWN;
    int got = NextEntry(s, &name, &length, &type);
    if (got == 0) return FailWith(dos::kErrorNoMoreFiles);
    if (got < 0) return -1;
    // A listing's entries come matched by their extension already.
    const bool matched = s->match == Search::kEveryName ||
                         (s->match == Search::kByExtension && s->listing != nullptr);
    if (!matched && !WildcardMatch(s->pattern, s->patternLength, name, length)) continue;

    bool dots = name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
    bool hidden = name[0] == '.' && !dots;
    if (hidden && (s->mask & dos::kAttrHidden) == 0) continue;

    // The entry's type as the directory reports it; only an entry of unknown type is asked.
    struct stat st;
    bool haveStat = false;
    if (type == DT_UNKNOWN) {
      // A directory that cannot be opened again to ask fails the search: the entry is not
      // passed over unseen.
      int dirFd = DirectoryFd(s);
      if (dirFd < 0) return Fail();
      if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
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
    if (full && !haveStat && fstatat(DirectoryFd(s), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      haveStat = true;
    }
    if (full && haveStat) FillFromStat(st, record);
    memcpy(record->name, name, length + 1);
    lastReported = s->listing;
    return 0;
  }
}

thread_local FoundDirectory* workerDirectory = nullptr;

// The name in path when path is the directory's path (length bytes, ending with its separator)
// followed by a name; null when it is not.
const char* NameIn(const char* directory, size_t length, const char* path) {
  if (length == 0 || directory[length - 1] != '/') return nullptr;
  if (strncmp(path, directory, length) != 0 || path[length] == '\0') return nullptr;
  const char* name = path + length;
  return strchr(name, '/') == nullptr ? name : nullptr;
}

}  // namespace

// Held and let go on the first thread only (the workers' pool lets a slot's hold go there once
// it has seen the slot done), for every file handed over, while the workers read the rest: the
// count has a cache line of its own (the record is allocated on a line's start), so that its
// changes do not take away the line the workers read.
constexpr size_t kCacheLine = 64;
struct FoundDirectory {
  int holds;
  char apart[kCacheLine - sizeof(int)];
  int fd;
  size_t pathLength;
  char path[1];  // pathLength characters and a terminator
};

// Directories held at a time, at most: a handle each, beside the walk's and the workers' files,
// within the limit of open files (a quarter of what it leaves beyond 16).  Files found beyond
// them are opened by their paths.
constexpr int kMostHeld = 128;
int heldDirectories = 0;

int MostHeld() {
  return HandleRoom(kMostHeld);
}

FoundDirectory* HoldFoundDirectory() {
  Listing* l = lastReported;
  if (l == nullptr || l->pathLength == 0 || l->searches == 0) return nullptr;
  if (l->held == nullptr) {
    // The limit as it is once the walk has begun (the program raises it first).
    static const int most = MostHeld();
    if (heldDirectories >= most) return nullptr;
    int fd = ListingFd(l);
    if (fd < 0) return nullptr;
    const size_t size = sizeof(FoundDirectory) + l->pathLength;
    auto* d = static_cast<FoundDirectory*>(
        aligned_alloc(kCacheLine, (size + kCacheLine - 1) / kCacheLine * kCacheLine));
    if (d == nullptr) return nullptr;
    // The listing's handle, shared: the listing's own hold keeps it open while the listing
    // lives, and the last hold closes it.
    d->fd = fd;
    l->fdHeld = true;
    d->holds = 1;  // the listing's own
    ++heldDirectories;
    d->pathLength = l->pathLength;
    memcpy(d->path, l->path, l->pathLength + 1);
    l->held = d;
  }
  ++l->held->holds;
  return l->held;
}

void ReleaseFoundDirectory(FoundDirectory* directory) {
  if (directory == nullptr || --directory->holds != 0) return;
  close(directory->fd);
  free(directory);
  --heldDirectories;
}

void OpenFoundFilesIn(FoundDirectory* directory) {
  workerDirectory = directory;
}

int OpenFoundFile(const char* path, int flags) {
  if (OnWorkerThread()) {
    // The listings are the walk's, on the first thread; a worker has the directory it was
    // given.
    const FoundDirectory* d = workerDirectory;
    const char* name = d != nullptr ? NameIn(d->path, d->pathLength, path) : nullptr;
    return name != nullptr ? openat(d->fd, name, flags, 0) : -2;
  }
  Listing* l = lastReported;
  if (l == nullptr || l->pathLength == 0 || l->searches == 0) return -2;
  const char* name = NameIn(l->path, l->pathLength, path);
  if (name == nullptr) return -2;
  int fd = ListingFd(l);
  // (With a mode, which the flags never use, the call goes straight to the system.)
  return fd >= 0 ? openat(fd, name, flags, 0) : -2;
}

namespace {

// FindFirst, and FindFirstAgain with again.
int StartSearch(const char* pattern, uint8_t attributeMask, dos::FindRecord* record, bool again) {
  if (record == nullptr) return FailWith(EINVAL);
  // A search still open in this record ends here, as a new search replaces it on DOS.
  if (Search* old = SearchOf(record)) EndSearch(old, record);
  if (image::IsImageSearch(record)) image::FindClose(record);
  memset(record->state, 0, sizeof record->state);
  if (pattern == nullptr) return FailWith(ENOENT);
  // A pattern on a disk image's drive: the image's volume answers.
  if (image::Routes(pattern)) return image::FindFirst(pattern, attributeMask, record);

  // The directory part runs up to and including the last '/'; empty is the current directory.
  size_t length = strlen(pattern);
  const char* slash = strrchr(pattern, '/');
  size_t dirLength = slash ? static_cast<size_t>(slash - pattern) + 1 : 0;
  size_t nameLength = length - dirLength;
  if (dirLength >= platform::kPathMax || nameLength >= platform::kFileNameMax) {
    return FailWith(ENAMETOOLONG);
  }
  if (nameLength == 0) return FailWith(ENOENT);  // a directory alone names no entry
  const char* namePart = pattern + dirLength;
  char dirPath[platform::kPathMax];
  if (dirLength == 0) {
    dirPath[0] = '.';
    dirPath[1] = '\0';
    dirLength = 1;
  } else {
    memcpy(dirPath, pattern, dirLength);
    dirPath[dirLength] = '\0';
  }

  int index = 0;
  while (index < kMaxSearches && searches[index].open) ++index;
  if (index == kMaxSearches) return FailWith(EMFILE);

  bool tooLarge = false;
  Listing* listing = ListingOf(dirPath, dirLength, again, &tooLarge);
  DIR* dir = nullptr;
  if (listing == nullptr) {
    if (!tooLarge) return -1;
    while ((dir = opendir(dirPath)) == nullptr) {
      if (!CriticalError(errno, false, DiskArea::kDirectory, -1)) return Fail();
    }
  }
  if (listing != nullptr && listing == idleOpen) {
    // A directory left open is held while searches walk it again as one opened again for its
    // subdirectories is (within the same limit): each directory above the walk's holds one.
    idleOpen = nullptr;
    if (!listing->reopened && listing->fd >= 0) {
      if (reopenedListings < MostReopened()) {
        listing->reopened = true;
        ++reopenedListings;
      } else {
        CloseListingFd(listing);
      }
    }
  }
  Search* s = &searches[index];
  s->open = true;
  s->listing = listing;
  s->cursor = 0;
  s->dir = dir;
  if (listing != nullptr) ++listing->searches;
  s->owner = record;
  s->generation = nextGeneration++;
  if (nextGeneration == 0) nextGeneration = 1;
  s->mask = attributeMask;
  s->patternLength = static_cast<uint16_t>(nameLength);
  memcpy(s->pattern, namePart, nameLength);
  s->pattern[nameLength] = '\0';
  // "*" before the last point matches every base; then an extension pattern that begins with
  // '*' matches every extension, and one without wildcards of at most four characters matches
  // the extensions equal to it regardless of case.
  s->match = Search::kByPattern;
  const char* point = static_cast<const char*>(memrchr(namePart, '.', nameLength));
  const size_t baseLength = point != nullptr ? static_cast<size_t>(point - namePart) : nameLength;
  if (baseLength == 1 && namePart[0] == '*') {
    const char* ext = point != nullptr ? point + 1 : namePart + nameLength;
    const size_t extLength = static_cast<size_t>(namePart + nameLength - ext);
    if (extLength > 0 && ext[0] == '*') {
      s->match = Search::kEveryName;
    } else if (extLength <= 4 && memchr(ext, '*', extLength) == nullptr &&
               memchr(ext, '?', extLength) == nullptr) {
      s->match = Search::kByExtension;
      s->extension = ExtensionOf(namePart, nameLength);
    }
  }
  PutState(record, index, s->generation);
  return dos::FindNext(record);
}

}  // namespace

void StartReadingAhead(int threads) {
  using namespace ahead;
  if (readers != nullptr || threads < 1) return;
  // A reading holds its directory open: as many at a time as the held directories may be.
  const int half = MostHeld() / 2;
  const int most = half < kAheadMost ? half : kAheadMost;
  if (most < 2) return;
  readers = new (std::nothrow) Readers;
  if (readers == nullptr) return;
  readers->most = most;
  for (int i = 0; i < threads && i < 4; ++i) {
    if (pthread_create(&readers->threads[i], nullptr, Read, nullptr) != 0) break;
    ++readers->threadCount;
  }
  if (readers->threadCount == 0) {
    delete readers;
    readers = nullptr;
  }
}

void StopReadingAhead() {
  using namespace ahead;
  if (readers == nullptr) return;
  pthread_mutex_lock(&readers->lock);
  readers->stopping = true;
  pthread_cond_broadcast(&readers->work);
  pthread_mutex_unlock(&readers->lock);
  for (int i = 0; i < readers->threadCount; ++i) pthread_join(readers->threads[i], nullptr);
  for (Reading& r : readers->readings) {
    FreeReadingListing(r.listing);
    free(r.path);
  }
  for (int i = 0; i < readers->count; ++i) {
    Request& r = readers->requests[(readers->first + i) % kMostRequests];
    free(r.path);
    LetParentGo(r.parent);
  }
  delete readers;
  readers = nullptr;
}

}  // namespace host

namespace dos {

int FindFirst(const char* pattern, uint8_t attributeMask, FindRecord* record) {
  return host::StartSearch(pattern, attributeMask, record, false);
}

int FindFirstAgain(const char* pattern, uint8_t attributeMask, FindRecord* record) {
  return host::StartSearch(pattern, attributeMask, record, true);
}

int FindNext(FindRecord* record) {
  host::emu::Service();  // the timer goes on during a walk
  if (host::image::IsImageSearch(record)) return host::image::FindNext(record);
  host::Search* s = host::SearchOf(record);
  if (s == nullptr) return host::FailWith(ENOENT);
  if (host::ReadMatching(s, record) == 0) return 0;
  int error = LastError();
  host::EndSearch(s, record);
  return host::FailWith(error);
}

void FindClose(FindRecord* record) {
  if (host::image::IsImageSearch(record)) {
    host::image::FindClose(record);
    return;
  }
  if (host::Search* s = host::SearchOf(record)) host::EndSearch(s, record);
}

}  // namespace dos
