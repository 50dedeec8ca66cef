// A repair that can be undone: kestrum-scan --backup saves each original before its repair,
// --restore puts it back exactly, --dry-run says what a repair would do without doing it, and
// --log keeps a record of the run.
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/disk_images.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

namespace {

using testsupport::ExpectSameMeta;
using testsupport::Meta;
using testsupport::MetaOf;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::ScratchDir;

RunResult ScanWith(
    std::vector<std::string> args, const std::function<void()>& inChild = [] {}) {
  args.insert(args.begin(), KESTRUM_SCAN_BIN);
  RunResult r = testsupport::RunWith(args, inChild);
  testsupport::ExpectValidScanOutput(args, r);
  // The manifest of a backup too, whenever there is one.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--backup" || args[i] == "--restore") {
      testsupport::ExpectValidRecords(ReadFile(args[i + 1] + "/manifest.jsonl"));
    }
  }
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A file of the tree: its name below tree/, its bytes and permissions, and the bytes a repair
// leaves.
struct Sample {
  std::string name;
  std::string before;
  mode_t mode;
  std::string after;
};

// Every kind of repair: once, two layers, bytes after the body, set-ID bits, read-only, and a
// name that is not UTF-8.
std::vector<Sample> EveryKindOfRepair() {
  const std::string clean = infected::CleanCom(3000, 3);
  const std::string other = infected::CleanCom(2200, 4);
  return {
      {"PLAIN.COM", infected::Infect(clean, 1), 0644, clean},
      {"a/TWICE.COM", infected::Infect(infected::Infect(other, 2), 3), 0640, other},
      {"a/TAIL.COM", infected::Infect(clean, 4) + std::string(700, 'T'), 0600, clean},
      {"b/SETID.COM", infected::Infect(other, 5), 06755, other},
      {"b/LOCKED.COM", infected::Infect(clean, 6), 0444, clean},
      {"b/bad\xFF\x01name.COM", infected::Infect(other, 7), 0755, other},
  };
}

// Writes the samples below dir/tree with distinct times to the nanosecond; answers each one's
// path and its permissions and time.
std::map<std::string, Meta> MakeTree(const ScratchDir& dir, const std::vector<Sample>& samples) {
  std::map<std::string, Meta> metas;
  long n = 0;
  for (const Sample& s : samples) {
    std::string path = dir.WriteFile("tree/" + s.name, s.before);
    EXPECT_EQ(chmod(path.c_str(), s.mode), 0);
    testsupport::SetTime(path, 1600000000 + n, 100000007 * (n + 1) % 1000000000);
    ++n;
    metas[path] = MetaOf(path);
  }
  return metas;
}

