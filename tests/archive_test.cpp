// kestrum-scan and archives: what it finds inside them, what it cannot look at and says so,
// the limits against archives made to exhaust it, and standard input.  The archives are made
// here with Debian's archivers (and the few bytes of formats none of them writes, by hand).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/containers/sniff.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

namespace {

using testsupport::ReadFile;
using testsupport::Run;
using testsupport::RunResult;
using testsupport::ScratchDir;

const std::string kScan = KESTRUM_SCAN_BIN;

bool Have(const std::string& tool) {
  return Run({"/bin/sh", "-c", "command -v " + tool + " >/dev/null"}).status == 0;
}

// Runs a shell command in dir; a test failure when it fails.
void Sh(const ScratchDir& dir, const std::string& command) {
  RunResult r = Run({"/bin/sh", "-c", command}, dir.path());
  ASSERT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
}

// kestrum-scan in dir, with standard input from the file input when it is not empty.
RunResult Scan(const ScratchDir& dir, std::vector<std::string> args,
               const std::string& input = "") {
  args.insert(args.begin(), kScan);
  std::string in = input.empty() ? "" : dir.Path(input);
  std::string cwd = dir.path();
  RunResult r = testsupport::RunWith(args, [in, cwd] {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (!in.empty()) {
      int fd = open(in.c_str(), O_RDONLY);
      dup2(fd, 0);
    }
  });
  testsupport::ExpectValidScanOutput(args, r);
  return r;
}

// The tree the archives are made of: an infected program, a clean one, and an infected file
// that no mask names.
void WriteGames(const ScratchDir& dir) {
  dir.WriteFile("src/GAMES/PAC.COM", infected::Infect(infected::CleanCom(3000, 1)));
  dir.WriteFile("src/GAMES/CLEAN.COM", infected::CleanCom(4000, 2));
  dir.WriteFile("src/README.TXT", infected::Infect(infected::CleanCom(2000, 3)));
}

// A level-0 LHA archive of one stored (-lh0-) file: no Debian tool writes LHA archives.
std::string LhaStored(const std::string& name, const std::string& data) {
  auto crc16 = [](const std::string& bytes) {
    uint16_t crc = 0;
    for (char byte : bytes) {
      unsigned char c = static_cast<unsigned char>(byte);
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
  };
  auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  uint16_t crc = crc16(data);
  std::string h = "-lh0-" + le32(uint32_t(data.size())) + le32(uint32_t(data.size())) +
                  le32(0x5A210000) + std::string{0x20, 0, char(name.size())} + name +
                  std::string{char(crc), char(crc >> 8)};
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  return std::string{char(h.size()), char(sum)} + h + data + std::string(1, '\0');
}

struct Format {
  const char* archive;
  const char* tool;     // needed to make it ("" for none)
  const char* command;  // run in src/, writing ../ARCHIVE
};

// Each format a walk looks into by its name; every one holds GAMES/PAC.COM infected.
const Format kFormats[] = {
    {"g.zip", "zip", "zip -qr ../g.zip GAMES README.TXT"},
    {"bsd.ZIP", "bsdtar", "bsdtar --format zip -cf ../bsd.ZIP GAMES README.TXT"},
    {"g.7z", "bsdtar", "bsdtar --format 7zip -cf ../g.7z GAMES README.TXT"},
    {"g.tar", "bsdtar", "bsdtar -cf ../g.tar GAMES README.TXT"},
    {"g.tgz", "bsdtar", "bsdtar -czf ../g.tgz GAMES README.TXT"},
    {"g.tar.bz2", "bsdtar", "bsdtar -cjf ../g.tar.bz2 GAMES README.TXT"},
    {"g.tar.xz", "bsdtar", "bsdtar -cJf ../g.tar.xz GAMES README.TXT"},
    {"g.iso", "bsdtar", "bsdtar --format iso9660 -cf ../g.iso GAMES README.TXT"},
    {"g.cab", "gcab", "gcab -c ../g.cab GAMES/PAC.COM GAMES/CLEAN.COM README.TXT"},
    {"rr.iso", "genisoimage",
     "genisoimage -quiet -r -o ../rr.iso -graft-points GAMES=GAMES README.TXT"},
    {"x.iso", "xorriso",
     "xorriso -as mkisofs -quiet -o ../x.iso -graft-points GAMES=GAMES README.TXT"},
};

TEST(Archives, EveryFormatShowsItsInfectedMemberAndNothingElse) {
  ScratchDir dir;
  WriteGames(dir);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.archive);
    if (!Have(f.tool)) {
      ADD_FAILURE() << f.tool << " is not installed (tools/install-deps.sh installs it)";
      continue;
    }
    Sh(dir, std::string("cd src && ") + f.command);
    RunResult r = Scan(dir, {f.archive});
    EXPECT_EQ(r.out, std::string(f.archive) + "//GAMES/PAC.COM: TarnVirus.1303 FOUND\n") << r.err;
    EXPECT_EQ(r.status, 1);
    // The file itself and the two programs inside it.
    EXPECT_NE(r.err.find(": 3 files tested, 1 infected, 0 disinfected, 0 errors"),
              std::string::npos)
        << r.err;
  }
  // LHA, by hand (lhasa's lha, which only extracts, checks it); a compressed program is one
  // member named after it.
  dir.WriteFile("g.lzh", LhaStored("PAC.COM", ReadFile(dir.Path("src/GAMES/PAC.COM"))));
  if (Have("lha")) Sh(dir, "lha t g.lzh > /dev/null");
  Sh(dir, "gzip -c src/GAMES/PAC.COM > PAC.COM.GZ && bzip2 -c src/GAMES/PAC.COM > PAC.COM.bz2");
  for (const char* name : {"g.lzh", "PAC.COM.GZ", "PAC.COM.bz2"}) {
    RunResult r = Scan(dir, {name});
    EXPECT_EQ(r.out, std::string(name) + "//PAC.COM: TarnVirus.1303 FOUND\n") << r.err;
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Archives, AWalkLooksIntoArchivesByNameUnlessTold) {
  ScratchDir dir;
  WriteGames(dir);
  Sh(dir,
     "mkdir -p tree/sub && cd src && zip -qr ../tree/sub/g.zip GAMES && cp GAMES/PAC.COM "
     "../tree/LOOSE.COM");
  // A name that says nothing is not looked into in a walk.
  Sh(dir, "cp tree/sub/g.zip tree/sub/g.dat");
  RunResult r = Scan(dir, {"tree"});
  EXPECT_EQ(r.out,
            "tree/LOOSE.COM: TarnVirus.1303 FOUND\n"
            "tree/sub/g.zip//GAMES/PAC.COM: TarnVirus.1303 FOUND\n");
  EXPECT_EQ(r.status, 1);
  r = Scan(dir, {"--no-archives", "tree"});
  EXPECT_EQ(r.out, "tree/LOOSE.COM: TarnVirus.1303 FOUND\n");
  // A file named as a PATH is looked into by its content, whatever its name; one whose content
  // is no container is tested as ever.
  r = Scan(dir, {"tree/sub/g.dat", "tree/LOOSE.COM"});
  EXPECT_EQ(r.out,
            "tree/sub/g.dat//GAMES/PAC.COM: TarnVirus.1303 FOUND\n"
            "tree/LOOSE.COM: TarnVirus.1303 FOUND\n");
  // So is a regular file whose name has no point; one that is no container is tested too.
  Sh(dir, "cp tree/sub/g.zip download && cp src/README.TXT plain");
  r = Scan(dir, {"download", "plain"});
  EXPECT_EQ(r.out, "download//GAMES/PAC.COM: TarnVirus.1303 FOUND\n");
  EXPECT_NE(r.err.find(" files tested, 1 infected, 0 disinfected, 0 errors"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.status, 1);
}

TEST(Archives, NestedArchivesChainTheirNamesToEightDeep) {
  ScratchDir dir;
  WriteGames(dir);
  Sh(dir,
     "cd src && zip -q ../L1.ZIP GAMES/PAC.COM && cd .. && mkdir -p cd/GAMES && "
     "mv L1.ZIP cd/GAMES/ARCADE.ZIP && bsdtar --format iso9660 -cf cd.iso -C cd GAMES");
  RunResult r = Scan(dir, {"--json", "cd.iso"});
  EXPECT_EQ(r.out,
            "{\"type\":\"file\",\"schema\":1,\"path\":\"cd.iso\",\"result\":\"clean\"}\n"
            "{\"type\":\"file\",\"schema\":1,\"path\":\"cd.iso//GAMES/ARCADE.ZIP//GAMES/PAC.COM\","
            "\"container\":\"cd.iso//GAMES/ARCADE.ZIP\",\"inside\":\"GAMES/PAC.COM\","
            "\"result\":\"infected\",\"virus\":\"TarnVirus.1303\"}\n"
            "{\"type\":\"summary\",\"schema\":1,\"tested\":2,\"infected\":1,"
            "\"disinfected\":0,\"errors\":0}\n");
  EXPECT_EQ(r.status, 1);

  // An archive on a disk image is read through the image's drive.
  if (Have("mkfs.fat") && Have("mcopy")) {
    Sh(dir,
       "mkfs.fat -C fl.img 1440 > /dev/null && "
       "MTOOLS_SKIP_CHECK=1 mcopy -i fl.img cd/GAMES/ARCADE.ZIP ::/ARCADE.ZIP");
    r = Scan(dir, {"fl.img"});
    EXPECT_EQ(r.out, "fl.img//A:/ARCADE.ZIP//GAMES/PAC.COM: TarnVirus.1303 FOUND\n") << r.err;
  }

  // Nine archives deep: the ninth is not looked into.
  Sh(dir,
     "cp src/GAMES/PAC.COM . && zip -q A9.ZIP PAC.COM && "
     "for i in 8 7 6 5 4 3 2 1; do zip -q A$i.ZIP A$((i + 1)).ZIP; done");
  r = Scan(dir, {"A1.ZIP"});
  EXPECT_EQ(r.out,
            "A1.ZIP//A2.ZIP//A3.ZIP//A4.ZIP//A5.ZIP//A6.ZIP//A7.ZIP//A8.ZIP//A9.ZIP: error: "
            "not looked into: containers nested more than 8 deep\n");
  EXPECT_EQ(r.status, 2);
  r = Scan(dir, {"A2.ZIP"});
  EXPECT_EQ(r.out,
            "A2.ZIP//A3.ZIP//A4.ZIP//A5.ZIP//A6.ZIP//A7.ZIP//A8.ZIP//A9.ZIP//PAC.COM: "
            "TarnVirus.1303 FOUND\n");
}

// A floppy made by mkfs.fat and mtools, holding GAMES/PAC.COM (infected) and GAMES/CLEAN.COM
// from WriteGames' tree, and whatever files extra names.
void MakeFloppy(const ScratchDir& dir, const std::string& image, const std::string& extra = "") {
  Sh(dir, "mkfs.fat -C " + image + " 1440 > /dev/null && export MTOOLS_SKIP_CHECK=1 && mmd -i " +
              image + " ::/GAMES && mcopy -i " + image +
              " src/GAMES/PAC.COM src/GAMES/CLEAN.COM ::/GAMES/" +
              (extra.empty() ? "" : " && mcopy -i " + image + " " + extra + " ::/"));
}

TEST(Archives, ADiskImageInsideAnArchiveIsWalkedReadOnly) {
  if (!Have("mkfs.fat") || !Have("mcopy")) GTEST_SKIP() << "dosfstools and mtools are needed";
  ScratchDir dir;
  WriteGames(dir);
  // games.zip holds DISKS/GAME.IMG, and a file with an image's name that is none.
  MakeFloppy(dir, "GAME.IMG");
  Sh(dir,
     "mkdir DISKS && mv GAME.IMG DISKS/ && echo text > NOTE.IMG && "
     "zip -qr games.zip DISKS NOTE.IMG");
  const std::string zip = ReadFile(dir.Path("games.zip"));
  const std::string found = "games.zip//DISKS/GAME.IMG//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n";
  RunResult r = Scan(dir, {"games.zip"});
  EXPECT_EQ(r.out, found) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": 3 files tested, 1 infected, 0 disinfected, 0 errors"), std::string::npos)
      << r.err;

