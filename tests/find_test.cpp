// The host's find-first and find-next: wildcards, attribute masks, what is never found, and
// searches as independent, bounded resources.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/host/dos/wildcard.h"
#include "tests/support.h"

namespace {

using testsupport::ScratchDir;

struct Found {
  std::string name;
  uint8_t attributes;
};

// Every entry a search yields, in the order it yields them.
// again: started with FindFirstAgain.
std::vector<Found> FindAll(const std::string& pattern, uint8_t mask, bool again = false) {
  std::vector<Found> found;
  dos::FindRecord record;
  memset(&record, 0, sizeof record);
  for (int r = again ? dos::FindFirstAgain(pattern.c_str(), mask, &record)
                     : dos::FindFirst(pattern.c_str(), mask, &record);
       r == 0; r = dos::FindNext(&record)) {
    found.push_back({record.name, record.attributes});
  }
  return found;
}

std::vector<std::string> SortedNames(const std::vector<Found>& found) {
  std::vector<std::string> names;
  for (const Found& f : found) names.push_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WildcardTest, DosMeaningNotAShells) {
  struct Case {
    const char* pattern;
    const char* name;
    int match;
  };
  const Case cases[] = {
      {"*.*", "README", 1},
      {"*.*", "A.COM", 1},
      {"*.*", ".profile", 1},
      {"*", "README", 1},
      {"*", "A.COM", 0},
      {"*", "foo.", 1},
      {"*.COM", "PAC.COM", 1},
      {"*.COM", "pac.com", 1},
      {"*.COM", "B.CoM", 1},
      {"*.COM", "PAC.COMX", 0},
      {"*.COM", "A.COM.TXT", 0},
      {"*.COM", "A.TXT.COM", 1},
      {"*.COM", "COM", 0},
      {"*.COM", ".COM", 1},
      {"PAC.COM", "pac.COM", 1},
      {"PAC.COM", "PACX.COM", 0},
      {"P?C.COM", "PIC.COM", 1},
      {"P?C.COM", "PC.COM", 0},
      {"*A*.C*", "XAY.CX", 1},
      // A '*' ends its part: what follows it in the pattern plays no part.
      {"*A*.C*", "XY.CX", 1},
      {"a*b*c.*", "aXbYbc.z", 1},
      {"A*B.COM", "AX.COM", 1},
      {"A*B.COM", "A.COM", 1},
      {"A*B.COM", "XB.COM", 0},
      {"A*.C*X", "AB.COM", 1},
      {"A*.C*X", "AB.EXE", 0},
      {"?*.COM", "A.COM", 1},
      {"?*.COM", ".COM", 0},
      {"*.*", ".", 1},
      {"*.*", "..", 1},
      {"\x82*.COM", "\x82t\x82.COM", 1},
      {"\x82*.COM", "\x90t.COM", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

// The run-time packing of a name's characters gives the compile-time one for every byte, in
// every place, at every length (letters of any case alike, no other byte changed).
TEST(WildcardTest, PackedNamesAtRunTimeAreTheConstantOnes) {
  for (int c = 0; c < 256; ++c) {
    for (size_t place = 0; place < 4; ++place) {
      char text[5] = {'a', 'Z', '.', '~', 'q'};
      text[place] = static_cast<char>(c);
      for (size_t length = 0; length <= 5; ++length) {
        ASSERT_EQ(host::PackedNameAt(text, length), host::PackedName(text, length))
            << "byte " << c << " at " << place << ", length " << length;
      }
    }
  }
  EXPECT_EQ(host::PackedNameAt("zip", 3), host::PackedNameAt("ZIP", 3));
}

TEST(FindTest, MaskSelectsHiddenAndDirectoriesAndFileSearchesFillTheRecord) {
  ScratchDir dir;
  dir.WriteFile("RO.COM", "12345", 0444);
  dir.WriteFile("RW.com", "", 0644);
  dir.WriteFile(".H.COM", "x", 0644);
  dir.WriteFile("README", "x", 0644);
  dir.MakeDir("SUB.COM");
  dir.MakeDir(".HIDDIR");

  EXPECT_EQ(SortedNames(FindAll(dir.Path("*.COM"), 0x21)),
            (std::vector<std::string>{"RO.COM", "RW.com"}));
  EXPECT_EQ(SortedNames(FindAll(dir.Path("*.COM"), 0x27)),
            (std::vector<std::string>{".H.COM", "RO.COM", "RW.com"}));
  EXPECT_EQ(SortedNames(FindAll(dir.Path("*.*"), 0x10)),
            (std::vector<std::string>{".", "..", "README", "RO.COM", "RW.com", "SUB.COM"}));
  EXPECT_EQ(SortedNames(FindAll(dir.Path("*"), 0x1F)),
            (std::vector<std::string>{".", "..", "README"}));  // ".HIDDIR" has an extension

  for (const Found& f : FindAll(dir.Path("*.*"), 0x1F)) {
    uint8_t expected = f.name == "." || f.name == ".." || f.name == "SUB.COM" ? 0x10
                       : f.name == ".HIDDIR"                                  ? 0x12
                       : f.name == ".H.COM"                                   ? 0x22
                                                                              : 0x20;
    EXPECT_EQ(f.attributes, expected) << f.name;
  }

  // A file search stats what it reports: read-only, size, date and time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  struct tm t = {};
  t.tm_year = 1999 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  t.tm_isdst = -1;
  times[1].tv_sec = mktime(&t);
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Path("RO.COM").c_str(), times, 0), 0);
  dos::FindRecord record;
  memset(&record, 0, sizeof record);
  ASSERT_EQ(dos::FindFirst(dir.Path("RO.COM").c_str(), 0x27, &record), 0);
  EXPECT_EQ(+record.attributes, 0x21);
  EXPECT_EQ(+record.size, 5u);
  EXPECT_EQ(+record.date, ((1999 - 1980) << 9) | (12 << 5) | 31);
  EXPECT_EQ(+record.time, (23 << 11) | (59 << 5) | 29);
  EXPECT_EQ(dos::FindNext(&record), -1);
  // Asked for names only, it leaves them out as a listing does.
  ASSERT_EQ(dos::FindFirst(dir.Path("RO.COM").c_str(), 0x27 | dos::kFindNamesOnly, &record), 0);
  EXPECT_EQ(+record.attributes, 0x20);
  EXPECT_EQ(+record.size, 0u);
  EXPECT_EQ(dos::FindNext(&record), -1);
}

// A narrowed search leaves out only what its caller drops: a listing's files, a file search's
// names that no disk image or container has (the caller still asks each name it gets).
TEST(FindTest, ANarrowedSearchKeepsWhatItsCallerKeeps) {
  ScratchDir dir;
  for (const char* name : {"GAME.ZIP", "a.Img", "old.tar.gz", "DISK.vhd", "X.LZH", "P.COM",
                           "README", "NOTE.ZIP2", "B.IM", "trail.", ".IMG"}) {
    dir.WriteFile(name, "x");
  }
  dir.MakeDir("SUB.ZIP");
  dir.MakeDir("TOOLS");
  EXPECT_EQ(
      SortedNames(FindAll(dir.Path("*.*"), 0x27 | dos::kFindNarrowed)),
      (std::vector<std::string>{".IMG", "DISK.vhd", "GAME.ZIP", "X.LZH", "a.Img", "old.tar.gz"}));
  EXPECT_EQ(SortedNames(FindAll(dir.Path("*.*"), 0x1F | dos::kFindNarrowed)),
            (std::vector<std::string>{".", "..", "SUB.ZIP", "TOOLS"}));
  // Taking the reading the other searches made changes nothing.
  EXPECT_EQ(SortedNames(FindAll(dir.Path("*.*"), 0x1F | dos::kFindNarrowed, true)),
            (std::vector<std::string>{".", "..", "SUB.ZIP", "TOOLS"}));
}

TEST(FindTest, NeverFindsLinksFifosSocketsOrDevices) {
  ScratchDir dir;
  dir.WriteFile("REAL.COM", "x");
  ASSERT_EQ(mkfifo(dir.Path("X.COM").c_str(), 0644), 0);
  ASSERT_EQ(symlink("REAL.COM", dir.Path("LINK.COM").c_str()), 0);
  ASSERT_EQ(symlink(".", dir.Path("LOOP").c_str()), 0);
  ASSERT_EQ(symlink("MISSING", dir.Path("DANGLE.COM").c_str()), 0);
  const std::string socketPath = dir.Path("S.COM");
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  ASSERT_EQ(bind(s, reinterpret_cast<const struct sockaddr*>(&address), sizeof address), 0);
  close(s);
  EXPECT_EQ(SortedNames(FindAll(dir.Path("*.*"), 0x3F)),
            (std::vector<std::string>{".", "..", "REAL.COM"}));
  EXPECT_EQ(SortedNames(FindAll(dir.Path("*.COM"), 0x27)), (std::vector<std::string>{"REAL.COM"}));
  // Nor a device.
  EXPECT_TRUE(FindAll("/dev/null", 0x3F).empty());
  EXPECT_TRUE(FindAll("/dev/zero", 0x27).empty());
}

// A subdirectory that becomes a symbolic link while its parent is being walked is not entered:
// links met inside a tree are never followed.
TEST(FindTest, SubdirectorySwappedForALinkDuringTheWalkIsNotEntered) {
  ScratchDir dir;
  dir.WriteFile("t/sub/IN.COM", "x");
  dir.WriteFile("outside/OUT.COM", "x");
  dos::FindRecord listing;
  ASSERT_EQ(dos::FindFirst(dir.Path("t/*.*").c_str(), 0x16, &listing), 0);
  ASSERT_EQ(rename(dir.Path("t/sub").c_str(), dir.Path("t/old").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path("outside").c_str(), dir.Path("t/sub").c_str()), 0);
  dos::FindRecord files;
  EXPECT_EQ(dos::FindFirst(dir.Path("t/sub/*.COM").c_str(), 0x27, &files), -1);
  EXPECT_TRUE(dos::LastError() == ENOTDIR || dos::LastError() == ELOOP) << dos::LastError();
  dos::FindClose(&files);
  dos::FindClose(&listing);
}

TEST(FindTest, PatternsRelativeToTheCurrentDirectoryAndMissingDirectories) {
  ScratchDir dir;
  dir.WriteFile("sub/PAC.COM", "x");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.Path("sub").c_str()), 0);
  std::vector<std::string> here = SortedNames(FindAll("PAC.COM", 0x27));
  std::vector<std::string> up = SortedNames(FindAll("../sub/*.COM", 0x27));
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(here, (std::vector<std::string>{"PAC.COM"}));
  EXPECT_EQ(up, (std::vector<std::string>{"PAC.COM"}));
  EXPECT_TRUE(FindAll(dir.Path("none/*.*"), 0x1F).empty());
  EXPECT_TRUE(FindAll(dir.Path("sub/"), 0x1F).empty());
}

