// The DOS programs' code and data against their 64 KB segments, as their link measured them:
// a change that makes them grow shows here before it reaches a limit.
#include <cstdio>
#include <fstream>
#include <string>

int main() {
  const char* programs[] = {"KESTRUM.EXE", "KSCAN.EXE"};
  int missing = 0;
  for (const char* name : programs) {
    std::string path = std::string(KESTRUM_DOS_BUILD_DIR) + "/" + name + ".sizes";
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) {
      std::printf("%s: not built (%s)\n", name, path.c_str());
      ++missing;
      continue;
    }
    std::printf("%s\n", line.c_str());
  }
  return missing == 0 ? 0 : 1;
}
