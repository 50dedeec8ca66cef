// bench_walk [--dir BASE] [--files N] [--seed S]
//
// Walks a generated tree of N files (100 000 by default, kept in BASE, /tmp by default, and
// reused by later runs) with the walker and mask "*.COM", then runs find BASE -iname '*.com'
// on the same tree, and prints the paths per second of both and their ratio, from one run
// each after one untimed warm-up run each.  It also prints the walker's peak memory when
// walking a tree of N / 10 files and one of N files: the walk holds no list, so the two agree.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/tree_gen.h"
#include "scanner/walker.h"

namespace {

// The tree for (files, seed) under base, reused when a complete one is there.
bool EnsureTree(const std::string& base, uint64_t files, uint64_t seed, std::string* root) {
  *root = base + "/kestrum-bench-" + std::to_string(files) + "-s" + std::to_string(seed);
  treegen::TreeOptions options;
  options.files = files;
  options.seed = seed;
  treegen::TreeStats stats;
  std::string error;
  if (treegen::EnsureTree(*root, options, &stats, &error) != 0) {
    fprintf(stderr, "bench_walk: %s\n", error.c_str());
    return false;
  }
  return true;
}

// The walker over root with "*.COM": the number of paths (and a sum of their lengths, so the
// work cannot be left out).
uint64_t WalkTree(const std::string& root, uint64_t* lengths) {
  static const char* const masks[] = {"*.COM"};
  static char arg[kWalkPathSize];
  static char out[kWalkPathSize];
  snprintf(arg, sizeof arg, "%s", root.c_str());
  if (InicializarRecursión(arg, masks, 1) != 0) return 0;
  uint64_t paths = 0, sum = 0;
  while (NextFile(out) == 0) {
    ++paths;
    sum += strlen(out);
  }
  *lengths = sum;
  return paths;
}

// find root -iname '*.com', its output read through a pipe: the number of paths.
uint64_t RunFind(const std::string& root) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execlp("find", "find", root.c_str(), "-iname", "*.com", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  uint64_t lines = 0;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? lines : 0;
}

// The kB value of a /proc/self/status line ("VmHWM:"), or -1.
long StatusKb(const char* key) {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  size_t keyLength = strlen(key);
  while (fgets(line, sizeof line, f) != nullptr) {
    if (strncmp(line, key, keyLength) == 0) value = strtol(line + keyLength, nullptr, 10);
  }
  fclose(f);
  return value;
}

// The peak resident memory of a fresh process (forked from this one, its peak reset where the
// system allows) that walks root: kB, or -1.
long WalkPeakKb(const std::string& root, uint64_t* paths) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int clear = open("/proc/self/clear_refs", O_WRONLY);
    if (clear >= 0) {
      if (write(clear, "5", 1) != 1) {
      }
      close(clear);
    }
    uint64_t lengths = 0;
    long result[2];
    result[1] = static_cast<long>(WalkTree(root, &lengths));
    result[0] = StatusKb("VmHWM:");
    if (write(fds[1], result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  long result[2] = {-1, 0};
  if (read(fds[0], result, sizeof result) != sizeof result) result[0] = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  *paths = static_cast<uint64_t>(result[1]);
  return result[0];
}

int Usage() {
  fprintf(stderr, "usage: bench_walk [--dir BASE] [--files N] [--seed S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  treegen::BenchArgs args;
  if (!treegen::ParseBenchArgs(argc, argv, "bench_walk", &args)) return 2;
  const std::string& base = args.base;
  uint64_t files = args.files, seed = args.seed;
  if (files < 10) return Usage();

  std::string small, large;
  if (!EnsureTree(base, files / 10, seed, &small) || !EnsureTree(base, files, seed, &large)) {
    return 1;
  }

  uint64_t lengths = 0;
  WalkTree(large, &lengths);  // warm-up
  RunFind(large);

  double start = treegen::MonotonicSeconds();
  uint64_t walked = WalkTree(large, &lengths);
  double walkSeconds = treegen::MonotonicSeconds() - start;
  start = treegen::MonotonicSeconds();
  uint64_t found = RunFind(large);
  double findSeconds = treegen::MonotonicSeconds() - start;

  double walkRate = static_cast<double>(walked) / walkSeconds;
  double findRate = static_cast<double>(found) / findSeconds;
  printf("walker \"*.COM\":        %8llu paths in %.3f s: %10.0f paths/s\n",
         static_cast<unsigned long long>(walked), walkSeconds, walkRate);
  printf("find -iname '*.com':   %8llu paths in %.3f s: %10.0f paths/s\n",
         static_cast<unsigned long long>(found), findSeconds, findRate);
  printf("walker / find:         %.2f\n", findRate > 0 ? walkRate / findRate : 0.0);
  if (walked != found) printf("note: the two found different numbers of paths\n");

  uint64_t smallPaths = 0, largePaths = 0;
  long smallKb = WalkPeakKb(small, &smallPaths);
  long largeKb = WalkPeakKb(large, &largePaths);
  printf(
      "walker peak memory (VmHWM): %ld kB for %llu files (%llu paths), %ld kB for %llu files "
      "(%llu paths)\n",
      smallKb, static_cast<unsigned long long>(files / 10),
      static_cast<unsigned long long>(smallPaths), largeKb, static_cast<unsigned long long>(files),
      static_cast<unsigned long long>(largePaths));
  return 0;
}