// Searches in several records interleave; the searches of one directory share one reading of
// it, which holds the directory open while they walk it, and the directory searched last stays
// open after (one at most, for its next search); a stale, copied or garbage record is refused
// without harm; the table has an end.
TEST(FindTest, SearchesAreIndependentBoundedAndValidated) {
  ScratchDir dir;
  for (const char* name : {"A.COM", "B.COM", "C.COM"}) dir.WriteFile(name, "x");
  // Searched once to its end, the directory is the one left open (in place of any other).
  ASSERT_EQ(FindAll(dir.Path("*.COM"), 0x27).size(), 3u);
  const int before = testsupport::OpenDescriptors() - 1;

  dos::FindRecord one, two;
  memset(&one, 0, sizeof one);
  memset(&two, 0, sizeof two);
  std::vector<std::string> first, second;
  ASSERT_EQ(dos::FindFirst(dir.Path("*.COM").c_str(), 0x27, &one), 0);
  first.push_back(one.name);
  ASSERT_EQ(dos::FindFirst(dir.Path("*.COM").c_str(), 0x27, &two), 0);
  second.push_back(two.name);
  EXPECT_EQ(testsupport::OpenDescriptors(), before + 1);
  while (dos::FindNext(&one) == 0) {
    first.push_back(one.name);
    if (dos::FindNext(&two) == 0) second.push_back(two.name);
  }
  while (dos::FindNext(&two) == 0) second.push_back(two.name);
  EXPECT_EQ(first.size(), 3u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(testsupport::OpenDescriptors(), before + 1);
  EXPECT_EQ(dos::FindNext(&one), -1);  // exhausted stays exhausted
  // Another directory searched to its end takes the place of the first.
  dir.MakeDir("other");
  EXPECT_TRUE(FindAll(dir.Path("other/*.*"), 0x27).empty());
  EXPECT_EQ(testsupport::OpenDescriptors(), before + 1);

  // A copy does not continue its original's search, and FindClose releases the stream.
  ASSERT_EQ(dos::FindFirst(dir.Path("*.COM").c_str(), 0x27, &one), 0);
  dos::FindRecord copy = one;
  EXPECT_EQ(dos::FindNext(&copy), -1);
  dos::FindClose(&copy);
  EXPECT_EQ(dos::FindNext(&one), 0);
  dos::FindClose(&one);
  EXPECT_EQ(testsupport::OpenDescriptors(), before + 1);
  EXPECT_EQ(dos::FindNext(&one), -1);

  // Garbage in the state area never reaches a stream.
  dos::FindRecord garbage;
  for (int fill : {0x00, 0xFF, 0x4B, 0x01}) {
    memset(&garbage, fill, sizeof garbage);
    memcpy(garbage.state, "Kfnd", 4);
    EXPECT_EQ(dos::FindNext(&garbage), -1);
    dos::FindClose(&garbage);
  }

  // Many searches at once (the walker keeps up to 257), then the table's end is a failure.
  std::vector<dos::FindRecord> records(400);
  for (auto& r : records) memset(&r, 0, sizeof r);
  int opened = 0;
  while (opened < 400 &&
         dos::FindFirst(dir.Path("*.COM").c_str(), 0x27, &records[size_t(opened)]) == 0) {
    ++opened;
  }
  EXPECT_GE(opened, 257);
  EXPECT_LT(opened, 400);
  for (int i = 0; i < opened; ++i) dos::FindClose(&records[size_t(i)]);
  EXPECT_EQ(testsupport::OpenDescriptors(), before + 1);
}

}  // namespace