TEST(Backup, EveryKindOfRepairIsUndoneExactly) {
  ScratchDir dir;
  const std::vector<Sample> samples = EveryKindOfRepair();
  const std::map<std::string, Meta> metas = MakeTree(dir, samples);
  const std::string backup = dir.Path("saved");
  RunResult r = ScanWith({"--disinfect", "--backup", backup, "--json", dir.Path("tree")});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  testsupport::ExpectValidRecords(ReadFile(backup + "/manifest.jsonl"));
  for (const Sample& s : samples) {
    std::string path = dir.Path("tree/" + s.name);
    EXPECT_TRUE(ReadFile(path) == s.after) << s.name;
    // The JSON names the copy, which holds the original.
    std::string copy = backup + "/files" + path;
    EXPECT_TRUE(ReadFile(copy) == s.before) << s.name;
    if (s.name.find('\xFF') == std::string::npos) {
      EXPECT_NE(r.out.find("\"backup\":\"" + copy + "\""), std::string::npos) << s.name;
    }
  }
  EXPECT_EQ(Lines(ReadFile(backup + "/manifest.jsonl")).size(), 2 * samples.size());

  // The restore puts every byte, permission bit and time back; a second one finds nothing to
  // do and is as content.
  r = ScanWith({"--restore", backup});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string expected;
  for (const auto& [path, meta] : metas) {
    expected += path + ": restored\n";
  }
  std::vector<std::string> lines = Lines(r.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, Lines(expected));
  EXPECT_NE(r.err.find("kestrum-scan: 6 files restored, 0 not restored\n"), std::string::npos);
  for (const Sample& s : samples) {
    std::string path = dir.Path("tree/" + s.name);
    EXPECT_TRUE(ReadFile(path) == s.before) << s.name;
    ExpectSameMeta(MetaOf(path), metas.at(path));
  }
  r = ScanWith({"--restore", backup, "--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Lines(r.out).size(), samples.size() + 1);
  EXPECT_EQ(r.out.find("\"result\":\"restored\""), std::string::npos) << r.out;
  for (const Sample& s : samples) {
    std::string path = dir.Path("tree/" + s.name);
    EXPECT_TRUE(ReadFile(path) == s.before) << s.name;
    ExpectSameMeta(MetaOf(path), metas.at(path));
  }

  // A second run into the same backup keeps the first original and numbers the new one; the
  // restore takes the newer.
  const std::string plain = dir.Path("tree/PLAIN.COM");
  const std::string again = infected::Infect(samples[0].after, 9);
  dir.WriteFile("tree/PLAIN.COM", again);
  r = ScanWith({"--disinfect", "--backup", backup, plain});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(ReadFile(backup + "/files" + plain) == samples[0].before);
  EXPECT_TRUE(ReadFile(backup + "/files" + plain + ".1") == again);
  r = ScanWith({"--restore", backup, plain});
  EXPECT_EQ(r.out, plain + ": restored\n");
  EXPECT_TRUE(ReadFile(plain) == again);
}

TEST(Backup, AFileChangedSinceItsRepairIsLeftAlone) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(2500, 8);
  std::string kept = dir.WriteFile("tree/KEPT.COM", infected::Infect(clean, 1));
  std::string edited = dir.WriteFile("tree/sub/EDITED.COM", infected::Infect(clean, 2));
  const std::string backup = dir.Path("saved");
  ASSERT_EQ(ScanWith({"--disinfect", "--backup", backup, dir.Path("tree")}).status, 1);
  dir.WriteFile("tree/sub/EDITED.COM", clean + "a later change");
  const Meta editedMeta = MetaOf(edited);

  RunResult r = ScanWith({"--restore", backup});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kept + ": restored\n" + edited + ": not restored: changed since the repair\n");
  EXPECT_TRUE(ReadFile(edited) == clean + "a later change");
  ExpectSameMeta(MetaOf(edited), editedMeta);
  EXPECT_TRUE(ReadFile(kept) == infected::Infect(clean, 1));

  // Only what the paths name; a path the backup does not hold is an error.
  r = ScanWith({"--restore", backup, "--json", dir.Path("tree/sub/"), dir.Path("elsewhere")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Lines(r.out).size(), 3u) << r.out;
  EXPECT_NE(r.out.find("\"path\":\"" + dir.Path("elsewhere") +
                       "\",\"result\":\"not restored\",\"reason\":\"not in the backup\""),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(kept), std::string::npos);
  // A backup that is not there.
  r = ScanWith({"--restore", dir.Path("none")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, dir.Path("none") +
                       ": error: cannot read the backup's manifest: No such file or directory\n");
}

TEST(Backup, AnOriginalThatCannotBeSavedIsNotRepaired) {
  ScratchDir dir;
  const std::string sick = infected::Infect(infected::CleanCom(2500, 8), 1);
  std::string path = dir.WriteFile("tree/FULL.COM", sick);
  testsupport::SetTime(path, 1500000000, 5);
  const Meta meta = MetaOf(path);
  const std::string backup = dir.Path("saved");
  // The disk is full: every write to a file fails (standard output and error still work).
  RunResult r = ScanWith({"--disinfect", "--backup", backup, "--json", path},
                         [] { testsupport::FailSystemCall(SYS_write, 0, 2, true, ENOSPC); });
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.out.find(",\"disinfected\":false,\"problem\":true,\"reason\":\"backup failed: No "
                       "space left on device\"}"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ReadFile(path) == sick);
  ExpectSameMeta(MetaOf(path), meta);
  // Nothing of the copy is left, and the manifest holds no record of it.
  EXPECT_EQ(ReadFile(backup + "/manifest.jsonl"), "");
  struct stat st;
  EXPECT_NE(stat((backup + "/files" + path).c_str(), &st), 0);

  r = ScanWith({"--disinfect", "--backup", backup, path},
               [] { testsupport::FailSystemCall(SYS_fsync, 0, 2, true, EIO); });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, path + ": TarnVirus.1303 FOUND\n" + path +
                       ": not disinfected: backup failed: Input/output error\n");
  EXPECT_TRUE(ReadFile(path) == sick);

  // A backup directory that cannot be made is refused before anything is looked at.
  std::string plain = dir.WriteFile("plain", "a file");
  r = ScanWith({"--disinfect", "--backup", plain + "/sub", path});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err.rfind("kestrum-scan: cannot keep a backup: Not a directory '" + plain + "/sub'", 0), 0u)
      << r.err;
  EXPECT_TRUE(ReadFile(path) == sick);
}

