// The files a fuzz target writes its inputs to: real files, by real paths, in a directory of the
// target's own (in memory under /dev/shm when there is one, else under /tmp), made at the first
// call and removed with its files when the program ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzscratch {

inline constexpr int kMostFiles = 8;

struct Files {
  char directory[64];
  char paths[kMostFiles][96];
  int count;
};

inline Files& TheFiles() {
  static Files files;
  return files;
}

inline void RemoveFiles() {
  Files& f = TheFiles();
  for (int i = 0; i < f.count; ++i) unlink(f.paths[i]);
  rmdir(f.directory);
}

// The path of the file called name in the directory: the same text for the same name.
inline const char* Path(const char* name) {
  Files& f = TheFiles();
  if (f.directory[0] == '\0') {
    struct stat st;
    const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
    snprintf(f.directory, sizeof f.directory, "%s/kestrum-fuzz-XXXXXX", base);
    if (mkdtemp(f.directory) == nullptr) abort();
    atexit(RemoveFiles);
  }
  char path[sizeof f.paths[0]];
  snprintf(path, sizeof path, "%s/%s", f.directory, name);
  for (int i = 0; i < f.count; ++i) {
    if (strcmp(f.paths[i], path) == 0) return f.paths[i];
  }
  if (f.count == kMostFiles) abort();
  memcpy(f.paths[f.count], path, sizeof path);
  return f.paths[f.count++];
}

}  // namespace fuzzscratch
