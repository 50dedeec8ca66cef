// The companion path of a program file: the file with the program's name and the extension
// COM beside it, which DOS would run in the program's place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/config.h"

// Room for any program path the platform can hand over, with ".COM" appended.
inline constexpr size_t kCompanionPathSize = platform::kPathMax + 4;

// Writes the companion path of programPath into out (outSize characters).  On DOS everything
// after the last point is replaced by "COM".  On a host only a point in the file name counts
// (not one in a directory name, nor a leading one, which marks a hidden name), and "COM"
// replaces what follows it.  A name without a point gets ".COM" appended.  0 when written,
// 1 when the result does not fit (out is then left empty).
int16_t MakeCompanionPath(const char* programPath, char* out, size_t outSize);
