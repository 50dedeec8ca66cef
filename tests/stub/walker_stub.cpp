// TEMPORARY, test-only: a walker that yields nothing, so that the program links until the
// real walker is in the tree.  Not part of the core; the build drops it once
// scanner/walker.cpp exists.
#include <cstdlib>
#include <cstring>

#include "scanner/walker.h"

WalkerState Walker;

int16_t InicializarRecursión(char* arg, const char* const* masks, int16_t count) {
  if (Walker.DirStack == nullptr) {
    Walker.DirStack = static_cast<dos::FindRecord*>(calloc(kWalkMaxDepth, sizeof(dos::FindRecord)));
    Walker.fileRecord = static_cast<dos::FindRecord*>(calloc(1, sizeof(dos::FindRecord)));
  }
  if (Walker.DirStack == nullptr || Walker.fileRecord == nullptr) return 1;
  if (strlen(arg) + 7 > kWalkPathSize) return 1;
  Walker.masks = masks;
  Walker.maskCount = count;
  return 0;
}

int16_t NextFile(char* out) {
  out[0] = '\0';
  return 1;
}
