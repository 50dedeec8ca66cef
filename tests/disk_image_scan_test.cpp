// kestrum-scan on disk images: an image named as a PATH or met in a walk is scanned as the
// emulated PC's drives, its files named IMAGE//A:/PATH; repairs in place; what it says about
// images it cannot look into, read-only images and damaged volumes.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/disk_images.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

#if defined(KESTRUM_SCAN_BIN)

namespace {

using diskimages::MakeImage;
using diskimages::Mcopy;
using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::ScratchDir;

RunResult Scan(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {KESTRUM_SCAN_BIN};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunResult r = testsupport::Run(argv);
  testsupport::ExpectValidScanOutput(argv, r);
  return r;
}

struct Tree {
  std::string clean = infected::CleanCom(4000, 11);
  std::string sick = infected::Infect(clean, 12);
  std::vector<diskimages::Put> puts = {
      {"PAC.COM", sick, "::/GAMES/PAC.COM", 1262304000},
      {"OK.COM", clean, "::/GAMES/OK.COM", 1262304000},
      {"GAME.EXE", sick, "::/GAME.EXE", 1262304000},
  };
};

TEST(DiskImageScan, ImagesInAWalkAndNamedAsPathsAreScannedAsDrives) {
  ScratchDir dir;
  Tree t;
  MakeImage(dir, "fat12-1440", t.puts);
  dir.MakeDir("tree/sub");
  ASSERT_EQ(rename(dir.Path("fat12-1440.img").c_str(), dir.Path("tree/sub/Games.Ima").c_str()), 0);
  MakeImage(dir, "mbr", t.puts);
  dir.WriteFile("tree/PLAIN.COM", t.sick);
  // A file with an image's name that is none, and an image with another name.
  dir.WriteFile("tree/NOTHING.IMG", std::string(4096, 'x'));
  const std::string tree = dir.Path("tree");
  RunResult r = Scan({tree});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, tree + "/PLAIN.COM: TarnVirus.1303 FOUND\n" + tree +
                       "/sub/Games.Ima//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n");
  // The MBR image named as a PATH, whatever its name; all masks; the partitions' letters.
  std::string mbr = dir.Path("disk.bin");
  ASSERT_EQ(rename(dir.Path("mbr.img").c_str(), mbr.c_str()), 0);
  r = Scan({"--masks", "*.COM,*.EXE", mbr});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, mbr + "//C:/GAME.EXE: TarnVirus.1303 FOUND\n" + mbr +
                       "//C:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n");
  // A symbolic link named as a PATH leads to the image, scanned under the link's name.
  std::string link = dir.Path("link");
  ASSERT_EQ(symlink(mbr.c_str(), link.c_str()), 0);
  r = Scan({link});
  EXPECT_EQ(r.out, link + "//C:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n");
  // --json names the image and the path inside it; the schema's checker agrees.
  r = Scan({"--json", mbr});
  EXPECT_NE(r.out.find("{\"type\":\"file\",\"schema\":1,\"path\":\"" + mbr +
                       "//C:/GAMES/PAC.COM\",\"container\":\"" + mbr +
                       "\",\"inside\":\"C:/GAMES/PAC.COM\",\"result\":\"infected\""),
            std::string::npos)
      << r.out;
  testsupport::ExpectValidRecords(r.out);
  // --no-images: an image is an ordinary file again.
  r = Scan({"--no-images", tree});
  EXPECT_EQ(r.out, tree + "/PLAIN.COM: TarnVirus.1303 FOUND\n");
  EXPECT_EQ(r.status, 1);
}

TEST(DiskImageScan, DisinfectsInPlaceAndMtoolsReadsTheCleanFile) {
  ScratchDir dir;
  Tree t;
  for (const char* kind : {"fat12-360", "mbr"}) {
    SCOPED_TRACE(kind);
    std::string image = MakeImage(dir, kind, t.puts);
    for (int jobs : {1, 4}) {
      RunResult r = Scan({"--disinfect", "-j", std::to_string(jobs), image});
      std::string drive = image + (std::string(kind) == "mbr" ? "//C:" : "//A:");
      if (jobs == 1) {
        EXPECT_EQ(r.out, drive + "/GAMES/PAC.COM: TarnVirus.1303 FOUND\n" + drive +
                             "/GAMES/PAC.COM: disinfected\n");
        EXPECT_EQ(r.status, 1) << r.err;
      } else {
        EXPECT_EQ(r.out, "") << "a second run finds nothing";
        EXPECT_EQ(r.status, 0) << r.err;
      }
    }
    std::string target = diskimages::Target(image, kind);
    EXPECT_TRUE(Mcopy(dir, target, "::/GAMES/PAC.COM") == t.clean);
    EXPECT_TRUE(Mcopy(dir, target, "::/GAME.EXE") == t.sick) << "not asked for: left alone";
    EXPECT_EQ(diskimages::Fsck(image, kind), "");
  }
}

