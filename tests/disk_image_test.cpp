// Disk images as drives of the emulated PC: images made here by mkfs.fat and filled by mtools
// (dosfstools and mtools, independent of the program), read back and repaired through the DOS
// services, and checked again by mtools and fsck.fat.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/host/dos/fat_drives.h"
#include "platform/host/dos/fat_volume.h"
#include "platform/text.h"
#include "scanner/detect.h"
#include "scanner/host/backup.h"
#include "scanner/repair.h"
#include "tests/disk_images.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

namespace {

using diskimages::DirEntryBytes;
using diskimages::Fsck;
using diskimages::MakeImage;
using diskimages::Mcopy;
using diskimages::Sh;
using testsupport::ReadFile;
using testsupport::ScratchDir;

// Mounts an image for the test's life.
class Mounted {
 public:
  Mounted(const std::string& path, bool writable = true) : path_(path) {
    answer_ = host::image::Mount(path.c_str(), writable, &info_);
  }
  ~Mounted() { host::image::Unmount(path_.c_str()); }
  host::image::MountAnswer answer() const { return answer_; }
  std::string letters() const { return std::string(info_.letters, size_t(info_.count)); }
  std::string Drive(char letter) const { return path_ + "//" + letter + ":"; }

 private:
  std::string path_;
  host::image::MountAnswer answer_;
  host::image::MountInfo info_;
};

// One entry a find reports.
struct Found {
  uint8_t attributes;
  uint16_t time;
  uint16_t date;
  uint32_t size;
};

// Every entry below dir (a drive path with its '/'), found with mask, by its path below dir;
// directories are searched with 1Fh.
void Walk(const std::string& dir, const std::string& below, uint8_t mask,
          std::map<std::string, Found>* out) {
  dos::FindRecord record = {};
  for (int got = dos::FindFirst((dir + below + "*.*").c_str(), mask | 0x10, &record); got == 0;
       got = dos::FindNext(&record)) {
    std::string name = record.name;
    if (name == "." || name == "..") continue;
    (*out)[below + name] = Found{record.attributes, record.time, record.date, record.size};
    if (record.attributes & dos::kAttrDirectory) Walk(dir, below + name + "/", mask, out);
  }
}

std::string ReadThrough(const std::string& path) {
  int64_t length = 0;
  int fd = dos::OpenWithLength(path.c_str(), dos::kRead, &length);
  if (fd < 0) return "(cannot open: " + std::string(dos::ErrorText(dos::LastError())) + ")";
  std::string bytes;
  char buffer[4096];
  int32_t got;
  while ((got = dos::Read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(got));
  dos::Close(fd);
  if (got < 0) return "(cannot read: " + std::string(dos::ErrorText(dos::LastError())) + ")";
  EXPECT_EQ(int64_t(bytes.size()), length);
  return bytes;
}

// DOS's words for a host time, as mtools writes them (local time).
void DosWords(time_t t, uint16_t* time, uint16_t* date) {
  struct tm tm;
  localtime_r(&t, &tm);
  *time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  *date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

TEST(DiskImages, RecognisesEveryKindAndGivesDosLetters) {
  ScratchDir dir;
  struct Case {
    const char* kind;
    const char* letters;
  };
  const Case cases[] = {
      {"fat12-1440", "A"}, {"fat12-360", "A"}, {"dos1-160", "A"},
      {"mbr", "CDE"},      {"vhd-fixed", "A"}, {"fat16-floppy", "A"},
  };
  for (const Case& c : cases) {
    std::string image = MakeImage(dir, c.kind, {});
    Mounted m(image);
    EXPECT_EQ(m.answer(), host::image::kMountDone) << c.kind;
    EXPECT_EQ(m.letters(), c.letters) << c.kind;
  }
  // A dynamic VHD is named, not read; a file of random bytes and an empty one are ordinary.
  std::string dynamic = MakeImage(dir, "vhd-dynamic", {});
  host::image::MountInfo info;
  EXPECT_EQ(host::image::Mount(dynamic.c_str(), false, &info), host::image::kMountNotLookedInto);
  EXPECT_STREQ(info.reason, "a dynamic VHD, which is not read");
  for (const std::string& bytes : {infected::Filler(1474560, 7), std::string()}) {
    std::string other = dir.WriteFile("OTHER.IMG", bytes);
    EXPECT_EQ(host::image::Mount(other.c_str(), false, &info), host::image::kMountNotImage);
  }
  EXPECT_TRUE(host::image::HasImageName("x/GAMES.img"));
  EXPECT_TRUE(host::image::HasImageName("disk.Vhd"));
  EXPECT_FALSE(host::image::HasImageName("x/.img"));
  EXPECT_FALSE(host::image::HasImageName("games.iso"));
}

TEST(DiskImages, NamesAttributesTimesAndBytesAsMtoolsPutThem) {
  ScratchDir dir;
  // Host files with times of their own, copied in with mcopy -m (which keeps them).
  std::string clean = infected::CleanCom(3000, 1);
  std::string big = infected::Filler(70000, 2);
  std::vector<diskimages::Put> puts = {
      {"PAC.COM", clean, "::/GAMES/PAC.COM", 1262304000},
      {"BIG.DAT", big, "::/GAMES/DEEP/ER/BIG.DAT", 1300000000},
      {"HID.COM", "hidden", "::/HID.COM", 1400000000},
      {"RO.COM", "read-only", "::/RO.COM", 1500000000},
      {"long.txt", "long name", "::/A long file name.text", 1600000000},
  };
  for (const char* kind : {"fat12-1440", "fat12-360", "mbr", "vhd-fixed"}) {
    SCOPED_TRACE(kind);
    std::string image = MakeImage(dir, kind, puts);
    const std::string target = diskimages::Target(image, kind);
    ASSERT_EQ(Sh("mattrib -i '" + target + "' +h ::/HID.COM"), 0);
    ASSERT_EQ(Sh("mattrib -i '" + target + "' +r ::/RO.COM"), 0);
    Mounted m(image);
    ASSERT_EQ(m.answer(), host::image::kMountDone);
    const std::string root = m.Drive(m.letters()[0]) + "/";
    std::map<std::string, Found> all;
    Walk(root, "", 0x27, &all);
    std::vector<std::string> names;
    for (const auto& [name, found] : all) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"ALONGF~1.TEX", "GAMES", "GAMES/DEEP",
                                               "GAMES/DEEP/ER", "GAMES/DEEP/ER/BIG.DAT",
                                               "GAMES/PAC.COM", "HID.COM", "RO.COM"}));
    EXPECT_EQ(all["HID.COM"].attributes, dos::kAttrHidden | dos::kAttrArchive);
    EXPECT_EQ(all["RO.COM"].attributes, dos::kAttrReadOnly | dos::kAttrArchive);
    EXPECT_EQ(all["GAMES"].attributes, dos::kAttrDirectory);
    EXPECT_EQ(all["GAMES/DEEP/ER/BIG.DAT"].size, 70000u);
    uint16_t time, date;
    DosWords(1262304000, &time, &date);
    EXPECT_EQ(all["GAMES/PAC.COM"].time, time);
    EXPECT_EQ(all["GAMES/PAC.COM"].date, date);
    // Without the hidden bit in the mask the hidden file is not found; names match any case.
    std::map<std::string, Found> visible;
    Walk(root, "", 0x21, &visible);
    EXPECT_EQ(visible.count("HID.COM"), 0u);
    dos::FindRecord record = {};
    ASSERT_EQ(dos::FindFirst((root + "games/*.com").c_str(), 0x27, &record), 0);
    EXPECT_STREQ(record.name, "PAC.COM");
    EXPECT_NE(dos::FindNext(&record), 0);
    EXPECT_EQ(dos::LastError(), dos::kErrorNoMoreFiles);

    EXPECT_TRUE(ReadThrough(root + "GAMES/PAC.COM") == clean);
    EXPECT_TRUE(ReadThrough(root + "games/deep/er/big.dat") == big);
    uint16_t attributes = 0;
    ASSERT_EQ(dos::GetAttributes((root + "RO.COM").c_str(), &attributes), 0);
    EXPECT_EQ(attributes, dos::kAttrReadOnly | dos::kAttrArchive);
    ASSERT_EQ(dos::GetAttributes(root.c_str(), &attributes), 0);
    EXPECT_EQ(attributes, dos::kAttrDirectory);
    // DOS's rules: a read-only file does not open for writing; a missing one not at all.
    EXPECT_LT(dos::Open((root + "RO.COM").c_str(), dos::kReadWrite), 0);
    EXPECT_LT(dos::Open((root + "NONE.COM").c_str(), dos::kRead), 0);
    char shown[128];
    platform::PathForDisplay((root + "GAMES/PAC.COM").c_str(), shown, sizeof shown);
    EXPECT_EQ(std::string(shown), std::string(1, m.letters()[0]) + ":\\GAMES\\PAC.COM");
  }
}