// A backup kept inside the tree it saves: its copies are found by the walk, and never repaired.
TEST(Backup, TheBackupsOwnCopiesAreNeverRepaired) {
  ScratchDir dir;
  const std::string sick = infected::Infect(infected::CleanCom(2500, 8), 1);
  std::string a = dir.WriteFile("tree/A.COM", sick);
  std::string b = dir.WriteFile("tree/sub/B.COM", sick);
  const std::string backup = dir.Path("tree/saved");
  for (int run = 0; run < 2; ++run) {
    RunResult r = ScanWith({"--disinfect", "-j", "1", "--backup", backup, dir.Path("tree")});
    EXPECT_TRUE(ReadFile(backup + "/files" + a) == sick);
    EXPECT_TRUE(ReadFile(backup + "/files" + b) == sick);
    if (run == 1) {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.out.find(backup + "/files" + b +
                           ": not disinfected: a copy the backup keeps, never repaired\n"),
                std::string::npos)
          << r.out;
    }
  }
}

// An earlier run's backup met by a later run, whatever that one's options: the copies in its
// files/ and images/ are tested and reported, never repaired, and the restore still has them.
// A manifest that is not a backup's marks nothing.
TEST(Backup, AnEarlierBackupsCopiesAreNeverRepaired) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(2500, 8);
  const std::string sick = infected::Infect(clean, 1);
  std::string a = dir.WriteFile("tree/A.COM", sick);
  const std::string backup = dir.Path("tree/saved");
  RunResult r = ScanWith({"--disinfect", "--backup", backup, a});
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  char real[PATH_MAX];
  ASSERT_NE(realpath(a.c_str(), real), nullptr);
  const std::string copy = backup + "/files" + real;
  const std::string inImage = dir.WriteFile("tree/saved/images/G.IMG/A:/PAC.COM", sick);
  // Not a backup's manifest: a file below its files/ is an ordinary file.
  dir.WriteFile("tree/other/manifest.jsonl", "{\"type\":\"summary\",\"schema\":1}\n");
  const std::string ordinary = dir.WriteFile("tree/other/files/B.COM", sick);
  const std::vector<std::vector<std::string>> runs = {
      {"--disinfect", "-j", "1"},
      {"--disinfect"},
      {"--disinfect", "--backup", dir.Path("another")},
      {"--disinfect", "--dry-run"},
  };
  for (const auto& options : runs) {
    std::vector<std::string> args = options;
    args.push_back(dir.Path("tree"));
    r = ScanWith(args);
    const std::string& last = options.back();
    const std::string refused = last == "--dry-run" ? ": would refuse: " : ": not disinfected: ";
    EXPECT_EQ(r.status, 2) << last;
    for (const std::string& kept : {copy, inImage}) {
      EXPECT_TRUE(ReadFile(kept) == sick) << kept << " " << last;
      EXPECT_NE(r.out.find(kept + refused + "a copy the backup keeps, never repaired\n"),
                std::string::npos)
          << last << "\n"
          << r.out;
    }
    if (last != "--dry-run") {
      EXPECT_TRUE(ReadFile(ordinary) == clean) << last;
    }
    dir.WriteFile("tree/other/files/B.COM", sick);
  }
  // Reached through a link named as a PATH, a copy is still the backup's.
  const std::string via = dir.Path("via");
  const std::string copyDir = copy.substr(0, copy.rfind('/'));
  ASSERT_EQ(symlink(copyDir.c_str(), via.c_str()), 0);
  for (const char* jobs : {"1", "8"}) {
    r = ScanWith({"--disinfect", "-j", jobs, via});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("/A.COM: not disinfected: a copy the backup keeps, never repaired\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(ReadFile(copy) == sick);
  }
  r = ScanWith({"--restore", backup});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, std::string(real) + ": restored\n");
  EXPECT_TRUE(ReadFile(a) == sick);
}