// A file that carries a FAT boot sector's marks but a parameter block out of range holds a volume
// that cannot be read: an error line, named as a PATH or met in a walk, never a clean file or
// one passed over.  Without the marks it is an ordinary file.
TEST(DiskImageScan, ABootSectorWhoseParameterBlockIsOutOfRangeIsAnError) {
  ScratchDir dir;
  Tree t;
  const std::string good = ReadFile(MakeImage(dir, "fat12-1440", t.puts));
  ASSERT_EQ(good.substr(0x36, 8), "FAT12   ");
  struct Case {
    size_t at;
    std::string bytes;
    const char* what;
  };
  const std::vector<Case> cases = {
      {13, std::string(1, '\3'), "sectors per cluster 3"},
      {11, std::string(2, '\0'), "bytes per sector 0"},
      {11, std::string("\x64\0", 2), "bytes per sector 100"},
      {14, std::string(2, '\0'), "reserved sectors 0"},
      {16, std::string(1, '\0'), "FAT count 0"},
      {21, std::string(1, '\0'), "media byte 00h"},
      // No jump and no signature: the FAT type's name is the mark.
      {0, std::string(1, '\0'), "no jump at its start"},
  };
  dir.MakeDir("tree");
  const std::string walked = dir.Path("tree/GAMES.IMG");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    bytes.replace(c.at, c.bytes.size(), c.bytes);
    if (c.at == 0) bytes[510] = bytes[511] = 0;
    const std::string image = dir.WriteFile("f.img", bytes);
    const std::string line =
        std::string(
            ": error: not looked into: a FAT boot sector whose parameter block is out "
            "of range (") +
        c.what + ")\n";
    RunResult r = Scan({"--disinfect", image});
    EXPECT_EQ(r.out, image + line);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(ReadFile(image) == bytes);
    dir.WriteFile("tree/GAMES.IMG", bytes);
    r = Scan({dir.Path("tree")});
    EXPECT_EQ(r.out, walked + line);
    EXPECT_EQ(r.status, 2);
  }
  // The signature alone, or a jump alone, is no mark: an ordinary file.
  for (size_t keep : {size_t(0), size_t(510)}) {
    std::string bytes = good;
    if (keep != 0) bytes[0] = 0;
    if (keep != 510) bytes[510] = bytes[511] = 0;
    bytes.replace(0x36, 8, std::string(8, ' '));
    bytes[13] = 3;
    const std::string file = dir.WriteFile("f.img", bytes);
    RunResult r = Scan({file});
    EXPECT_EQ(r.out, "") << keep;
    EXPECT_EQ(r.status, 0) << keep;
    dir.WriteFile("tree/GAMES.IMG", bytes);
    r = Scan({dir.Path("tree")});
    EXPECT_EQ(r.out, "") << keep;
    EXPECT_EQ(r.status, 0) << keep;
  }
  // A program can carry the same marks (an infected COM file starts with a near jump, and 55 AA
  // may stand at 510): only a file with an image's name is taken for a broken image.
  std::string program = infected::Infect(infected::CleanCom(600, 7), 7);
  program[510] = char(0x55);
  program[511] = char(0xAA);
  ASSERT_EQ(uint8_t(program[0]), 0xE9);
  const std::string com = dir.WriteFile("PAC.COM", program);
  RunResult r = Scan({com});
  EXPECT_EQ(r.out, com + ": TarnVirus.1303 FOUND\n");
  EXPECT_EQ(r.status, 1);
}

