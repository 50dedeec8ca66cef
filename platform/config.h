// What the core needs to know about the machine it is built for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

#if defined(KESTRUM_DOS)
// A position or a length in a file: DOS's file pointer is 32 bits.
using FileOffset = int32_t;
// Real-mode DOS: DOS's own path rules and limits.
inline constexpr bool kHostRules = false;
inline constexpr char kPathSeparator = '\\';
inline constexpr size_t kPathMax = 256;     // a full path with its terminator
inline constexpr size_t kFileNameMax = 13;  // 8.3 name with its terminator
#else
// A position or a length in a file: a host's files may be larger than DOS's 32 bits allow.
using FileOffset = int64_t;
// A host system: its own separator and path limit, case-preserving names.
inline constexpr bool kHostRules = true;
inline constexpr char kPathSeparator = '/';
inline constexpr size_t kPathMax = 4096;     // PATH_MAX, terminator included
inline constexpr size_t kFileNameMax = 256;  // NAME_MAX + 1
#endif

}  // namespace platform

// Storage of which each thread has a copy of its own: a host tests files on several threads
// (kestrum-scan's workers); DOS has one.
#if defined(KESTRUM_DOS)
#define KESTRUM_PER_THREAD
#else
#define KESTRUM_PER_THREAD thread_local
#endif
