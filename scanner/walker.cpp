// The directory walker: a depth-first, pre-order walk driven by find-first and find-next, one
// find record per directory level, so that a parent's search resumes where it stopped once a
// subdirectory is finished.
#include "scanner/walker.h"

#include <cstdlib>
#include <cstring>

#include "platform/path.h"

WalkerState Walker;

namespace {

constexpr char kSeparator = platform::kPathSeparator;
// Every file, never a directory; the walk reads only the names.
constexpr uint8_t kFileMask = 0x27 | dos::kFindNamesOnly;
// Files and directories, hidden and system ones included; the walk keeps the directories.
constexpr uint8_t kListMask = 0x1F | dos::kFindNarrowed;
const char kAllNames[] = "*.*";

// The longest text appended to dirPath to form searchSpec: a mask, or "*.*".
size_t longestMask = 0;
// strlen(Walker.dirPath), kept as the walk changes it.
size_t dirPathLength = 0;
// 1 once NextFile has answered 1; it then keeps answering 1 until the walker is prepared again.
int16_t walkOver = 0;

// The failures not yet drained: a ring on the heap.
WalkFailure* failures = nullptr;  // allocated when the first failure is kept
// The records of DirStack from the first on that were made ready (zeroed) for a search: a
// level's record is when the walk first goes down to it, as most walks stay a few levels deep.
int16_t dirStackReady = 0;
int16_t failureFirst = 0;
int16_t failureCount = 0;
uint32_t failuresDropped = 0;
// 1 once a failure of the current directory's searches has been kept, so that a directory
// searched for several masks is reported once.
int16_t dirFailed = 0;
// Asked before each subdirectory is entered (SetWalkDirectoryFilter); null: every one is.
WalkDirectoryFilter directoryFilter = nullptr;
// The mask whose files are kept by their names only (SetWalkContainerPass); -1: none.
int16_t containerPass = -1;

// Keeps a failure of dir, or of the entry name in it (a subdirectory's path then ends with a
// separator, as dir does).
void KeepFailure(WalkFailureKind kind, int error, const char* dir, const char* name,
                 bool subdirectory) {
  if (failures == nullptr) {
    failures = static_cast<WalkFailure*>(calloc(kWalkFailureSlots, sizeof(WalkFailure)));
  }
  // Without room to keep it, the failure is still counted.
  if (failures == nullptr || failureCount == kWalkFailureSlots) {
    ++failuresDropped;
    return;
  }
  WalkFailure* f = &failures[(failureFirst + failureCount) % kWalkFailureSlots];
  ++failureCount;
  f->kind = kind;
  f->error = error;
  // dir fits kWalkPathSize and a name kFileNameMax, so the path and its separator fit.
  size_t dirLength = strlen(dir);
  size_t nameLength = name != nullptr ? strlen(name) : 0;
  memcpy(f->path, dir, dirLength);
  if (nameLength > 0) memcpy(f->path + dirLength, name, nameLength);
  size_t end = dirLength + nameLength;
  if (subdirectory) f->path[end++] = kSeparator;
  f->path[end] = '\0';
}

// After a find call that answered -1: a search that failed, rather than one that ran out of
// entries, is kept as the current directory's failure.
void NoteSearchEnd() {
  int error = dos::LastError();
  if (error == dos::kErrorNoMoreFiles || dirFailed) return;
  dirFailed = 1;
  KeepFailure(kWalkCannotRead, error, Walker.dirPath, nullptr, false);
}

// The length of a text, at most max (max when no terminator lies within max characters).
size_t BoundedLength(const char* text, size_t max) {
  const void* end = memchr(text, 0, max);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : max;
}

// out = a followed by b; the caller has made sure they fit kWalkPathSize.
void Join(char* out, const char* a, size_t aLength, const char* b) {
  size_t bLength = strlen(b);
  memmove(out, a, aLength);
  memcpy(out + aLength, b, bLength + 1);
}

int16_t IsDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

int16_t IsFileSpecDos(const char* arg) {
  return strchr(arg, '.') != nullptr ? 1 : 0;
}

int16_t IsFileSpecHost(const char* arg) {
  const char* last = platform::FileNamePart(arg);
  if (last[0] == '\0' || IsDotName(last)) return 0;
  return strchr(last + 1, '.') != nullptr ? 1 : 0;
}

int16_t InicializarRecursión(char* arg, const char* const* masks, int16_t count) {
  if (Walker.DirStack == nullptr) {
    Walker.DirStack =
        static_cast<dos::FindRecord*>(malloc(kWalkMaxDepth * sizeof(dos::FindRecord)));
    dirStackReady = 0;
  } else {
    for (int i = 0; i < dirStackReady; ++i) dos::FindClose(&Walker.DirStack[i]);
  }
  if (Walker.DirStack != nullptr && dirStackReady == 0) {
    memset(&Walker.DirStack[0], 0, sizeof(dos::FindRecord));
    dirStackReady = 1;
  }
  if (Walker.fileRecord == nullptr) {
    Walker.fileRecord = static_cast<dos::FindRecord*>(calloc(1, sizeof(dos::FindRecord)));
  } else {
    dos::FindClose(Walker.fileRecord);
  }
  failureFirst = 0;
  failureCount = 0;
  failuresDropped = 0;
  dirFailed = 0;
  if (Walker.DirStack == nullptr || Walker.fileRecord == nullptr) return 1;

  Walker.mode = SpecMode;
  Walker.masks = masks;
  Walker.maskCount = count;
  Walker.maskIndex = 0;
  Walker.depth = 0;
  Walker.fileSearchActive = 0;
  Walker.dirSearchActive = 0;
  Walker.dirPath[0] = '\0';
  Walker.searchSpec[0] = '\0';
  Walker.fileName[0] = '\0';
  dirPathLength = 0;
  walkOver = 0;
  if (arg == nullptr) return 1;

  longestMask = sizeof kAllNames - 1;
  for (int16_t i = 0; i < count; ++i) {
    size_t length = BoundedLength(masks[i], kWalkPathSize);
    if (length > longestMask) longestMask = length;
  }

  size_t length = BoundedLength(arg, kWalkPathSize);
  if (length == kWalkPathSize) return 1;

  if (IsFileSpec(arg)) {
    // dirPath = everything up to and including the last separator, fileName = the rest.
    memcpy(Walker.searchSpec, arg, length + 1);
    size_t dirLength = static_cast<size_t>(platform::FileNamePart(arg) - arg);
    memcpy(Walker.dirPath, arg, dirLength);
    Walker.dirPath[dirLength] = '\0';
    dirPathLength = dirLength;
    memcpy(Walker.fileName, arg + dirLength, length - dirLength + 1);
  } else {
    bool addSeparator = length == 0 || arg[length - 1] != kSeparator;
    size_t dirLength = length + (addSeparator ? 1 : 0);
    // searchSpec must hold the directory followed by the longest mask.
    if (dirLength + longestMask >= kWalkPathSize) return 1;
    if (addSeparator) {
      arg[length] = kSeparator;
      arg[length + 1] = '\0';
    }
    memcpy(Walker.dirPath, arg, dirLength + 1);
    dirPathLength = dirLength;
    memcpy(Walker.searchSpec, arg, dirLength + 1);
    Walker.mode = TreeMode;
  }
  return 0;
}

void SetWalkDirectoryFilter(WalkDirectoryFilter filter) {
  directoryFilter = filter;
}

void SetWalkContainerPass(int16_t maskIndex) {
  containerPass = maskIndex;
}

int16_t NextFileInDir() {
  const size_t dirLength = dirPathLength;
  for (;;) {
    // A tree's directory is searched once for each mask in a row: the first search reads it,
    // the others take that reading.
    const uint8_t mask = Walker.mode == TreeMode && Walker.maskIndex == containerPass
                             ? uint8_t(kFileMask | dos::kFindNarrowed)
                             : kFileMask;
    int found = Walker.fileSearchActive ? dos::FindNext(Walker.fileRecord)
                : Walker.mode == TreeMode && Walker.maskIndex > 0
                    ? dos::FindFirstAgain(Walker.searchSpec, mask, Walker.fileRecord)
                    : dos::FindFirst(Walker.searchSpec, mask, Walker.fileRecord);
    if (found != 0) {
      Walker.fileSearchActive = 0;
      NoteSearchEnd();
      return 1;
    }
    Walker.fileSearchActive = 1;
    size_t nameLength = strlen(Walker.fileRecord->name);
    // A file whose full path would not fit the caller's buffer is passed over.
    if (dirLength + nameLength < kWalkPathSize) {
      memcpy(Walker.fileName, Walker.fileRecord->name, nameLength + 1);
      return 0;
    }
    KeepFailure(kWalkPathTooLong, 0, Walker.dirPath, Walker.fileRecord->name, false);
  }
}

int16_t NextSubdirectory() {
  for (;;) {
    dos::FindRecord* entry = &Walker.DirStack[Walker.depth];
    const size_t dirLength = dirPathLength;
    int found;
    if (Walker.dirSearchActive) {
      found = dos::FindNext(entry);
    } else {
      Join(Walker.searchSpec, Walker.dirPath, dirLength, kAllNames);
      Walker.dirSearchActive = 1;
      // Right after the directory's searches for the masks (when there were any).
      found = Walker.maskCount > 0 ? dos::FindFirstAgain(Walker.searchSpec, kListMask, entry)
                                   : dos::FindFirst(Walker.searchSpec, kListMask, entry);
    }

    if (found == 0) {
      if (IsDotName(entry->name) || (entry->attributes & dos::kAttrDirectory) == 0) continue;
      // No descent past the last DirStack entry, nor into a path that would not fit.
      size_t nameLength = strlen(entry->name);
      if (Walker.depth + 1 >= kWalkMaxDepth) {
        KeepFailure(kWalkTooDeep, 0, Walker.dirPath, entry->name, true);
        continue;
      }
      if (dirLength + nameLength + 1 + longestMask >= kWalkPathSize) {
        KeepFailure(kWalkPathTooLong, 0, Walker.dirPath, entry->name, true);
        continue;
      }
      memcpy(Walker.dirPath + dirLength, entry->name, nameLength);
      Walker.dirPath[dirLength + nameLength] = kSeparator;
      Walker.dirPath[dirLength + nameLength + 1] = '\0';
      if (directoryFilter != nullptr && directoryFilter(Walker.dirPath, dirLength) != 0) {
        Walker.dirPath[dirLength] = '\0';
        continue;
      }
      dirPathLength = dirLength + nameLength + 1;
      ++Walker.depth;
      if (Walker.depth >= dirStackReady) {
        memset(&Walker.DirStack[Walker.depth], 0, sizeof(dos::FindRecord));
        dirStackReady = int16_t(Walker.depth + 1);
      }
      Walker.dirSearchActive = 0;
      dirFailed = 0;
      return 0;
    }

    NoteSearchEnd();
    // The parent's search goes on; a failure of it is the parent's own.
    dirFailed = 0;
    if (Walker.depth == 0) return 1;
    // Climb: cut the last component, keeping the parent's separator; the parent's search
    // continues with find-next on its own entry.
    --Walker.depth;
    size_t cut = dirLength - 1;
    while (cut > 0 && Walker.dirPath[cut - 1] != kSeparator) --cut;
    Walker.dirPath[cut] = '\0';
    dirPathLength = cut;
  }
}

int16_t NextTreeFile() {
  for (;;) {
    if (Walker.maskIndex < Walker.maskCount) {
      Join(Walker.searchSpec, Walker.dirPath, dirPathLength, Walker.masks[Walker.maskIndex]);
      if (NextFileInDir() == 0) return 0;
      ++Walker.maskIndex;
      continue;
    }
    Walker.maskIndex = 0;
    if (NextSubdirectory() != 0) return 1;
  }
}

int16_t NextWalkFailure(WalkFailure* failure) {
  if (failureCount == 0) return 1;
  memcpy(failure, &failures[failureFirst], sizeof *failure);
  failureFirst = static_cast<int16_t>((failureFirst + 1) % kWalkFailureSlots);
  --failureCount;
  return 0;
}

uint32_t TakeDroppedWalkFailures() {
  uint32_t dropped = failuresDropped;
  failuresDropped = 0;
  return dropped;
}

void WalkerSuspend(WalkerContext* context) {
  context->state = Walker;
  context->longestMask = longestMask;
  context->dirPathLength = dirPathLength;
  context->walkOver = walkOver;
  context->failures = failures;
  context->failureFirst = failureFirst;
  context->failureCount = failureCount;
  context->failuresDropped = failuresDropped;
  context->dirFailed = dirFailed;
  context->dirStackReady = dirStackReady;
  Walker = WalkerState{};
  dirPathLength = 0;
  failures = nullptr;
  dirStackReady = 0;
}

void WalkerResume(const WalkerContext* context) {
  if (Walker.DirStack != nullptr) {
    for (int i = 0; i < dirStackReady; ++i) dos::FindClose(&Walker.DirStack[i]);
  }
  if (Walker.fileRecord != nullptr) dos::FindClose(Walker.fileRecord);
  free(Walker.DirStack);
  free(Walker.fileRecord);
  free(failures);
  Walker = context->state;
  longestMask = context->longestMask;
  dirPathLength = context->dirPathLength;
  walkOver = context->walkOver;
  failures = context->failures;
  failureFirst = context->failureFirst;
  failureCount = context->failureCount;
  failuresDropped = context->failuresDropped;
  dirFailed = context->dirFailed;
  dirStackReady = context->dirStackReady;
}

int16_t NextFile(char* out) {
  int16_t result = 1;
  if (!walkOver) result = Walker.mode == TreeMode ? NextTreeFile() : NextFileInDir();
  if (result != 0) walkOver = 1;
  size_t dirLength = dirPathLength;
  size_t nameLength = strlen(Walker.fileName);
  if (dirLength + nameLength >= kWalkPathSize) nameLength = kWalkPathSize - 1 - dirLength;
  memcpy(out, Walker.dirPath, dirLength);
  memcpy(out + dirLength, Walker.fileName, nameLength);
  out[dirLength + nameLength] = '\0';
  return result;
}