TEST(DiskImageScan, WhatCannotBeLookedIntoOrChangedIsAnError) {
  ScratchDir dir;
  Tree t;
  // A dynamic VHD met in a walk is named, not silently passed over.
  MakeImage(dir, "vhd-dynamic", t.puts);
  dir.MakeDir("tree");
  ASSERT_EQ(rename(dir.Path("vhd-dynamic.img").c_str(), dir.Path("tree/D.VHD").c_str()), 0);
  RunResult r = Scan({dir.Path("tree")});
  EXPECT_EQ(r.out, dir.Path("tree") +
                       "/D.VHD: error: not looked into: a dynamic VHD, which "
                       "is not read\n");
  EXPECT_EQ(r.status, 2);

  // A damaged volume (the FAT copies disagree on PAC.COM's chain) is scanned as far as it can
  // be read, never written, and the damage is an error of its own: what the structure hides
  // was not seen.
  std::string image = MakeImage(dir, "fat12-1440", t.puts);
  std::string bytes = ReadFile(image);
  // GAMES takes cluster 2, PAC.COM 3 to 13: the second copy ends its chain at cluster 4.
  bytes[5120 + 6] = char(0xFF);
  bytes[5120 + 7] = char(bytes[5120 + 7] | 0x0F);
  image = dir.WriteFile("damaged.img", bytes);
  const std::string damage =
      image +
      ": error: not looked into fully: the structure of drive A: is damaged (the FAT copies "
      "disagree on the chain of \\GAMES\\PAC.COM)\n";
  r = Scan({image});
  EXPECT_EQ(r.out, damage + image + "//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n");
  EXPECT_EQ(r.status, 2);
  r = Scan({"--disinfect", image});
  EXPECT_EQ(r.out, damage + image + "//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n" + image +
                       "//A:/GAMES/PAC.COM: not disinfected: the volume's structure is damaged "
                       "(the FAT copies disagree on the chain of \\GAMES\\PAC.COM)\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(ReadFile(image) == bytes);

  // A directory whose chain leaves the volume is an error line, never an empty directory.
  bytes = ReadFile(MakeImage(dir, "fat12-1440", t.puts));
  bytes[9728 + 26] = char(0xA0);  // GAMES, the root's first entry: cluster 4000
  bytes[9728 + 27] = char(0x0F);
  image = dir.WriteFile("lost.img", bytes);
  r = Scan({image});
  EXPECT_EQ(r.out, image +
                       ": error: not looked into fully: the structure of drive A: is damaged "
                       "(the chain of the directory \\GAMES leaves the volume)\n" +
                       image +
                       "//A:/GAMES/: error: cannot read directory: the volume's structure is "
                       "damaged (the chain of the directory \\GAMES leaves the volume)\n");
  EXPECT_EQ(r.status, 2);

  // A fixed root directory of no entries is a parameter block out of range: an error line,
  // never an empty drive.
  bytes = ReadFile(MakeImage(dir, "fat12-1440", t.puts));
  bytes[17] = bytes[18] = 0;
  image = dir.WriteFile("rootless.img", bytes);
  r = Scan({image});
  EXPECT_EQ(r.out, image +
                       ": error: not looked into fully: the structure of drive A: is damaged "
                       "(no root directory)\n" +
                       image +
                       "//A:/: error: cannot read directory: the volume's structure is damaged "
                       "(no root directory)\n");
  EXPECT_EQ(r.status, 2);

  // An image the user may only read is scanned, and its infected files are left as they are.
  std::string locked = MakeImage(dir, "fat12-360", t.puts);
  chmod(dir.path().c_str(), 0755);
  chmod(locked.c_str(), 0644);
  std::string before = ReadFile(locked);
  r = testsupport::RunWith({KESTRUM_SCAN_BIN, "--disinfect", locked}, [] {
    if (setgroups(0, nullptr) != 0 || setgid(testsupport::kNobody) != 0 ||
        setuid(testsupport::kNobody) != 0) {
      _exit(99);
    }
  });
  if (r.status != 99) {
    EXPECT_EQ(r.out, locked + "//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n" + locked +
                         "//A:/GAMES/PAC.COM: not disinfected: the image is read-only\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(ReadFile(locked) == before);
  }
}

}  // namespace

#endif

// A partition of a FAT type whose boot sector is out of range gets no drive, and the scan says
// that part of the disk was not looked into; the other partitions are scanned.
TEST(DiskImageScan, APartitionThatHoldsNoReadableVolumeIsAnError) {
  ScratchDir dir;
  std::string bytes = ReadFile(MakeImage(dir, "mbr", {}));
  bytes[size_t(diskimages::kFat16Start) * 512 + 13] = 3;  // sectors per cluster
  const std::string image = dir.WriteFile("disk.img", bytes);
  RunResult r = Scan({image});
  EXPECT_EQ(r.out, image +
                       ": error: not looked into fully: partition 1 of type 06h holds no FAT "
                       "volume that can be read (sectors per cluster 3)\n");
  EXPECT_EQ(r.status, 2);
  // With no partition left to read, the disk is an error line as a whole.
  bytes[size_t(diskimages::kFat32Start) * 512 + 13] = 3;
  bytes[size_t(diskimages::kExtendedStart + diskimages::kLogicalOffset) * 512 + 13] = 3;
  dir.WriteFile("disk.img", bytes);
  r = Scan({image});
  EXPECT_EQ(r.out, image +
                       ": error: not looked into: partition 1 of type 06h holds no FAT volume "
                       "that can be read (sectors per cluster 3)\n");
  EXPECT_EQ(r.status, 2);
}