// The DOS 1.x floppy has no parameter block: mtools fills it while it still has one, which is
// then wiped.
TEST(DiskImages, ReadsADos1FloppyByItsSizeAndMediaByte) {
  ScratchDir dir;
  std::string clean = infected::CleanCom(2000, 3);
  std::string image = MakeImage(dir, "dos1-160", {{"PAC.COM", clean, "::/PAC.COM", 1262304000}});
  Mounted m(image);
  ASSERT_EQ(m.answer(), host::image::kMountDone);
  EXPECT_TRUE(ReadThrough(m.Drive('A') + "/PAC.COM") == clean);
}

// Damage of each kind, made in a sound image: the volume is read as far as it can be, and
// never written.
TEST(DiskImages, DamagedVolumesAreReadOnlyAndSayWhy) {
  ScratchDir dir;
  std::string sick = infected::Infect(infected::CleanCom(3000, 4), 5);
  std::vector<diskimages::Put> puts = {
      {"PAC.COM", sick, "::/PAC.COM", 1262304000},
      {"TWO.COM", sick, "::/TWO.COM", 1262304000},
      {"X.DAT", "x", "::/SUB/X.DAT", 1262304000},
  };
  // The layout mkfs.fat gives a 1.44 MB floppy: FATs at 512 and 5120, the root at 9728, data at
  // 16896 (one sector a cluster).  PAC.COM takes clusters 2-10, TWO.COM 11-19, SUB 20, X.DAT 21.
  auto fat12 = [](std::string* img, size_t fat, uint32_t cluster, uint32_t value) {
    size_t at = fat + cluster + cluster / 2;
    uint16_t word = uint16_t(uint8_t((*img)[at]) | (uint8_t((*img)[at + 1]) << 8));
    word = (cluster & 1) ? uint16_t((word & 0x000F) | (value << 4))
                         : uint16_t((word & 0xF000) | value);
    (*img)[at] = char(word);
    (*img)[at + 1] = char(word >> 8);
  };
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
    const char* text;
  };
  const Case cases[] = {
      {"loop", [&](std::string* i) { fat12(i, 512, 5, 3), fat12(i, 5120, 5, 3); },
       "the chain of \\PAC.COM loops"},
      {"shared", [&](std::string* i) { fat12(i, 512, 13, 4), fat12(i, 5120, 13, 4); },
       "\\TWO.COM shares clusters with another file"},
      {"leaves", [&](std::string* i) { fat12(i, 512, 4, 3000), fat12(i, 5120, 4, 3000); },
       "the chain of \\PAC.COM leaves the volume"},
      {"copies", [&](std::string* i) { fat12(i, 5120, 4, 0xFFF); },
       "the FAT copies disagree on the chain of \\PAC.COM"},
      {"bpb", [&](std::string* i) { (*i)[0x13] = char(0x80), (*i)[0x14] = char(0x0B); },
       "the volume runs past the end of the image"},
      // Two terabytes claimed: found out without memory for the clusters claimed.
      {"huge",
       [&](std::string* i) {
         (*i)[0x13] = (*i)[0x14] = 0;
         for (int b = 0; b < 4; ++b) (*i)[size_t(0x20 + b)] = char(b < 3 ? 0xFF : 0xEF);
       },
       "the volume runs past the end of the image"},
      {"dirloop",
       [&](std::string* i) {
         // SUB's "." entry is fine; X.DAT's slot becomes a directory pointing back at SUB.
         size_t sub = 16896 + (20 - 2) * 512;
         (*i)[sub + 64 + 11] = 0x10;
         (*i)[sub + 64 + 26] = 20;
       },
       "the directory \\SUB\\X.DAT loops or shares clusters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = MakeImage(dir, "fat12-1440", puts);
    std::string bytes = ReadFile(image);
    c.damage(&bytes);
    image = dir.WriteFile("DAMAGED.IMG", bytes);
    Mounted m(image);
    ASSERT_EQ(m.answer(), host::image::kMountDone);
    const char* what = nullptr;
    ASSERT_TRUE(host::image::VolumeDamage(m.Drive('A').c_str(), &what));
    EXPECT_STREQ(what, c.text);
    // A file whose chain is sound reads as it is; the one that is not, fails or reads what its
    // chain holds.
    std::string path = m.Drive('A') + (strcmp(c.what, "shared") == 0 ? "/PAC.COM" : "/TWO.COM");
    if (strcmp(c.what, "bpb") != 0 && strcmp(c.what, "huge") != 0) {
      EXPECT_TRUE(ReadThrough(path) == sick);
    }
    RepairReport report;
    EXPECT_EQ(RepairFile(path.c_str(), &report), 0);
    // (Read as FAT32, the huge volume has no such file at all.)
    if (strcmp(c.what, "huge") != 0) {
      EXPECT_EQ(report.status, kRepairVolumeRefused);
      EXPECT_EQ(std::string(dos::ErrorText(report.error)),
                std::string("the volume's structure is damaged (") + c.text + ")");
    }
    EXPECT_TRUE(ReadFile(image) == bytes) << "a damaged image was written";
  }
}