// A manifest's record whose copy lies outside the backup (a crafted or damaged line) is refused:
// nothing is read from there, and the file stays as it is.
TEST(Backup, ACopyOutsideTheBackupIsRefused) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(2500, 8);
  const std::string sick = infected::Infect(clean, 1);
  std::string a = dir.WriteFile("tree/A.COM", sick);
  const std::string backup = dir.Path("saved");
  RunResult r = ScanWith({"--disinfect", "--backup", backup, a});
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  char real[PATH_MAX];
  ASSERT_NE(realpath(a.c_str(), real), nullptr);
  const std::string manifest = ReadFile(backup + "/manifest.jsonl");
  const std::string member = "\"backup\":\"files" + std::string(real) + "\"";
  ASSERT_NE(manifest.find(member), std::string::npos) << manifest;
  const std::string outside = dir.WriteFile("t/inf.com", sick);
  for (const std::string& elsewhere :
       {std::string("../t/inf.com"), std::string("files/../../t/inf.com"), outside}) {
    std::string crafted = manifest;
    for (size_t at; (at = crafted.find(member)) != std::string::npos;) {
      crafted.replace(at, member.size(), "\"backup\":\"" + elsewhere + "\"");
    }
    dir.WriteFile("saved/manifest.jsonl", crafted);
    r = ScanWith({"--restore", backup});
    EXPECT_EQ(r.status, 2) << elsewhere;
    EXPECT_EQ(r.out, std::string(real) +
                         ": not restored: the manifest's record of the original points outside "
                         "the backup\n")
        << elsewhere;
    EXPECT_TRUE(ReadFile(a) == clean) << elsewhere;
  }
}

// What the dry run says for each line of the real run.
std::string Predicted(std::string line) {
  const std::vector<std::pair<std::string, std::string>> words = {
      {": not disinfected: ", ": would refuse: "},
      {": disinfected", ": would disinfect"},
      {"; an interrupted repair completed", "; would complete an interrupted repair"},
      {" bytes that followed the virus body removed", " bytes that follow the virus body"},
      {" layers of the virus removed", " layers of the virus"},
  };
  for (const auto& [real, dry] : words) {
    size_t at = line.find(real);
    if (at == std::string::npos) continue;
    line.replace(at, real.size(), dry);
    if (dry.rfind(" ", 0) == 0) {
      // "; N ..." becomes "; would remove N ...".
      size_t number = line.rfind("; ", at);
      line.insert(number + 2, "would remove ");
    }
  }
  return line;
}

TEST(DryRun, SaysWhatTheRepairThenDoesAndChangesNothing) {
  ScratchDir dir;
  std::vector<Sample> samples = EveryKindOfRepair();
  const std::string clean = infected::CleanCom(2000, 8);
  samples.push_back(
      {"c/HEADER.EXE", infected::HeaderInfected(infected::CleanExe(2000, 6)), 0644, ""});
  samples.push_back(
      {"c/HALF.COM", clean.substr(0, 3) + infected::Infect(clean).substr(3), 0644, clean});
  samples.push_back({"c/CLEAN.COM", clean, 0644, clean});
  const std::map<std::string, Meta> metas = MakeTree(dir, samples);
  const std::map<std::string, std::string> tree = testsupport::ReadTree(dir.Path("tree"));
  const std::vector<std::string> args = {"--masks", "*.COM,*.EXE", "--disinfect", dir.Path("tree")};

  std::vector<std::string> dryArgs = args;
  dryArgs.push_back("--dry-run");
  RunResult dry = ScanWith(dryArgs);
  EXPECT_TRUE(testsupport::ReadTree(dir.Path("tree")) == tree);
  for (const auto& [path, meta] : metas) ExpectSameMeta(MetaOf(path), meta);
  dryArgs.push_back("--json");
  RunResult dryJson = ScanWith(dryArgs);
  EXPECT_NE(dryJson.out.find(",\"dryRun\":true,\"wouldDisinfect\":true,\"layers\":2,"),
            std::string::npos);
  EXPECT_TRUE(testsupport::ReadTree(dir.Path("tree")) == tree);

  RunResult real = ScanWith(args);
  EXPECT_EQ(dry.status, real.status);
  EXPECT_EQ(real.status, 2);  // the EXE header is refused
  std::vector<std::string> expected;
  for (const std::string& line : Lines(real.out)) expected.push_back(Predicted(line));
  EXPECT_EQ(Lines(dry.out), expected);
  // The words of each kind.
  for (const char* words :
       {"TWICE.COM: would disinfect; would remove 2 layers of the virus\n",
        "TAIL.COM: would disinfect; would remove 700 bytes that follow the virus body\n",
        "HEADER.EXE: would refuse: the entry point is in the EXE header\n",
        "HALF.COM: would disinfect; would complete an interrupted repair\n"}) {
    EXPECT_NE(dry.out.find(words), std::string::npos) << words << dry.out;
  }
  EXPECT_NE(dry.err.find("9 files tested, 8 infected, 7 would be disinfected, 1 errors, "),
            std::string::npos)
      << dry.err;
  for (const Sample& s : samples) {
    if (!s.after.empty()) {
      EXPECT_TRUE(ReadFile(dir.Path("tree/" + s.name)) == s.after) << s.name;
    }
  }
}

