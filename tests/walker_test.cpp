// The directory walker: the order it yields paths in, what it never yields, file
// specifications, and its limits.
#include "scanner/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support.h"

namespace {

// levels directories named dirName, each inside the one before below root, each holding F.COM
// and a file named longName: made relative to each directory's handle, since the deeper paths
// pass the host's limit.
void MakeLongChain(const std::string& root, int levels, const std::string& dirName,
                   const std::string& longName) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < levels; ++level) {
    for (const std::string& name : {std::string("F.COM"), longName}) {
      int f = openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(f, 0);
      close(f);
    }
    ASSERT_EQ(mkdirat(fd, dirName.c_str(), 0755), 0);
    int next = openat(fd, dirName.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  close(fd);
}

using testsupport::ScratchDir;
using Paths = std::vector<std::string>;

const char* const kComMask[] = {"*.COM"};

// Walks arg with the masks; every path NextFile yields, in order.  The buffers are exactly
// as large as the walker's contract says, so the sanitizers see any write past them.
Paths Walk(const std::string& arg, const char* const* masks = kComMask, int16_t count = 1,
           int16_t* init = nullptr) {
  std::vector<char> argBuffer(kWalkPathSize, '\0');
  std::vector<char> out(kWalkPathSize, '\0');
  memcpy(argBuffer.data(), arg.c_str(), std::min(arg.size() + 1, argBuffer.size()));
  Paths paths;
  int16_t ready = InicializarRecursión(argBuffer.data(), masks, count);
  if (init != nullptr) *init = ready;
  if (ready != 0) return paths;
  while (paths.size() < 100000 && NextFile(out.data()) == 0) paths.push_back(out.data());
  EXPECT_EQ(NextFile(out.data()), 1) << "a finished walk stays finished";
  return paths;
}

Paths Sorted(Paths p) {
  std::sort(p.begin(), p.end());
  return p;
}

bool IsComName(const std::string& name) {
  size_t point = name.rfind('.');
  if (point == std::string::npos) return false;
  std::string ext = name.substr(point + 1);
  for (char& c : ext) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return ext == "COM";
}

// The walk's order written plainly: in each directory, its COM files in directory order,
// then each subdirectory's whole walk, in directory order.  Links and special files are
// skipped as the host's find skips them.
void ExpectedComWalk(const std::string& dir, Paths* out) {
  std::vector<std::string> files, dirs;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (lstat((dir + name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && IsComName(name)) files.push_back(name);
    if (S_ISDIR(st.st_mode)) dirs.push_back(name);
  }
  closedir(d);
  for (const std::string& f : files) out->push_back(dir + f);
  for (const std::string& sub : dirs) ExpectedComWalk(dir + sub + "/", out);
}

// The subdirectories of dir in directory order.
std::vector<std::string> DirOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && e->d_type == DT_DIR) names.push_back(name);
  }
  closedir(d);
  return names;
}

// Runs a walk with the current directory set to dir.
Paths WalkIn(const std::string& dir, const std::string& arg) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(dir.c_str()) != 0) return {"(chdir)"};
  Paths p = Walk(arg);
  if (chdir(cwd) != 0) return {"(chdir back)"};
  return p;
}

TEST(WalkerPointTest, HostAndDosRules) {
  struct Case {
    const char* arg;
    int16_t host;
    int16_t dos;
  };
  const Case cases[] = {
      {".", 0, 1},
      {"..", 0, 1},
      {"./games", 0, 1},
      {"/home/ana/.local/games", 0, 1},
      {"/srv/old.dir", 1, 1},
      {"*.COM", 1, 1},
      {"PAC.COM", 1, 1},
      {"games/PAC.COM", 1, 1},
      {"games", 0, 0},
      {"", 0, 0},
      {"/", 0, 0},
      {"old.dir/", 0, 1},
      {".hidden", 0, 1},
      {"a/..", 0, 1},
      {"..x", 1, 1},
      {"C:\\OLD.DIR", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFileSpecHost(c.arg), c.host) << c.arg;
    EXPECT_EQ(IsFileSpecDos(c.arg), c.dos) << c.arg;
  }
}

