// What the programs load: neither loads the sound library before a tone is to sound, and
// kestrum-scan, which never sounds one, loads the C library and nothing of C++'s.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

using testsupport::ScratchDir;

// The shared libraries the dynamic loader brought in for a run of argv (LD_DEBUG=libs).
std::string LibrariesLoaded(const ScratchDir& dir, const std::vector<std::string>& argv) {
  std::string prefix = dir.Path("libs");
  testsupport::RunResult r = testsupport::RunWith(argv, [&prefix] {
    setenv("LD_DEBUG", "libs", 1);
    setenv("LD_DEBUG_OUTPUT", prefix.c_str(), 1);
  });
  std::string all;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind("libs.", 0) == 0) all += testsupport::ReadFile(dir.Path(name));
    }
    closedir(d);
  }
  EXPECT_GE(r.status, 0);
  return all;
}

TEST(LoadedLibraries, NoSoundLibraryBeforeATone) {
  ScratchDir dir;
  dir.WriteFile("tree/A.COM", "x");
  std::string scan = LibrariesLoaded(dir, {KESTRUM_SCAN_BIN, "-j", "4", dir.Path("tree")});
  ASSERT_NE(scan.find("libc.so"), std::string::npos) << "LD_DEBUG said nothing";
  EXPECT_EQ(scan.find("libSDL2"), std::string::npos);
  // A sanitizer's runtime brings C++'s in with it.
  if (scan.find("libasan") == std::string::npos && scan.find("libtsan") == std::string::npos) {
    EXPECT_EQ(scan.find("libstdc++"), std::string::npos);
  }
  ScratchDir other;
  std::string kestrum = LibrariesLoaded(other, {KESTRUM_BIN});
  ASSERT_NE(kestrum.find("libc.so"), std::string::npos);
  EXPECT_EQ(kestrum.find("libSDL2"), std::string::npos);
}

}  // namespace