// A file inside a disk image: the dry run reads it through the image's volume.
TEST(DryRun, AFileInsideADiskImage) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(4000, 11);
  std::string image =
      diskimages::MakeImage(dir, "fat12-1440",
                            {{"PAC.COM", infected::Infect(infected::Infect(clean, 1), 2),
                              "::/GAMES/PAC.COM", 1262304000}});
  const std::string bytes = ReadFile(image);
  const std::string pac = image + "//A:/GAMES/PAC.COM";
  RunResult r = ScanWith({"--disinfect", "--dry-run", image});
  EXPECT_EQ(r.out, pac + ": TarnVirus.1303 FOUND\n" + pac +
                       ": would disinfect; would remove 2 layers of the virus\n");
  EXPECT_TRUE(ReadFile(image) == bytes);
}

// What mtools shows of a directory in the image: names, sizes, dates and times, and the
// attributes of each file.
std::string Listing(const std::string& image, const std::string& dosDir) {
  std::string text;
  for (const char* command : {"mdir -a -i ", "mattrib -i "}) {
    std::string run = std::string("MTOOLS_SKIP_CHECK=1 ") + command + "'" + image + "' '" + dosDir +
                      (command[1] == 'a' ? "/*'" : "'") + " 2>&1";
    FILE* out = popen(run.c_str(), "r");
    if (out == nullptr) return "(no listing)";
    char line[4096];
    // The volume's free space is not the directory's.
    while (fgets(line, sizeof line, out) != nullptr) {
      if (strstr(line, "bytes free") == nullptr) text += line;
    }
    pclose(out);
  }
  return text;
}

// Overwrites the first occurrence of what in the raw image with with (a change made to a file
// in place, its entry and clusters as they are).
void EditImage(const std::string& image, const std::string& what, const std::string& with) {
  std::string bytes = ReadFile(image);
  size_t at = bytes.find(what);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, with.size(), with);
  FILE* out = fopen(image.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
}

