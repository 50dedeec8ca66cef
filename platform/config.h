// What the core needs to know about the machine it is built for.
#pragma once

#include <cstddef>

namespace platform {

#if defined(KESTRUM_DOS)
// Real-mode DOS: DOS's own path rules and limits.
inline constexpr bool kHostRules = false;
inline constexpr char kPathSeparator = '\\';
inline constexpr size_t kPathMax = 256;     // a full path with its terminator
inline constexpr size_t kFileNameMax = 13;  // 8.3 name with its terminator
#else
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
