// Paths as the platform spells them.
#pragma once

#include <cstring>

#include "platform/config.h"

namespace platform {

// The file name of a path: everything after its last separator (the whole path without one).
inline const char* FileNamePart(const char* path) {
  const char* separator = strrchr(path, kPathSeparator);
  return separator != nullptr ? separator + 1 : path;
}
inline char* FileNamePart(char* path) {
  return const_cast<char*>(FileNamePart(static_cast<const char*>(path)));
}

}  // namespace platform
