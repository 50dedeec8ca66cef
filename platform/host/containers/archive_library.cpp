// libarchive, loaded when the first container is met.
#include "platform/host/containers/archive_library.h"

#include <dlfcn.h>

namespace host::containers {

namespace {

// Fills one static table with libarchive's functions on the first request and keeps the outcome,
// good or bad: later calls get the same pointer or the same reason, and a failed load is not tried
// again.
ArchiveLibrary library;
bool tried = false;
const ArchiveLibrary* loaded = nullptr;
const char* failure = nullptr;

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary(const char** error) {
  if (!tried) {
    tried = true;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a read. The handle
    // is never closed, so the pointers stay valid.
    void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      failure = dlerror();
    } else {
      bool complete = true;
#define KESTRUM_ARCHIVE_RESOLVE(name)                                       \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (library.name == nullptr) complete = false;
      KESTRUM_ARCHIVE_CALLS(KESTRUM_ARCHIVE_RESOLVE)
#undef KESTRUM_ARCHIVE_RESOLVE
      if (complete) {
        loaded = &library;
      } else {
        failure = "libarchive.so.13 lacks a function this program uses";
      }
    }
  }
  // On success *error is left untouched.
  if (loaded == nullptr && error != nullptr) *error = failure;
  return loaded;
}

}  // namespace host::containers