namespace {

// A directory is read once for the searches that follow one another in it, but a search
// started after the directory changed sees it as it is now: an entry added, one removed, one
// renamed, and a directory put in the place of another of the same name.
TEST(FindTest, ASearchAfterTheDirectoryChangedSeesItAsItIsNow) {
  ScratchDir dir;
  dir.WriteFile("d/A.COM", "x");
  dir.WriteFile("d/B.COM", "x");
  const std::string pattern = dir.Path("d/*.COM");
  EXPECT_EQ(SortedNames(FindAll(pattern, 0x27)), (std::vector<std::string>{"A.COM", "B.COM"}));
  EXPECT_EQ(SortedNames(FindAll(dir.Path("d/*.*"), 0x3F)),
            (std::vector<std::string>{".", "..", "A.COM", "B.COM"}));

  dir.WriteFile("d/C.COM", "x");
  EXPECT_EQ(SortedNames(FindAll(pattern, 0x27)),
            (std::vector<std::string>{"A.COM", "B.COM", "C.COM"}));
  ASSERT_EQ(unlink(dir.Path("d/A.COM").c_str()), 0);
  EXPECT_EQ(SortedNames(FindAll(pattern, 0x27)), (std::vector<std::string>{"B.COM", "C.COM"}));
  ASSERT_EQ(rename(dir.Path("d/B.COM").c_str(), dir.Path("d/E.COM").c_str()), 0);
  EXPECT_EQ(SortedNames(FindAll(pattern, 0x27)), (std::vector<std::string>{"C.COM", "E.COM"}));

  ASSERT_EQ(rename(dir.Path("d").c_str(), dir.Path("old").c_str()), 0);
  dir.WriteFile("d/F.COM", "x");
  EXPECT_EQ(SortedNames(FindAll(pattern, 0x27)), (std::vector<std::string>{"F.COM"}));

  // A search that is under way goes on with what it has read, whatever happens meanwhile.
  dos::FindRecord record;
  memset(&record, 0, sizeof record);
  ASSERT_EQ(dos::FindFirst(pattern.c_str(), 0x27, &record), 0);
  dir.WriteFile("d/G.COM", "x");
  EXPECT_EQ(SortedNames(FindAll(pattern, 0x27)), (std::vector<std::string>{"F.COM", "G.COM"}));
  EXPECT_EQ(dos::FindNext(&record), -1);
  EXPECT_EQ(dos::LastError(), dos::kErrorNoMoreFiles);
}

// A walk's next search of the directory its last search ended in takes that reading as it is
// (one reading for all of them, as one search); any other search, and one of another
// directory, sees the directory as it is now.
TEST(FindTest, ASearchAgainOfTheDirectoryJustSearchedTakesItsReading) {
  struct Case {
    const char* before;  // the search that ends last, before C.COM is added to d
    bool again;
    std::vector<std::string> names;  // what d/*.COM then finds
  };
  const Case cases[] = {
      {"d/*.COM", true, {"A.COM", "B.COM"}},
      {"d/*.EXE", true, {"A.COM", "B.COM"}},
      {"d/*.*", true, {"A.COM", "B.COM"}},
      {"d/*.COM", false, {"A.COM", "B.COM", "C.COM"}},
      {"dd/*.COM", true, {"A.COM", "B.COM", "C.COM"}},
      {"d/sub/*.COM", true, {"A.COM", "B.COM", "C.COM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + (c.again ? " again" : ""));
    ScratchDir dir;
    dir.WriteFile("d/A.COM", "x");
    dir.WriteFile("d/B.COM", "x");
    dir.WriteFile("d/sub/S.COM", "x");
    dir.WriteFile("dd/D.COM", "x");
    FindAll(dir.Path("d/*.*"), 0x3F);  // d read once
    FindAll(dir.Path(c.before), 0x3F);
    dir.WriteFile("d/C.COM", "x");
    EXPECT_EQ(SortedNames(FindAll(dir.Path("d/*.COM"), 0x27, c.again)), c.names);
    // A search that is not asked again sees the change.
    EXPECT_EQ(SortedNames(FindAll(dir.Path("d/*.COM"), 0x27)),
              (std::vector<std::string>{"A.COM", "B.COM", "C.COM"}));
  }
}

}  // namespace
