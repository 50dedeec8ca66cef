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

// Prepares a walk of arg (a writable buffer of kWalkPathSize characters, to which a separator
// may be appended) with the mask list.  0 when ready, 1 when the walker's memory is not
// available or arg does not fit its buffers.  It may be called again once a walk is over;
// it then ends any search still open and reuses its memory.
int16_t InicializarRecursión(char* arg, const char* const* masks, int16_t count);

// 0 with the full path of the next file in out (kWalkPathSize characters), 1 when the walk is
// over.
int16_t NextFile(char* out);

// The walk's steps; each answers 0 when it found something and 1 when nothing is left.
int16_t NextFileInDir();
int16_t NextSubdirectory();
int16_t NextTreeFile();