// A file inside a disk image: the backup keeps its bytes and its directory entry, and the
// restore puts them back into the image, through its chain, where the clusters the cut freed
// are still free.
TEST(Backup, AFileInsideADiskImageIsPutBackIntoIt) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(4000, 11);
  const std::string other = infected::CleanCom(2600, 12);
  const std::string edited = infected::CleanCom(3100, 13);
  const std::vector<diskimages::Put> puts = {
      {"PAC.COM", infected::Infect(infected::Infect(clean, 1), 2) + std::string(700, 'T'),
       "::/GAMES/PAC.COM", 1262304000},
      {"Long Name.com", infected::Infect(other, 3), "::/GAMES/Long Name.com", 946684800},
      {"RO.COM", infected::Infect(clean, 4), "::/GAMES/RO.COM", 1000000000},
      {"EDITED.COM", infected::Infect(edited, 5), "::/EDITED.COM", 1100000000},
  };
  std::string image = diskimages::MakeImage(dir, "fat12-1440", puts);
  ASSERT_EQ(diskimages::Sh("mattrib -i '" + image + "' +r +h ::/GAMES/RO.COM"), 0);
  const std::string names[] = {"/GAMES/PAC.COM", "/GAMES/LONGNA~1.COM", "/GAMES/RO.COM",
                               "/EDITED.COM"};
  const std::string names11[] = {"PAC     COM", "LONGNA~1COM", "RO      COM", "EDITED  COM"};
  std::string entries[4];
  for (int i = 0; i < 4; ++i) {
    entries[i] = diskimages::DirEntryBytes(image, names11[i]);
    ASSERT_EQ(entries[i].size(), 32u) << names[i];
  }
  const std::string listing = Listing(image, "::/GAMES");
  const std::string backup = dir.Path("saved");
  RunResult r = ScanWith({"--disinfect", "--backup", backup, "--json", image});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(diskimages::Fsck(image, "fat12-1440"), "");
  char real[PATH_MAX];
  ASSERT_NE(realpath(image.c_str(), real), nullptr);
  const std::string absolute = real;
  for (int i = 0; i < 4; ++i) {
    // The copy mirrors IMAGE//A:/PATH below images/, and holds the original.
    std::string copy = backup + "/images" + absolute + "/A:" + names[i];
    EXPECT_TRUE(ReadFile(copy) == puts[size_t(i)].bytes) << copy;
    EXPECT_NE(r.out.find("\"backup\":\"" + copy + "\""), std::string::npos) << names[i];
  }
  const std::string manifest = ReadFile(backup + "/manifest.jsonl");
  EXPECT_NE(manifest.find("\"path\":\"" + absolute + "//A:/GAMES/RO.COM\",\"container\":\"" +
                          absolute + "\",\"inside\":\"A:/GAMES/RO.COM\""),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("\"attributes\":35,\"date\":\"2001-09-"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("\"longNameEntries\":\""), std::string::npos) << manifest;
  EXPECT_TRUE(diskimages::Mcopy(dir, image, "::/GAMES/PAC.COM") == clean);

  // A file changed since its repair stays as it is; the others are put back, entry and all.
  const std::string change = "a later change";
  EditImage(image, edited.substr(100, 400), change);
  std::string editedNow = edited;
  editedNow.replace(100, change.size(), change);
  ASSERT_TRUE(diskimages::Mcopy(dir, image, "::/EDITED.COM") == editedNow);
  r = ScanWith({"--restore", backup});
  EXPECT_EQ(r.status, 2);
  const std::string at = absolute + "//A:";
  EXPECT_EQ(r.out, at + names[3] + ": not restored: changed since the repair\n" + at + names[0] +
                       ": restored\n" + at + names[1] + ": restored\n" + at + names[2] +
                       ": restored\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(diskimages::Mcopy(dir, image, "::" + names[i]) == puts[size_t(i)].bytes)
        << names[i];
    EXPECT_TRUE(diskimages::DirEntryBytes(image, names11[i]) == entries[i]) << names[i];
  }
  EXPECT_TRUE(diskimages::Mcopy(dir, image, "::/EDITED.COM") == editedNow);
  EXPECT_EQ(Listing(image, "::/GAMES"), listing);
  EXPECT_EQ(diskimages::Fsck(image, "fat12-1440"), "");

  // A second restore changes nothing but what was changed of an entry since: a file that is the
  // original already gets its attributes back.
  const std::string restored = ReadFile(image);
  ASSERT_EQ(diskimages::Sh("mattrib -i '" + image + "' -r -h +s ::/GAMES/RO.COM"), 0);
  ASSERT_FALSE(ReadFile(image) == restored);
  // (The image named as the PATH: every file of the backup inside it.)
  r = ScanWith({"--restore", backup, "--json", image});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Lines(r.out).size(), 5u) << r.out;
  EXPECT_EQ(r.out.find("\"result\":\"restored\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"path\":\"" + at + names[2] + "\",\"result\":\"already restored\""),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ReadFile(image) == restored);
  EXPECT_EQ(diskimages::Fsck(image, "fat12-1440"), "");
}