TEST(WalkerTest, ExampleTreeInPreOrderFilesBeforeSubdirectories) {
  ScratchDir root;
  root.WriteFile("A.COM", "x");
  root.WriteFile("B.EXE", "x");
  root.WriteFile("DOS/X.COM", "x");
  root.WriteFile("DOS/UTIL/Y.COM", "x");
  root.WriteFile("GAMES/Z.COM", "x");
  const std::string top = root.path() + "/";
  Paths expected = {top + "A.COM"};
  for (const std::string& sub : DirOrder(top)) {
    if (sub == "DOS") {
      expected.push_back(top + "DOS/X.COM");
      expected.push_back(top + "DOS/UTIL/Y.COM");
    } else {
      expected.push_back(top + "GAMES/Z.COM");
    }
  }
  EXPECT_EQ(Walk(root.path()), expected);
  EXPECT_EQ(Walk(top), expected);

  // The separator is appended to the caller's buffer.
  std::vector<char> arg(kWalkPathSize, '\0');
  memcpy(arg.data(), root.path().c_str(), root.path().size());
  ASSERT_EQ(InicializarRecursión(arg.data(), kComMask, 1), 0);
  EXPECT_EQ(std::string(arg.data()), top);

  // A file matching two masks is yielded once per mask, in mask order.
  const char* const two[] = {"*.COM", "A*.*"};
  Paths doubled = Walk(root.path(), two, 2);
  ASSERT_GE(doubled.size(), 2u);
  EXPECT_EQ(doubled[0], top + "A.COM");
  EXPECT_EQ(doubled[1], top + "A.COM");
  EXPECT_EQ(doubled.size(), expected.size() + 1);
}

TEST(WalkerTest, HiddenEntriesEmptyDirectoriesPointedNamesAndMixedCase) {
  ScratchDir root;
  root.WriteFile("a.com", "x");
  root.WriteFile("B.CoM", "x");
  root.WriteFile("c.exe", "x");
  root.WriteFile("README", "x");
  root.WriteFile(".H.COM", "x");
  root.WriteFile(".hidden/IN.COM", "x");
  root.WriteFile(".hidden/deep/.x/Q.com", "x");
  root.WriteFile("OLD.DIR/P.COM", "x");
  root.MakeDir("E1/E2/E3");
  root.MakeDir("E4");
  root.WriteFile("E4/only.exe", "x");
  const std::string top = root.path() + "/";
  Paths got = Walk(root.path());
  EXPECT_EQ(Sorted(got),
            Sorted({top + "a.com", top + "B.CoM", top + ".H.COM", top + ".hidden/IN.COM",
                    top + ".hidden/deep/.x/Q.com", top + "OLD.DIR/P.COM"}));
  Paths expected;
  ExpectedComWalk(top, &expected);
  EXPECT_EQ(got, expected);

  // Directories without a matching file yield nothing.
  EXPECT_EQ(Walk(top + "E1"), Paths{});
  EXPECT_EQ(Walk(top + "E4"), Paths{});
  EXPECT_EQ(Walk(top + "missing"), Paths{});
}