TEST(DiskImages, RepairsInPlaceThroughTheChainInEveryKind) {
  ScratchDir dir;
  std::string clean = infected::CleanCom(5000, 6);
  std::string sick = infected::Infect(clean, 7);
  std::string other = infected::Filler(9000, 8);
  for (const char* kind : {"fat12-1440", "fat12-360", "mbr", "fat32", "vhd-fixed", "dos1-160"}) {
    SCOPED_TRACE(kind);
    std::vector<diskimages::Put> puts = {
        {"PAC.COM", sick, "::/GAMES/PAC.COM", 1262304000},
        {"OTHER.DAT", other, "::/GAMES/OTHER.DAT", 1262304000},
        // A long name: its entries stay valid for the short entry the repair changes.
        {"pacman.com", sick, "::/GAMES/Pac Man.com", 1262304000},
    };
    std::string image = MakeImage(dir, kind, puts, /*keepBpb=*/true);
    const std::string target = diskimages::Target(image, kind);
    ASSERT_EQ(Sh("mattrib -i '" + target + "' +r +h +s ::/GAMES/PAC.COM"), 0);
    std::string entryBefore = DirEntryBytes(target, "PAC     COM");
    if (strcmp(kind, "dos1-160") == 0) diskimages::WipeBpb(image);
    {
      Mounted m(image);
      ASSERT_EQ(m.answer(), host::image::kMountDone);
      std::string path = m.Drive(m.letters()[0]) + "/GAMES/PAC.COM";
      FileTest test;
      ASSERT_EQ(TestFile(path.c_str(), &test), kVerdictInfected);
      RepairReport report;
      EXPECT_EQ(RepairFile(path.c_str(), &report, &test.file), 1);
      EXPECT_EQ(report.status, kRepairDone) << RepairStatusText(report.status);
      EXPECT_TRUE(ReadThrough(path) == clean);
      EXPECT_EQ(RepairFile((m.Drive(m.letters()[0]) + "/GAMES/PACMAN~1.COM").c_str()), 1);
    }
    if (strcmp(kind, "dos1-160") == 0) diskimages::RestoreBpb(image);
    // mtools reads back the clean original beside the untouched other file; the entry is the
    // same but for its size, and fsck.fat finds nothing to mend.
    EXPECT_TRUE(Mcopy(dir, target, "::/GAMES/PAC.COM") == clean);
    EXPECT_TRUE(Mcopy(dir, target, "::/GAMES/OTHER.DAT") == other);
    EXPECT_TRUE(Mcopy(dir, target, "::/GAMES/Pac Man.com") == clean);
    std::string entryAfter = DirEntryBytes(target, "PAC     COM");
    ASSERT_EQ(entryAfter.size(), 32u);
    std::string expected = entryBefore;
    uint32_t size = uint32_t(clean.size());
    for (int i = 0; i < 4; ++i) expected[size_t(28 + i)] = char(size >> (8 * i));
    EXPECT_EQ(entryAfter, expected);
    EXPECT_EQ(Fsck(image, kind), "") << kind;
  }
  // The MBR image's two other volumes, the logical FAT12 drive (D:) and the FAT32 partition (E:).
  std::string image = MakeImage(dir, "mbr", {});
  for (char drive : {'D', 'E'}) {
    std::string host = dir.WriteFile("put/SICK.COM", sick);
    ASSERT_EQ(
        Sh("mcopy -i '" + diskimages::Target(image, "mbr", drive) + "' '" + host + "' ::/SICK.COM"),
        0);
  }
  {
    Mounted m(image);
    for (char drive : {'D', 'E'}) {
      EXPECT_EQ(RepairFile((m.Drive(drive) + "/SICK.COM").c_str()), 1) << drive;
    }
  }
  for (char drive : {'D', 'E'}) {
    EXPECT_TRUE(Mcopy(dir, diskimages::Target(image, "mbr", drive), "::/SICK.COM") == clean)
        << drive;
  }
  EXPECT_EQ(Fsck(image, "mbr"), "");
}