// The clusters the repair freed, taken by another file since: the restore refuses rather than
// give them to two files.
TEST(Backup, ARestoreThatNeedsClustersNoLongerFreeIsRefused) {
  ScratchDir dir;
  const std::string clean = infected::CleanCom(4000, 14);
  std::string image = diskimages::MakeImage(
      dir, "fat12-1440",
      {{"PAC.COM", infected::Infect(clean, 1), "::/PAC.COM", 1262304000},
       {"NEXT.COM", infected::CleanCom(2000, 15), "::/NEXT.COM", 1262304000}});
  const std::string backup = dir.Path("saved");
  // The image named by a relative path: the manifest holds its absolute one.
  const std::string top = dir.path();
  ASSERT_EQ(ScanWith({"--disinfect", "--backup", backup, "fat12-1440.img"},
                     [&] {
                       if (chdir(top.c_str()) != 0) _exit(99);
                     })
                .status,
            1);
  // mtools gives a new file the first free clusters: those the cut freed.
  dir.WriteFile("NEW.DAT", std::string(4000, 'N'));
  ASSERT_EQ(diskimages::Sh("mcopy -i '" + image + "' '" + dir.Path("NEW.DAT") + "' ::/NEW.DAT"), 0);
  const std::string bytes = ReadFile(image);
  RunResult r = ScanWith({"--restore", backup});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, image + "//A:/PAC.COM" +
                       ": not restored: the clusters the original used are no longer free\n");
  EXPECT_TRUE(ReadFile(image) == bytes);
  EXPECT_TRUE(diskimages::Mcopy(dir, image, "::/PAC.COM") == clean);
  EXPECT_EQ(diskimages::Fsck(image, "fat12-1440"), "");
}

// A drive that refuses every change (a damaged volume, an image the user may only read): the
// dry run refuses in the real run's words.
TEST(DryRun, ADriveThatRefusesChangesInTheRealRunsWords) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string sick = infected::Infect(infected::CleanCom(4000, 12));
  std::string image =
      diskimages::MakeImage(dir, "fat12-1440", {{"PAC.COM", sick, "::/GAMES/PAC.COM", 0}});
  std::string bytes = ReadFile(image);
  // GAMES takes cluster 2, PAC.COM 3 to 13: the second FAT copy ends its chain at cluster 4.
  bytes[5120 + 6] = char(0xFF);
  bytes[5120 + 7] = char(bytes[5120 + 7] | 0x0F);
  const std::string damaged = dir.WriteFile("damaged.img", bytes);
  const std::string locked = dir.WriteFile("locked.img", ReadFile(image));
  const auto nobody = [] {
    if (setgroups(0, nullptr) != 0 || setgid(testsupport::kNobody) != 0 ||
        setuid(testsupport::kNobody) != 0) {
      _exit(99);
    }
  };
  const struct {
    std::string image;
    std::function<void()> inChild;
    const char* refusal;
  } cases[] = {
      {damaged, [] {}, "the volume's structure is damaged"},
      {locked, nobody, "the image is read-only"},
  };
  for (const auto& c : cases) {
    const std::string before = ReadFile(c.image);
    RunResult dry = ScanWith({"--disinfect", "--dry-run", c.image}, c.inChild);
    if (dry.status == 99) continue;  // no user to be
    RunResult real = ScanWith({"--disinfect", c.image}, c.inChild);
    EXPECT_NE(real.out.find(std::string(": not disinfected: ") + c.refusal), std::string::npos)
        << real.out;
    std::vector<std::string> expected;
    for (const std::string& line : Lines(real.out)) expected.push_back(Predicted(line));
    EXPECT_EQ(Lines(dry.out), expected);
    EXPECT_EQ(dry.status, real.status);
    EXPECT_TRUE(ReadFile(c.image) == before) << c.image;
  }
}