TEST(WalkerTest, FileSpecificationsSearchOneDirectory) {
  ScratchDir root;
  root.WriteFile("dir/PAC.COM", "x");
  root.WriteFile("dir/b.com", "x");
  root.WriteFile("dir/README", "x");
  root.WriteFile("dir/TOOL.EXE", "x");
  root.WriteFile("dir/SUB/DEEP.COM", "x");
  root.WriteFile("dir/OLD.DIR/IN.COM", "x");
  const std::string d = root.path() + "/dir/";
  struct Case {
    std::string arg;
    Paths expected;
  };
  const Case cases[] = {
      {d + "*.COM", {d + "PAC.COM", d + "b.com"}},
      {d + "*.*", {d + "PAC.COM", d + "README", d + "TOOL.EXE", d + "b.com"}},
      {d + "PAC.COM", {d + "PAC.COM"}},
      {d + "pac.com", {d + "PAC.COM"}},
      {d + "NONE.COM", {}},
      {d + "OLD.DIR", {}},  // a directory: a file search never yields one
      {d + "OLD.DIR/", {d + "OLD.DIR/IN.COM"}},
      {root.path() + "/none/*.COM", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Sorted(Walk(c.arg)), c.expected) << c.arg;

  EXPECT_EQ(WalkIn(d, "PAC.COM"), Paths{"PAC.COM"});
  EXPECT_EQ(Sorted(WalkIn(d, "*.COM")), (Paths{"PAC.COM", "b.com"}));
  EXPECT_EQ(Sorted(WalkIn(d, ".")),
            (Paths{"./OLD.DIR/IN.COM", "./PAC.COM", "./SUB/DEEP.COM", "./b.com"}));
}

TEST(WalkerTest, LinksAndFifosAreNeitherYieldedNorEntered) {
  ScratchDir root;
  root.WriteFile("REAL.COM", "x");
  root.WriteFile("sub/IN.COM", "x");
  ASSERT_EQ(symlink(".", root.Path("sub/loop").c_str()), 0);
  ASSERT_EQ(symlink("..", root.Path("sub/up").c_str()), 0);
  ASSERT_EQ(symlink("../REAL.COM", root.Path("sub/LINK.COM").c_str()), 0);
  ASSERT_EQ(mkfifo(root.Path("X.COM").c_str(), 0644), 0);
  const std::string top = root.path() + "/";
  EXPECT_EQ(Sorted(Walk(root.path())), (Paths{top + "REAL.COM", top + "sub/IN.COM"}));
  EXPECT_EQ(Walk(top + "X.COM"), Paths{});
}

TEST(WalkerTest, TreeDeeperThanTheWalkerCanFollowEndsCleanly) {
  ScratchDir root;
  std::string rel;
  for (int level = 0; level < 300; ++level) {
    root.WriteFile(rel + "F.COM", "x");
    rel += "d/";
  }
  Paths got = Walk(root.path());
  ASSERT_EQ(got.size(), static_cast<size_t>(kWalkMaxDepth));
  std::string deepest = root.path() + "/";
  for (int level = 0; level < kWalkMaxDepth - 1; ++level) deepest += "d/";
  EXPECT_EQ(got.back(), deepest + "F.COM");
}

// Paths beyond the buffers: each level is a 200-character directory holding F.COM and a COM
// file with a 250-character name.  The walk yields what fits and ends cleanly.
TEST(WalkerTest, PathsTooLongForTheBuffersArePassedOver) {
  ScratchDir root;
  const std::string dirName(200, 'd');
  const std::string longName = std::string(246, 'n') + ".COM";
  const int levels = 25;
  MakeLongChain(root.path(), levels, dirName, longName);

  Paths got = Walk(root.path());
  size_t expected = 0;
  for (int level = 0; level < levels; ++level) {
    size_t dirLength = root.path().size() + 1 + size_t(level) * (dirName.size() + 1);
    if (dirLength + strlen("*.COM") >= kWalkPathSize) break;
    expected += 1 + (dirLength + longName.size() < kWalkPathSize ? 1u : 0u);
  }
  EXPECT_EQ(got.size(), expected);
  EXPECT_LT(expected, static_cast<size_t>(2 * levels));
  for (const std::string& p : got) EXPECT_LT(p.size(), kWalkPathSize);
}

TEST(WalkerTest, ArgumentTooLongForTheBuffersIsRefused) {
  // A tree's argument must leave room for the separator and the longest mask.
  const size_t fits = kWalkPathSize - 1 - 1 - strlen("*.COM");
  int16_t init = -1;
  Walk("/" + std::string(fits - 1, 'a'), kComMask, 1, &init);
  EXPECT_EQ(init, 0);
  Walk("/" + std::string(fits, 'a'), kComMask, 1, &init);
  EXPECT_EQ(init, 1);
  Walk("/" + std::string(kWalkPathSize - 2, 'a') + ".COM", kComMask, 1, &init);
  EXPECT_EQ(init, 1);
  // No terminator within the buffer at all.
  std::vector<char> full(kWalkPathSize, 'a');
  EXPECT_EQ(InicializarRecursión(full.data(), kComMask, 1), 1);
  EXPECT_EQ(full.back(), 'a');
}

TEST(WalkerTest, PreparedAgainAfterAnUnfinishedWalkClosesItsSearches) {
  ScratchDir root;
  std::string rel;
  for (int level = 0; level < 10; ++level) {
    root.WriteFile(rel + "F.COM", "x");
    rel += "d/";
  }
  const int before = testsupport::OpenDescriptors();
  std::vector<char> arg(kWalkPathSize, '\0'), out(kWalkPathSize, '\0');
  memcpy(arg.data(), root.path().c_str(), root.path().size());
  ASSERT_EQ(InicializarRecursión(arg.data(), kComMask, 1), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(NextFile(out.data()), 0);
  EXPECT_GT(testsupport::OpenDescriptors(), before);
  EXPECT_EQ(Walk(root.path()).size(), 10u);
  EXPECT_EQ(testsupport::OpenDescriptors(), before);

  // An empty argument is the root.
  char empty[kWalkPathSize] = "";
  ASSERT_EQ(InicializarRecursión(empty, kComMask, 1), 0);
  EXPECT_STREQ(empty, "/");
  EXPECT_EQ(Walker.mode, TreeMode);
}

}  // namespace

namespace {

// Every failure the walker kept, as "PATH: KIND".
std::vector<std::string> DrainFailures() {
  std::vector<std::string> kept;
  static WalkFailure f;
  while (NextWalkFailure(&f) == 0) {
    const char* kind = f.kind == kWalkCannotRead ? "cannot read"
                       : f.kind == kWalkTooDeep  ? "too deep"
                                                 : "too long";
    kept.push_back(std::string(f.path) + ": " + kind);
  }
  return kept;
}

// What the walk passes over is kept for the caller: the directory one level too deep, and
// each directory and file whose path would not fit.  A walk without such places keeps none.
TEST(WalkerTest, PlacesPassedOverAreKeptForTheCaller) {
  ScratchDir root;
  std::string rel;
  for (int level = 0; level < kWalkMaxDepth + 2; ++level) {
    root.WriteFile(rel + "F.COM", "x");
    rel += "d/";
  }
  EXPECT_EQ(Walk(root.path()).size(), static_cast<size_t>(kWalkMaxDepth));
  std::string tooDeep = root.path() + "/";
  for (int level = 0; level < kWalkMaxDepth; ++level) tooDeep += "d/";
  EXPECT_EQ(DrainFailures(), std::vector<std::string>{tooDeep + ": too deep"});
  EXPECT_EQ(TakeDroppedWalkFailures(), 0u);

  // Names that fit a directory but not the path: a chain of 200-character directories, each
  // with F.COM and a file of a 250-character name.
  ScratchDir wide;
  const std::string dirName(200, 'd');
  const std::string longName = std::string(246, 'n') + ".COM";
  MakeLongChain(wide.path(), 25, dirName, longName);
  Paths got = Walk(wide.path());
  std::vector<std::string> kept = DrainFailures();
  // Each long file name that was not yielded, and the one directory that was not entered.
  size_t fileCount = 0, dirCount = 0;
  for (const std::string& k : kept) {
    if (k.find(longName + ": too long") != std::string::npos) ++fileCount;
    if (k.find(dirName + "/: too long") != std::string::npos) ++dirCount;
  }
  size_t levelsWalked = 0;
  for (const std::string& p : got) levelsWalked += p.substr(p.size() - 6) == "/F.COM" ? 1u : 0u;
  EXPECT_EQ(dirCount, 1u);
  EXPECT_EQ(fileCount + got.size(), 2 * levelsWalked);
  EXPECT_EQ(kept.size(), fileCount + dirCount);
  EXPECT_GT(fileCount, 0u);

  ScratchDir plain;
  plain.WriteFile("sub/A.COM", "x");
  EXPECT_EQ(Walk(plain.path()).size(), 1u);
  EXPECT_EQ(DrainFailures(), std::vector<std::string>{});
}

}  // namespace

namespace {

// A directory of the tree that becomes a symbolic link after its parent was read, while the walk
// is in a sibling, is not entered (the parent is no longer open then, and the directory is
// opened by its path): a link met inside the tree is never followed.
TEST(WalkerTest, SiblingSwappedForALinkWhileTheWalkIsElsewhereIsNotEntered) {
  ScratchDir root;
  root.WriteFile("t/one/A.COM", "x");
  root.WriteFile("t/two/B.COM", "x");
  root.WriteFile("outside/OUT.COM", "x");
  const std::string top = root.Path("t") + "/";
  const std::vector<std::string> order = DirOrder(top);
  ASSERT_EQ(order.size(), 2u);
  const std::string first = order[0], second = order[1];

  std::vector<char> arg(kWalkPathSize, '\0'), out(kWalkPathSize, '\0');
  memcpy(arg.data(), top.c_str(), top.size());
  ASSERT_EQ(InicializarRecursión(arg.data(), kComMask, 1), 0);
  ASSERT_EQ(NextFile(out.data()), 0);
  ASSERT_EQ(std::string(out.data()).rfind(top + first + "/", 0), 0u) << out.data();
  // Now the walk is in the first subdirectory; the second becomes a link to a place outside.
  ASSERT_EQ(rename((top + second).c_str(), root.Path("moved").c_str()), 0);
  ASSERT_EQ(symlink(root.Path("outside").c_str(), (top + second).c_str()), 0);
  Paths rest;
  while (rest.size() < 100 && NextFile(out.data()) == 0) rest.push_back(out.data());
  EXPECT_EQ(rest, Paths{});
  // The directory that was there was not searched, and says so.
  EXPECT_EQ(DrainFailures(), std::vector<std::string>{top + second + "/: cannot read"});
}

}  // namespace