TEST(DiskImages, AReadOnlyImageIsScannedButNeverWritten) {
  ScratchDir dir;
  std::string sick = infected::Infect(infected::CleanCom(3000, 9), 1);
  std::string image = MakeImage(dir, "fat12-1440", {{"PAC.COM", sick, "::/PAC.COM", 1262304000}});
  std::string bytes = ReadFile(image);
  Mounted m(image, /*writable=*/false);
  std::string path = m.Drive('A') + "/PAC.COM";
  EXPECT_EQ(IsInfected(path.c_str()), 1);
  RepairReport report;
  EXPECT_EQ(RepairFile(path.c_str(), &report), 0);
  EXPECT_EQ(report.status, kRepairVolumeRefused);
  EXPECT_STREQ(dos::ErrorText(report.error), "the image is read-only");
  EXPECT_TRUE(ReadFile(image) == bytes);
}

// What fsck.fat -n may say of a volume after a repair was killed: clusters to reclaim (a chain
// longer than its file's size, clusters of no file, a free count to mend, FAT copies of which
// the first is right), never a file shorter than its size, a cross-link or a broken directory.
std::string Unexpected(const std::string& said) {
  std::string bad;
  size_t from = 0;
  while (from < said.size()) {
    size_t end = said.find('\n', from);
    if (end == std::string::npos) end = said.size();
    std::string line = said.substr(from, end - from);
    from = end + 1;
    static const char* const kFine[] = {
        "fsck.fat ",
        "/GAMES/PAC.COM",
        "cluster chain length is >",
        "Truncating file",
        "Reclaimed",
        "unused clusters",
        "Free cluster summary",
        "FATs differ",
        "appear to be intact",
        "Using first FAT",
        "Leaving filesystem",
        "Perform changes",
        "files,",
        "differences",
        "Auto-correcting",
    };
    bool fine = line.empty();
    for (const char* f : kFine) fine = fine || line.find(f) != std::string::npos;
    if (!fine) bad += line + "\n";
  }
  return bad;
}

