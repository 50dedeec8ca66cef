// The directory walker: turns the scan argument into a stream of file paths, one at a time,
// without recursion and without building a list of files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/config.h"
#include "platform/dos.h"

// The walker's path buffers hold a full host path on a host, and DOS's 128 characters on DOS.
inline constexpr size_t kWalkPathSize = platform::kHostRules ? platform::kPathMax : 128;
// Directory levels below the starting directory whose subdirectories can be searched.
inline constexpr int kWalkMaxDepth = 256;

enum WalkMode : int16_t { SpecMode = 0, TreeMode = 1 };

struct WalkerState {
  int16_t mode;
  const char* const* masks;
  int16_t maskCount;
  int16_t maskIndex;
  char dirPath[kWalkPathSize];
  char searchSpec[kWalkPathSize];
  char fileName[kWalkPathSize];
  int16_t depth;
  int16_t fileSearchActive;
  int16_t dirSearchActive;
  dos::FindRecord* fileRecord;  // heap
  dos::FindRecord* DirStack;    // heap, kWalkMaxDepth records
};

// The program's one walk.
extern WalkerState Walker;

// The point test: 1 when the argument is a file specification (SpecMode), 0 when it names a
// directory tree (TreeMode).  On DOS an argument with a point anywhere is a specification.  On
// a host only a point after the first character of the last component counts, and "." and
// ".." are directories: ".", "..", "./games", "/home/ana/.local/games" and "old.dir/" are
// trees, "/srv/old.dir", "*.COM" and "PAC.COM" specifications.
int16_t IsFileSpecDos(const char* arg);
int16_t IsFileSpecHost(const char* arg);
inline int16_t IsFileSpec(const char* arg) {
  return platform::kHostRules ? IsFileSpecHost(arg) : IsFileSpecDos(arg);
}

// Prepares a walk of arg (a writable buffer of kWalkPathSize characters, to which a separator
// may be appended) with the mask list.  0 when ready, 1 when the walker's memory is not
// available or arg does not fit its buffers (a tree's path with its separator and the longest
// mask, or "*.*", must fit).  An empty arg becomes a single separator, the root: of the
// current drive on DOS, of the file system on a host.  It may be called again after a walk,
// finished or not; it then ends any search still open and reuses its memory.
int16_t InicializarRecursión(char* arg, const char* const* masks, int16_t count);

// 0 with the full path of the next file in out (kWalkPathSize characters), 1 when the walk is
// over.  Directories are walked down to kWalkMaxDepth - 1 levels below the starting one; a
// deeper directory, a directory whose path would not fit the buffers and a file whose path
// would not fit out are passed over, and each is kept as a failure (see NextWalkFailure).
int16_t NextFile(char* out);

// The walk goes on past what it cannot search, as DOS's find counts a failed search as the end
// of the entries; but each directory it could not search, and each entry it had to pass over,
// is kept for the caller, who drains them with NextWalkFailure after each NextFile (a
// directory that merely has no matching entry is no failure).
enum WalkFailureKind : uint8_t {
  kWalkCannotRead,   // the directory's search failed: error is the system's error number
  kWalkTooDeep,      // a directory more than kWalkMaxDepth - 1 levels down was not entered
  kWalkPathTooLong,  // a directory or file whose path does not fit the buffers was passed over
};
// Room for a directory path, one name after it and a separator.
inline constexpr size_t kWalkFailurePathSize = kWalkPathSize + platform::kFileNameMax + 1;
struct WalkFailure {
  WalkFailureKind kind;
  int error;
  char path[kWalkFailurePathSize];  // a directory's path ends with its separator
};
// How many failures are kept between two drains; later ones are only counted.
inline constexpr int kWalkFailureSlots = 16;

// 0 with the oldest failure not yet drained in failure (which is then forgotten), 1 when none
// is left.
int16_t NextWalkFailure(WalkFailure* failure);
// The failures that found the queue full since the walk was prepared or this was last asked.
uint32_t TakeDroppedWalkFailures();

// A walk set aside while another runs (kestrum-scan walks the drives of a disk image it meets
// inside its walk): WalkerSuspend keeps the walk's whole state and leaves the walker as it was
// before it was first prepared, so that the next InicializarRecursión gets memory of its own;
// WalkerResume ends that inner walk, frees its memory and takes the kept walk up where it was.
struct WalkerContext {
  WalkerState state;
  size_t longestMask;
  size_t dirPathLength;
  int16_t walkOver;
  WalkFailure* failures;
  int16_t failureFirst;
  int16_t failureCount;
  uint32_t failuresDropped;
  int16_t dirFailed;
  int16_t dirStackReady;
};
void WalkerSuspend(WalkerContext* context);
void WalkerResume(const WalkerContext* context);

// Asked before the walk enters each subdirectory it found, with the subdirectory's full path
// (ending with its separator) and where its name begins there: nonzero keeps the walk out of
// it and of everything below it, silently.  Without one (the program's walk) every
// subdirectory is entered.  It stays set for later walks; null takes it away.
using WalkDirectoryFilter = int16_t (*)(const char* path, size_t nameStart);
void SetWalkDirectoryFilter(WalkDirectoryFilter filter);

// The mask (an index into the walk's masks) whose files the caller keeps only when their names
// say they are disk images or containers (platform::HasDiskImageName, platform::IsContainerName):
// the find services may then leave the others out.  -1 (as before it is first set): none.  It
// stays set for later walks.
void SetWalkContainerPass(int16_t maskIndex);

// The walk's steps; each answers 0 when it found something and 1 when nothing is left.
int16_t NextFileInDir();
int16_t NextSubdirectory();
int16_t NextTreeFile();