  r = Scan(dir, {"--json", "games.zip"});
  EXPECT_EQ(r.out,
            "{\"type\":\"file\",\"schema\":1,\"path\":\"games.zip\",\"result\":\"clean\"}\n"
            "{\"type\":\"file\",\"schema\":1,"
            "\"path\":\"games.zip//DISKS/GAME.IMG//A:/GAMES/PAC.COM\","
            "\"container\":\"games.zip//DISKS/GAME.IMG\",\"inside\":\"A:/GAMES/PAC.COM\","
            "\"result\":\"infected\",\"virus\":\"TarnVirus.1303\"}\n"
            "{\"type\":\"file\",\"schema\":1,"
            "\"path\":\"games.zip//DISKS/GAME.IMG//A:/GAMES/CLEAN.COM\","
            "\"container\":\"games.zip//DISKS/GAME.IMG\",\"inside\":\"A:/GAMES/CLEAN.COM\","
            "\"result\":\"clean\"}\n"
            "{\"type\":\"summary\",\"schema\":1,\"tested\":3,\"infected\":1,"
            "\"disinfected\":0,\"errors\":0}\n");
  EXPECT_EQ(r.status, 1);

  // Nothing inside the archive is repaired, the image inside it least of all.
  for (const char* dryRun : {"", "--dry-run"}) {
    std::vector<std::string> args = {"--disinfect", "games.zip"};
    if (dryRun[0] != '\0') args.insert(args.begin(), dryRun);
    r = Scan(dir, args);
    EXPECT_EQ(r.out, found + "games.zip//DISKS/GAME.IMG//A:/GAMES/PAC.COM: " +
                         (dryRun[0] != '\0' ? "would refuse" : "not disinfected") +
                         ": inside an archive (extract it, repair the file, pack it again)\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadFile(dir.Path("games.zip")), zip);
  }

  // Found in a walk, through standard input, and not looked into with --no-images.
  Sh(dir, "mkdir walk && cp games.zip walk/");
  r = Scan(dir, {"walk/"});
  EXPECT_EQ(r.out, "walk/" + found);
  EXPECT_EQ(r.status, 1);
  r = Scan(dir, {"-"}, "games.zip");
  EXPECT_EQ(r.out, "-//DISKS/GAME.IMG//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n");
  r = Scan(dir, {"--no-images", "games.zip"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Archives, ImagesAndArchivesNestInEachOtherToEightDeep) {
  if (!Have("mkfs.fat") || !Have("mcopy")) GTEST_SKIP() << "dosfstools and mtools are needed";
  ScratchDir dir;
  WriteGames(dir);
  // An image on disk holding an archive holding an image holding an archive: each drive is
  // told from the one it lies on.
  Sh(dir, "cd src/GAMES && zip -q ../../ARC.ZIP PAC.COM");
  MakeFloppy(dir, "D.IMG", "ARC.ZIP");
  Sh(dir, "zip -q N.ZIP D.IMG");
  MakeFloppy(dir, "OUTER.IMG", "N.ZIP");
  RunResult r = Scan(dir, {"OUTER.IMG"});
  // The walk's order: the files of a directory before its subdirectories'.
  EXPECT_EQ(r.out,
            "OUTER.IMG//A:/N.ZIP//D.IMG//A:/ARC.ZIP//PAC.COM: TarnVirus.1303 FOUND\n"
            "OUTER.IMG//A:/N.ZIP//D.IMG//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n"
            "OUTER.IMG//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n")
      << r.err;
  EXPECT_EQ(r.status, 1);

  // Zips around D.IMG: the image and the archive on it count as levels of their own.
  const std::string six = "Z1.ZIP//Z2.ZIP//Z3.ZIP//Z4.ZIP//Z5.ZIP//Z6.ZIP";
  struct Case {
    int zips;
    std::string lines;
    int status;
  } cases[] = {
      {6,
       six + "//D.IMG//A:/ARC.ZIP//PAC.COM: TarnVirus.1303 FOUND\n" + six +
           "//D.IMG//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n",
       1},
      {7,
       six +
           "//Z7.ZIP//D.IMG//A:/ARC.ZIP: error: not looked into: containers nested more than 8 "
           "deep\n" +
           six + "//Z7.ZIP//D.IMG//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n",
       2},
      {8,
       six + "//Z7.ZIP//Z8.ZIP//D.IMG: error: not looked into: containers nested more than 8 "
             "deep\n",
       2},
  };
  for (const Case& c : cases) {
    std::string zips = "rm -f Z*.ZIP && zip -q Z" + std::to_string(c.zips) + ".ZIP D.IMG";
    for (int i = c.zips - 1; i >= 1; --i) {
      zips += " && zip -q Z" + std::to_string(i) + ".ZIP Z" + std::to_string(i + 1) + ".ZIP";
    }
    Sh(dir, zips);
    r = Scan(dir, {"Z1.ZIP"});
    EXPECT_EQ(r.out, c.lines) << c.zips;
    EXPECT_EQ(r.status, c.status) << c.zips;
  }
}

TEST(Archives, TheExpandedLimitCountsAnImageInsideAnArchiveAndWhatLiesOnIt) {
  if (!Have("mkfs.fat") || !Have("mcopy")) GTEST_SKIP() << "dosfstools and mtools are needed";
  ScratchDir dir;
  WriteGames(dir);
  // The floppy (1.4 MiB read) and two tar.gz files on it of 3 MB each: the second passes 6 MiB,
  // and nothing after the image in the zip is read.
  dir.WriteFile("BIG.COM", std::string(3000000, '\0'));
  Sh(dir, "bsdtar -czf BIG1.TGZ BIG.COM && cp BIG1.TGZ BIG2.TGZ");
  Sh(dir,
     "export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C BOMB.IMG 1440 > /dev/null && "
     "mcopy -i BOMB.IMG BIG1.TGZ BIG2.TGZ ::/ && cp src/GAMES/PAC.COM . && "
     "zip -q bomb.zip BOMB.IMG PAC.COM");
  RunResult r = Scan(dir, {"--max-expanded", "6M", "bomb.zip"});
  EXPECT_EQ(r.out,
            "bomb.zip//BOMB.IMG//A:/BIG2.TGZ: error: not looked into further: more than 6 MiB "
            "expanded (--max-expanded)\n");
  EXPECT_EQ(r.status, 2);
  r = Scan(dir, {"--max-expanded", "8M", "bomb.zip"});
  EXPECT_EQ(r.out, "bomb.zip//PAC.COM: TarnVirus.1303 FOUND\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Archives, ADamagedDiskImageInsideAnArchiveIsAnError) {
  if (!Have("mkfs.fat") || !Have("mcopy")) GTEST_SKIP() << "dosfstools and mtools are needed";
  ScratchDir dir;
  WriteGames(dir);
  // Cut short: its volume runs past its end, though the files at its start can be read.
  MakeFloppy(dir, "BAD.IMG");
  Sh(dir, "truncate -s 300000 BAD.IMG && zip -q bad.zip BAD.IMG");
  RunResult r = Scan(dir, {"bad.zip"});
  EXPECT_EQ(r.out,
            "bad.zip//BAD.IMG: error: not looked into fully: the structure of drive A: is damaged "
            "(the volume runs past the end of the image)\n"
            "bad.zip//BAD.IMG//A:/GAMES/PAC.COM: TarnVirus.1303 FOUND\n");
  EXPECT_EQ(r.status, 2);
  // Clean files only: still an error.
  Sh(dir,
     "export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C CLEAN.IMG 1440 > /dev/null && "
     "mcopy -i CLEAN.IMG src/GAMES/CLEAN.COM ::/ && truncate -s 300000 CLEAN.IMG && "
     "zip -q clean.zip CLEAN.IMG");
  r = Scan(dir, {"--json", "clean.zip"});
  EXPECT_NE(r.out.find("{\"type\":\"file\",\"schema\":1,\"path\":\"clean.zip//CLEAN.IMG\","
                       "\"container\":\"clean.zip\",\"inside\":\"CLEAN.IMG\","
                       "\"result\":\"error\",\"reason\":\"not looked into fully: "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 2);
  // A root directory that cannot be read: the walk's error too, named inside the image.
  MakeFloppy(dir, "R.IMG");
  Sh(dir,
     "printf '\\0\\0' | dd of=R.IMG bs=1 seek=17 conv=notrunc 2>/dev/null "
     "&& zip -q r.zip R.IMG");
  r = Scan(dir, {"--json", "r.zip"});
  EXPECT_EQ(r.out,
            "{\"type\":\"file\",\"schema\":1,\"path\":\"r.zip\",\"result\":\"clean\"}\n"
            "{\"type\":\"file\",\"schema\":1,\"path\":\"r.zip//R.IMG\",\"container\":\"r.zip\","
            "\"inside\":\"R.IMG\",\"result\":\"error\",\"reason\":\"not looked into fully: the "
            "structure of drive A: is damaged (no root directory)\"}\n"
            "{\"type\":\"error\",\"schema\":1,\"path\":\"r.zip//R.IMG//A:/\","
            "\"container\":\"r.zip//R.IMG\",\"inside\":\"A:/\",\"result\":\"error\","
            "\"reason\":\"cannot read directory: the volume's structure is damaged (no root "
            "directory)\"}\n"
            "{\"type\":\"summary\",\"schema\":1,\"tested\":1,\"infected\":0,"
            "\"disinfected\":0,\"errors\":2}\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Archives, HostileMemberNamesAreShownWithTheCareOfPaths) {
  ScratchDir dir;
  std::string infectedCom = infected::Infect(infected::CleanCom(3000, 4));
  dir.WriteFile("src/a\x1b[31m\n.COM", infectedCom);
  dir.WriteFile("src/caf\xe9.COM", infectedCom);
  Sh(dir, "cd src && bsdtar -cf ../h.tar *");
  RunResult r = Scan(dir, {"--json", "h.tar"});
  EXPECT_EQ(
      r.out,
      "{\"type\":\"file\",\"schema\":1,\"path\":\"h.tar\",\"result\":\"clean\"}\n"
      "{\"type\":\"file\",\"schema\":1,\"path\":\"h.tar//"
      "a\\u001b[31m\\u000a.COM\",\"container\":\"h.tar\","
      "\"inside\":\"a\\u001b[31m\\u000a.COM\",\"result\":\"infected\","
      "\"virus\":\"TarnVirus.1303\"}\n"
      "{\"type\":\"file\",\"schema\":1,\"path\":\"h.tar//caf\\udce9.COM\",\"container\":\"h.tar\","
      "\"inside\":\"caf\\udce9.COM\",\"result\":\"infected\","
      "\"virus\":\"TarnVirus.1303\"}\n"
      "{\"type\":\"summary\",\"schema\":1,\"tested\":3,\"infected\":2,"
      "\"disinfected\":0,\"errors\":0}\n");
  // Names that climb out or start at the root are names, never paths to anything.
  Sh(dir, "cd src && bsdtar -cPf ../p.tar -s ',^,../../,' caf*.COM");
  r = Scan(dir, {"p.tar"});
  EXPECT_EQ(r.out, "p.tar//../../caf\xe9.COM: TarnVirus.1303 FOUND\n");
}

TEST(Archives, AMemberHoldsItsOwnBytesOnlyWhateverCameBefore) {
  ScratchDir dir;
  // A clean program after its own infected form, which is longer: held in the same memory,
  // the clean one must not end with the other's virus body (it would read as a repair
  // interrupted).
  std::string clean = infected::CleanCom(3000, 7);
  dir.WriteFile("src/A.COM", infected::Infect(clean));
  dir.WriteFile("src/B.COM", clean);
  dir.WriteFile("src/C.COM", "");
  Sh(dir, "cd src && bsdtar -cf ../order.tar A.COM B.COM C.COM");
  RunResult r = Scan(dir, {"order.tar"});
  EXPECT_EQ(r.out, "order.tar//A.COM: TarnVirus.1303 FOUND\n");
  EXPECT_NE(r.err.find(": 4 files tested, 1 infected"), std::string::npos) << r.err;
}

// Formats no Debian tool writes, as their first bytes: ZOO's header, an ARC file header.
std::string ZooHeader() {
  std::string h = "ZOO 2.10 Archive.\x1a";
  h.resize(20, '\0');
  h += "\xdc\xa7\xc4\xfd";
  h.resize(64, '\0');
  return h;
}
std::string ArcHeader(char method) {
  std::string h = std::string{0x1a, method} + std::string("PAC.COM\0\0\0\0\0\0", 13);
  h += std::string("\x05\0\0\0", 4) + std::string(10, '\0') + "hello";
  return h + std::string{0x1a, 0};
}

TEST(Archives, WhatCannotBeLookedIntoIsAnErrorNeverClean) {
  ScratchDir dir;
  WriteGames(dir);
  if (Have("arj")) {
    Sh(dir, "cd src && arj a -y ../old.arj GAMES/PAC.COM > /dev/null");
  } else {
    ADD_FAILURE() << "arj is not installed (tools/install-deps.sh installs it)";
  }
  dir.WriteFile("old.zoo", ZooHeader());
  dir.WriteFile("old.arc", ArcHeader(8));
  dir.WriteFile("old.pak", ArcHeader(10));
  Sh(dir, "cd src && zip -q -P secret ../enc.zip GAMES/PAC.COM README.TXT");
  if (Have("7zz")) {
    // Encrypted data, and an encrypted directory (names and all).
    Sh(dir,
       "cd src && 7zz a -bd -psecret ../enc.7z GAMES/PAC.COM > /dev/null && "
       "7zz a -bd -psecret -mhe=on ../head.7z GAMES/PAC.COM > /dev/null");
  } else {
    ADD_FAILURE() << "7zz is not installed (tools/install-deps.sh installs 7zip)";
  }
  Sh(dir, "cd src && zip -qr ../whole.zip GAMES && head -c 3000 ../whole.zip > ../cut.zip");
  Sh(dir, "cd src && bsdtar -czf ../whole.tgz GAMES && head -c 2000 ../whole.tgz > ../cut.tgz");
  dir.WriteFile("text.zip", "not an archive at all\n");
  struct Case {
    const char* file;
    const char* lines;
  } cases[] = {
      {"old.arj", "old.arj: error: not looked into: ARJ archive; extract it first\n"},
      {"old.zoo", "old.zoo: error: not looked into: ZOO archive; extract it first\n"},
      {"old.arc", "old.arc: error: not looked into: ARC archive; extract it first\n"},
      {"old.pak", "old.pak: error: not looked into: PAK archive; extract it first\n"},
      // The member the masks name; the encrypted README is no program.
      {"enc.zip", "enc.zip//GAMES/PAC.COM: error: not looked into: encrypted\n"},
      {"enc.7z", "enc.7z//GAMES/PAC.COM: error: not looked into: encrypted\n"},
      {"head.7z", "head.7z: error: not looked into: encrypted\n"},
      {"cut.zip", "cut.zip: error: not looked into: damaged or unsupported ZIP archive\n"},
      {"cut.tgz",
       "cut.tgz: error: not looked into: damaged or unsupported gzip archive: truncated gzip "
       "input\n"},
      {"text.zip", "text.zip: error: not looked into: no archive format recognised\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Through a walk, as a file found by its name.
    Sh(dir, std::string("mkdir -p walk && cp ") + c.file + " walk/");
    RunResult r = Scan(dir, {"walk"});
    EXPECT_EQ(r.out, "walk/" + std::string(c.lines)) << r.err;
    EXPECT_EQ(r.status, 2);
    Sh(dir, std::string("rm walk/") + c.file);
  }
}

// Peak memory of a run of kestrum-scan in dir, in KiB, with its exit status.
long PeakKib(const ScratchDir& dir, const std::vector<std::string>& args, int* status) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(kScan.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  struct rusage usage {};
  wait4(pid, &wstatus, 0, &usage);
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return usage.ru_maxrss;
}

TEST(Archives, BombsEndAsErrorLinesWithinTheLimitsAndFlatMemory) {
  ScratchDir dir;
  // 256 MiB of one byte, in a ZIP file (which says how large it is), in a gzip file (which
  // does not: it is read up to the limit) and 192 MiB as four members of one tar.gz file.
  Sh(dir,
     "head -c 256M /dev/zero | tr '\\0' A > BOMB.COM && zip -q1 bomb.zip BOMB.COM && "
     "gzip -1c BOMB.COM > BOMB.COM.GZ && "
     "for i in 1 2 3 4; do head -c 48M /dev/zero > P$i.COM; done && "
     "bsdtar -czf parts.tgz P1.COM P2.COM P3.COM P4.COM && rm BOMB.COM P?.COM");
  RunResult r = Scan(dir, {"bomb.zip", "BOMB.COM.GZ"});
  EXPECT_EQ(r.out,
            "bomb.zip//BOMB.COM: error: not looked into: larger than 64 MiB "
            "(--max-member-size)\n"
            "BOMB.COM.GZ//BOMB.COM: error: not looked into: larger than 64 MiB "
            "(--max-member-size)\n");
  EXPECT_EQ(r.status, 2);
  r = Scan(dir, {"--max-expanded", "100M", "parts.tgz"});
  EXPECT_EQ(r.out,
            "parts.tgz: error: not looked into further: more than 100 MiB expanded "
            "(--max-expanded)\n");
  EXPECT_EQ(r.status, 2);
  r = Scan(dir, {"--max-member-size=1K", "parts.tgz"});
  EXPECT_EQ(r.out.find("parts.tgz//P1.COM: error: not looked into: larger than 1 KiB "
                       "(--max-member-size)\n"),
            0u)
      << r.out;

  // The members within the limits are read whole (and are clean); memory stays flat.
  for (const auto& [bomb, expected] :
       {std::pair{"bomb.zip", 2}, {"BOMB.COM.GZ", 2}, {"parts.tgz", 0}}) {
    int status = -1;
    long kib = PeakKib(dir, {bomb}, &status);
    EXPECT_EQ(status, expected) << bomb;
    EXPECT_LT(kib, 40 * 1024) << bomb << ": peak memory " << kib << " KiB";
  }
}

TEST(Archives, DisinfectRepairsNothingInsideAnArchive) {
  ScratchDir dir;
  WriteGames(dir);
  Sh(dir, "cd src && zip -qr ../g.zip GAMES");
  const std::string before = ReadFile(dir.Path("g.zip"));
  RunResult r = Scan(dir, {"--disinfect", "g.zip"});
  EXPECT_EQ(r.out,
            "g.zip//GAMES/PAC.COM: TarnVirus.1303 FOUND\n"
            "g.zip//GAMES/PAC.COM: not disinfected: inside an archive (extract it, repair the "
            "file, pack it again)\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFile(dir.Path("g.zip")), before);
  r = Scan(dir, {"--disinfect", "--json", "g.zip"});
  EXPECT_NE(
      r.out.find(
          "\"result\":\"infected\",\"virus\":\"TarnVirus.1303\","
          "\"disinfected\":false,\"problem\":true,\"reason\":\"inside an archive (extract it, "
          "repair the file, pack it again)\"}\n"),
      std::string::npos)
      << r.out;
}

TEST(Archives, StandardInputIsOneFileArchivesIncluded) {
  ScratchDir dir;
  WriteGames(dir);
  dir.WriteFile("GAME.EXE", infected::Infect(infected::CleanExe(5000, 5)));
  dir.WriteFile("clean.exe", infected::CleanExe(5000, 6));
  Sh(dir, "cd src && zip -qr ../g.zip GAMES && gzip -c GAMES/PAC.COM > ../pac.gz");
  struct Case {
    const char* input;
    std::vector<std::string> args;
    const char* lines;
    int status;
  } cases[] = {
      {"src/GAMES/PAC.COM", {"-"}, "-: TarnVirus.1303 FOUND\n", 1},
      {"src/GAMES/CLEAN.COM", {"-"}, "", 0},
      {"GAME.EXE", {"-"}, "-: TarnVirus.1303 FOUND\n", 1},
      {"clean.exe", {"--masks", "*.EXE", "-"}, "", 0},
      {"g.zip", {"-"}, "-//GAMES/PAC.COM: TarnVirus.1303 FOUND\n", 1},
      {"pac.gz", {"-"}, "-//-: TarnVirus.1303 FOUND\n", 1},
      {"g.zip", {"--no-archives", "-"}, "", 0},
      {"src/GAMES/PAC.COM",
       {"--json", "-"},
       "{\"type\":\"file\",\"schema\":1,\"path\":\"-\",\"result\":\"infected\","
       "\"virus\":\"TarnVirus.1303\"}\n"
       "{\"type\":\"summary\",\"schema\":1,\"tested\":1,\"infected\":1,\"disinfected\":0,"
       "\"errors\":0}\n",
       1},
      {"src/GAMES/PAC.COM",
       {"--disinfect", "-"},
       "-: TarnVirus.1303 FOUND\n"
       "-: not disinfected: standard input (save it to a file, then repair that)\n",
       2},
      {"src/GAMES/PAC.COM",
       {"--max-member-size", "1K", "-"},
       "-: error: not looked into: larger than 1 KiB (--max-member-size)\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + (" " + c.args[0]));
    RunResult r = Scan(dir, c.args, c.input);
    EXPECT_EQ(r.out, c.lines) << r.err;
    EXPECT_EQ(r.status, c.status);
  }
  // Through a pipe, as bsdtar -xOf writes it.
  RunResult piped = testsupport::Run(
      {"/bin/sh", "-c", "bsdtar -xOf g.zip GAMES/PAC.COM | " + kScan + " -"}, dir.path());
  EXPECT_EQ(piped.out, "-: TarnVirus.1303 FOUND\n");
  EXPECT_EQ(piped.status, 1);
  RunResult both = Scan(dir, {"--files-from", "-", "-"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("standard input cannot be both a PATH and the --files-from list"),
            std::string::npos);
  // Read once, it cannot be tested a second time: that '-' would pass for an empty file.
  RunResult twice = Scan(dir, {"-", "-"}, "");
  EXPECT_EQ(twice.out, "");
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("standard input given as a PATH more than once"), std::string::npos);
}

TEST(ContainerNames, ExtensionsAndCompressedNames) {
  using host::containers::IsContainerExtension;
  for (const char* name : {"A.ZIP", "a.zip", "x.LzH", "B.7z", "c.tar.gz", "D.TAZ", "e.xz"}) {
    EXPECT_TRUE(IsContainerExtension(name)) << name;
  }
  for (const char* name : {"ZIP", ".zip", "a.zipx", "A.COM", "tar"}) {
    EXPECT_FALSE(IsContainerExtension(name)) << name;
  }
  struct {
    const char* name;
    const char* stripped;
  } cases[] = {{"PAC.COM.GZ", "PAC.COM"}, {"g.tgz", "g.TAR"}, {"x.bz2", "x"}, {"y.zst", "y"}};
  for (const auto& c : cases) {
    size_t length = 0;
    const char* replacement = nullptr;
    ASSERT_TRUE(host::containers::StrippedName(c.name, &length, &replacement)) << c.name;
    EXPECT_EQ(std::string(c.name, length) + (replacement != nullptr ? replacement : ""),
              c.stripped);
  }
  size_t length = 0;
  const char* replacement = nullptr;
  EXPECT_FALSE(host::containers::StrippedName("PAC.COM", &length, &replacement));
}

}  // namespace
