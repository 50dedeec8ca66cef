// kestrum-gentree DIR --files N [--seed S]: writes a deterministic test tree into DIR.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/tree_gen.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: kestrum-gentree DIR --files N [--seed S]\n");
  return 2;
}

// Takes a whole decimal string or fails, leaving *value untouched: "12x" stops at the x and empty
// text converts nothing.
bool ParseNumber(const char* text, uint64_t* value) {
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a stale value would
  // reject a good number.
  errno = 0;
  unsigned long long v = strtoull(text, &end, 10);
  // strtoull accepts a minus sign and wraps the result, so "-1" would otherwise become
  // 18446744073709551615.
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  treegen::TreeOptions options;
  const char* dir = nullptr;
  bool haveFiles = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &options.files)) return Usage();
      haveFiles = true;
    } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      if (!ParseNumber(argv[++i], &options.seed)) return Usage();
    } else if (argv[i][0] != '-' && dir == nullptr) {
      dir = argv[i];
    } else {
      // Also reached by a second directory, or by --files or --seed as the last argument with no
      // value after it.
      return Usage();
    }
  }
  // Without --seed, options.seed keeps the value TreeOptions gave it.
  if (dir == nullptr || !haveFiles) return Usage();
  treegen::TreeStats stats;
  std::string error;
  if (treegen::GenerateTree(dir, options, &stats, &error) != 0) {
    fprintf(stderr, "kestrum-gentree: %s\n", error.c_str());
    return 1;
  }
  printf("%s: %s\n", dir, treegen::Summary(stats).c_str());
  return 0;
}