// Waits for the child that a kill at a disk write may end: *ended when it ran to its end
// (status 0), not when the kill came first; either way fsck.fat then finds nothing but what a
// kill may leave.
void EndedOrKilledWithSoundVolume(pid_t pid, const std::string& image, const char* kind,
                                  bool* ended) {
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
    *ended = true;
  } else {
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  std::string said = Fsck(image, kind);
  EXPECT_EQ(Unexpected(said), "") << "after the kill: " << said;
}

int killAt = 0;
int writesSeen = 0;
void KillAtWrite() {
  if (++writesSeen == killAt) raise(SIGKILL);
}

// The repair killed before each of its writes and flushes of the image in turn, then run again:
// every file ends exact, and fsck.fat finds at most clusters to reclaim.
TEST(DiskImages, ARepairKilledAtAnyWriteIsCompletedByTheNextRun) {
  ScratchDir dir;
  std::string clean = infected::CleanCom(6000, 21);
  std::string sick = infected::Infect(clean, 22);
  std::string other = infected::Filler(5000, 23);
  for (const char* kind : {"fat12-1440", "fat32"}) {
    SCOPED_TRACE(kind);
    std::string image = MakeImage(dir, kind,
                                  {{"PAC.COM", sick, "::/GAMES/PAC.COM", 1262304000},
                                   {"OTHER.DAT", other, "::/GAMES/OTHER.DAT", 1262304000}});
    const std::string target = diskimages::Target(image, kind);
    const std::string pristine = ReadFile(image);
    const std::string entry = DirEntryBytes(target, "PAC     COM");
    bool finished = false;
    for (int k = 1; !finished && k < 64; ++k) {
      SCOPED_TRACE(k);
      dir.WriteFile(std::string(kind) + ".img", pristine);
      pid_t pid = fork();
      if (pid == 0) {
        killAt = k;
        host::fat::SetBeforeDiskWrite(KillAtWrite);
        host::image::MountInfo info;
        host::image::Mount(image.c_str(), true, &info);
        std::string path = image + "//" + info.letters[0] + ":/GAMES/PAC.COM";
        _exit(RepairFile(path.c_str()) == 1 ? 0 : 3);
      }
      ASSERT_NO_FATAL_FAILURE(EndedOrKilledWithSoundVolume(pid, image, kind, &finished));
      {
        Mounted m(image);
        std::string path = m.Drive(m.letters()[0]) + "/GAMES/PAC.COM";
        FileTest test;
        TestFile(path.c_str(), &test, true);
        if (test.verdict == kVerdictInfected || test.interruptedRepair) {
          EXPECT_EQ(RepairFile(path.c_str()), 1);
        } else {
          EXPECT_EQ(test.verdict, kVerdictClean);
        }
      }
      EXPECT_TRUE(Mcopy(dir, target, "::/GAMES/PAC.COM") == clean);
      EXPECT_TRUE(Mcopy(dir, target, "::/GAMES/OTHER.DAT") == other);
      std::string after = DirEntryBytes(target, "PAC     COM");
      EXPECT_EQ(after.substr(0, 28), entry.substr(0, 28)) << "name, attributes, date and time";
      EXPECT_EQ(Unexpected(Fsck(image, kind)), "") << "after the second run";
    }
    EXPECT_TRUE(finished) << "the repair makes more writes than the test kills it at";
  }
}