// A write protection the repair would have to lift, where it cannot (a file of another owner):
// the dry run refuses it as the repair does.
TEST(DryRun, AProtectionThatCannotBeLiftedIsRefusedAsTheRepairRefusesIt) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  dir.WriteFile("tree/THEIRS.COM", infected::Infect(infected::CleanCom(2000, 3)), 0444);
  const std::map<std::string, std::string> tree = testsupport::ReadTree(dir.Path("tree"));
  const auto nobody = [] {
    if (setgroups(0, nullptr) != 0 || setgid(testsupport::kNobody) != 0 ||
        setuid(testsupport::kNobody) != 0) {
      _exit(99);
    }
  };
  RunResult dry = ScanWith({"--disinfect", "--dry-run", dir.Path("tree")}, nobody);
  if (dry.status == 99) GTEST_SKIP() << "no user to be";
  RunResult real = ScanWith({"--disinfect", dir.Path("tree")}, nobody);
  EXPECT_NE(real.out.find(": not disinfected: cannot open for writing: Permission denied"),
            std::string::npos)
      << real.out;
  std::vector<std::string> expected;
  for (std::string line : Lines(real.out)) {
    // Nothing is changed in either run; the repair says so.
    const std::string unchanged = "; the file is unchanged";
    if (line.size() > unchanged.size() &&
        line.compare(line.size() - unchanged.size(), unchanged.size(), unchanged) == 0) {
      line.resize(line.size() - unchanged.size());
    }
    expected.push_back(Predicted(line));
  }
  EXPECT_EQ(Lines(dry.out), expected);
  EXPECT_EQ(dry.status, real.status);
  EXPECT_TRUE(testsupport::ReadTree(dir.Path("tree")) == tree);
}

TEST(ScanLog, HeaderEveryResultAndTheSummaryAreAdded) {
  ScratchDir dir;
  std::string sick = dir.WriteFile("tree/A.COM", infected::Infect(infected::CleanCom(2000, 1)));
  const std::string log = dir.Path("run.log");
  dir.WriteFile("run.log", "kept\n");
  RunResult r = ScanWith({"--json", "--log", log, dir.Path("tree"), dir.Path("gone")});
  EXPECT_EQ(r.status, 2);
  r = ScanWith({"--log=" + log, "--disinfect", "--masks", "*.COM", sick});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines = Lines(ReadFile(log));
  ASSERT_EQ(lines.size(), 9u) << ReadFile(log);
  EXPECT_EQ(lines[0], "kept");
  // The program, its version, the time, the host and the arguments, quoted where a shell
  // needs it.
  EXPECT_EQ(lines[1].rfind("kestrum-scan ", 0), 0u);
  EXPECT_NE(lines[1].find(" on "), std::string::npos);
  EXPECT_EQ(lines[1].substr(lines[1].find(": kestrum-scan")),
            ": kestrum-scan --json --log " + log + " " + dir.Path("tree") + " " + dir.Path("gone"));
  // With --json the log still has the text lines.
  EXPECT_EQ(lines[2], sick + ": TarnVirus.1303 FOUND");
  EXPECT_EQ(lines[3], dir.Path("gone") + ": error: cannot walk: No such file or directory");
  EXPECT_EQ(
      lines[4].rfind("kestrum-scan: 1 files tested, 1 infected, 0 disinfected, 1 errors, ", 0), 0u);
  EXPECT_EQ(lines[5].substr(lines[5].find(": kestrum-scan")),
            ": kestrum-scan --log=" + log + " --disinfect --masks '*.COM' " + sick);
  EXPECT_EQ(lines[6], sick + ": TarnVirus.1303 FOUND");
  EXPECT_EQ(lines[7], sick + ": disinfected");
  EXPECT_EQ(
      lines[8].rfind("kestrum-scan: 1 files tested, 1 infected, 1 disinfected, 0 errors, ", 0), 0u);

  // A log that cannot be written stops the run before anything is looked at.
  sick = dir.WriteFile("tree/A.COM", infected::Infect(infected::CleanCom(2000, 1)));
  r = ScanWith({"--log", dir.Path("tree"), "--disinfect", sick});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err.rfind("kestrum-scan: cannot write the log: Is a directory '" + dir.Path("tree") + "'\n",
                  0),
      0u)
      << r.err;
  EXPECT_TRUE(ReadFile(sick) == infected::Infect(infected::CleanCom(2000, 1)));
}

TEST(Backup, OptionsThatDoNotGoTogether) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--backup", "/tmp/x", "/tmp"},
           {"--dry-run", "/tmp"},
           {"--restore", "/tmp/x", "--disinfect"},
           {"--disinfect", "--dry-run", "--backup", "/tmp/x", "/tmp"},
           {"--backup"},
           {"--log"}}) {
    RunResult r = ScanWith(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Try 'kestrum-scan --help' for more information.\n"), std::string::npos);
  }
}

}  // namespace