// A restore of a file inside an image killed before each of its writes and flushes in turn, then
// run again: the file ends the original, its entry as it was, fsck.fat clean; after the kill
// fsck.fat finds at most clusters to reclaim.
TEST(DiskImages, ARestoreKilledAtAnyWriteIsCompletedByTheNextOne) {
  ScratchDir dir;
  std::string sick = infected::Infect(infected::CleanCom(6000, 24), 25) + std::string(900, 'T');
  std::string other = infected::Filler(5000, 26);
  for (const char* kind : {"fat12-1440", "fat32"}) {
    SCOPED_TRACE(kind);
    std::string image = MakeImage(dir, kind,
                                  {{"PAC.COM", sick, "::/GAMES/PAC.COM", 1262304000},
                                   {"OTHER.DAT", other, "::/GAMES/OTHER.DAT", 1262304000}});
    const std::string target = diskimages::Target(image, kind);
    const std::string entry = DirEntryBytes(target, "PAC     COM");
    const std::string saved = dir.Path(std::string(kind) + ".saved");
    testsupport::RunResult r =
        testsupport::RunWith({KESTRUM_SCAN_BIN, "--disinfect", "--backup", saved, image}, [] {});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    const std::string repaired = ReadFile(image);
    bool finished = false;
    for (int k = 1; !finished && k < 64; ++k) {
      SCOPED_TRACE(k);
      dir.WriteFile(std::string(kind) + ".img", repaired);
      pid_t pid = fork();
      if (pid == 0) {
        killAt = k;
        host::fat::SetBeforeDiskWrite(KillAtWrite);
        RestoreResult result;
        if (kHostBackups.openRestore(saved.c_str(), 0, nullptr) != 0 ||
            kHostBackups.nextRestore(&result) != 0) {
          _exit(4);
        }
        _exit(result.state == kRestored ? 0 : 3);
      }
      ASSERT_NO_FATAL_FAILURE(EndedOrKilledWithSoundVolume(pid, image, kind, &finished));
      r = testsupport::RunWith({KESTRUM_SCAN_BIN, "--restore", saved}, [] {});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_TRUE(Mcopy(dir, target, "::/GAMES/PAC.COM") == sick);
      EXPECT_TRUE(Mcopy(dir, target, "::/GAMES/OTHER.DAT") == other);
      EXPECT_EQ(DirEntryBytes(target, "PAC     COM"), entry);
      EXPECT_EQ(Fsck(image, kind), "") << "after the second restore";
    }
    EXPECT_TRUE(finished) << "the restore makes more writes than the test kills it at";
  }
}

}  // namespace
