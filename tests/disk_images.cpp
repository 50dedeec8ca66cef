// Disk images for the tests, made by mkfs.fat and mtools.
#include "tests/disk_images.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

namespace diskimages {

namespace {

using testsupport::ReadFile;

// The result goes into shell commands, so s itself must hold no single quote: one would end the
// quoting early.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// Mode "r+b" needs an existing file and keeps every byte outside the written range. An at equal to
// the file's size appends, which is how Footer adds its sector.
void WriteBytes(const std::string& path, size_t at, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr) << path;
  fseek(f, long(at), SEEK_SET);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Partition tables are little-endian, while the VHD footer, written with PutBe32, is big-endian.
void PutLe32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + size_t(i)] = char(v >> (8 * i));
}
void PutBe32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// A partition entry: type, first sector and sector count.
void PartitionEntry(std::string* sector, int index, uint8_t type, uint32_t start, uint32_t count) {
  // Entries are 16 bytes from 0x1BE, so index 2 starts at 0x1DE. The cylinder/head/sector fields
  // stay zero, leaving only the sector numbers to locate a volume.
  size_t at = 0x1BE + 16 * size_t(index);
  (*sector)[at + 4] = char(type);
  PutLe32(sector, at + 8, start);
  PutLe32(sector, at + 12, count);
}

// Appends a 512-byte VHD footer, type 2 for fixed and 3 for dynamic. The sectors before it stay a
// plain floppy image in both cases; only the footer tells them apart.
void Footer(const std::string& image, uint32_t type) {
  struct stat st;
  stat(image.c_str(), &st);
  std::string f(512, '\0');
  f.replace(0, 8, "conectix");
  PutBe32(&f, 0x0C, 0x00010000);  // version
  PutBe32(&f, 0x10, type == 2 ? 0xFFFFFFFF : 0);
  PutBe32(&f, 0x14, 0xFFFFFFFF);
  PutBe32(&f, 0x2C, uint32_t(st.st_size));  // original size (low half)
  PutBe32(&f, 0x34, uint32_t(st.st_size));  // current size (low half)
  PutBe32(&f, 0x3C, type);
  // The checksum is the complement of the sum of the footer's bytes, taken while its own field at
  // 0x40 is still zero, so every other field must be set before this.
  uint32_t sum = 0;
  for (char c : f) sum += uint8_t(c);
  PutBe32(&f, 0x40, ~sum);
  WriteBytes(image, size_t(st.st_size), f);
}

}  // namespace

// Returns the wait status of std::system, so only zero is meaningful, as success. The variable
// makes mtools accept geometries it would otherwise reject.
int Sh(const std::string& command) {
  return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str());
}

std::string Target(const std::string& image, const std::string& kind, char drive) {
  if (kind != "mbr") return image;
  uint64_t start = drive == 'D'   ? kExtendedStart + kLogicalOffset
                   : drive == 'E' ? kFat32Start
                                  : kFat16Start;
  // mtools takes the volume's start as a byte offset after "@@"; start is 64 bits wide so that the
  // product cannot wrap.
  return image + "@@" + std::to_string(start * 512);
}

std::string MakeImage(const testsupport::ScratchDir& dir, const std::string& kind,
                      const std::vector<Put>& puts, bool keepBpb) {
  std::string image = dir.Path(kind + ".img");
  // mkfs.fat -C will not create over an existing file, and tests make the same kind repeatedly in
  // one directory.
  unlink(image.c_str());
  std::string mk = "mkfs.fat -C " + Quote(image) + " ";
  int made = 0;
  if (kind == "fat12-1440" || kind == "vhd-fixed" || kind == "vhd-dynamic") {
    made = Sh(mk + "1440");
  } else if (kind == "fat12-360") {
    made = Sh(mk + "360");
  } else if (kind == "fat32") {
    // FAT32 needs at least 65525 clusters: 34000 KiB at one sector a cluster gives 68000 sectors,
    // still enough after the FATs are taken off.
    made = Sh("mkfs.fat -C -F 32 -s 1 " + Quote(image) + " 34000");
  } else if (kind == "fat16-floppy") {
    made = Sh("mkfs.fat -C -F 16 -s 2 " + Quote(image) + " 8192");
  } else if (kind == "dos1-160") {
    made = Sh("mkfs.fat -C -s 1 -r 64 -R 1 -f 2 -M 0xFE -S 512 -g 1/8 " + Quote(image) + " 160");
  } else if (kind == "mbr") {
    made = Sh("truncate -s 52M " + Quote(image));
    std::string mbr(512, '\0');
    PartitionEntry(&mbr, 0, 0x06, kFat16Start, kFat16Sectors);
    PartitionEntry(&mbr, 1, 0x0C, kFat32Start, kFat32Sectors);
    PartitionEntry(&mbr, 2, 0x05, kExtendedStart, kExtendedSectors);
    mbr[0x1FE] = char(0x55);
    mbr[0x1FF] = char(0xAA);
    WriteBytes(image, 0, mbr);
    std::string ebr(512, '\0');
    // A logical drive's start counts from the boot record that holds the entry, so kExtendedStart
    // is not added here, though Target must add it.
    PartitionEntry(&ebr, 0, 0x01, kLogicalOffset, kLogicalSectors);
    ebr[0x1FE] = char(0x55);
    ebr[0x1FF] = char(0xAA);
    WriteBytes(image, size_t(kExtendedStart) * 512, ebr);
    // mkfs.fat takes the offset in sectors but the size in KiB, hence the halving.
    auto part = [&](const char* options, uint32_t start, uint32_t sectors) {
      return Sh(std::string("mkfs.fat ") + options + " --offset " + std::to_string(start) + " -h " +
                std::to_string(start) + " " + Quote(image) + " " + std::to_string(sectors / 2));
    };
    made |= part("-F 16", kFat16Start, kFat16Sectors);
    made |= part("-F 32 -s 1", kFat32Start, kFat32Sectors);
    made |= part("-F 12", kExtendedStart + kLogicalOffset, kLogicalSectors);
  }
  EXPECT_EQ(made, 0) << "mkfs.fat failed for " << kind;
  std::string target = Target(image, kind);
  std::set<std::string> dirs;
  for (const Put& p : puts) {
    // The parents, each made once.
    for (size_t slash = p.dosPath.find('/', 3); slash != std::string::npos;
         slash = p.dosPath.find('/', slash + 1)) {
      // The search starts after "::/", so "::/GAMES/DEEP/ER/BIG.DAT" yields "::/GAMES",
      // "::/GAMES/DEEP" and "::/GAMES/DEEP/ER", parents before children as mmd needs.
      std::string parent = p.dosPath.substr(0, slash);
      if (dirs.insert(parent).second) {
        EXPECT_EQ(Sh("mmd -i " + Quote(target) + " " + Quote(parent)), 0) << parent;
      }
    }
    std::string host = dir.WriteFile("put/" + p.hostName, p.bytes);
    // Must precede the copy: mcopy -m carries this time into the directory entry.
    testsupport::SetTime(host, p.mtime, 0);
    EXPECT_EQ(Sh("mcopy -m -i " + Quote(target) + " " + Quote(host) + " " + Quote(p.dosPath)), 0)
        << p.dosPath;
  }
  // These steps come after the filling: mtools needs the parameter block, and Footer takes its
  // position and sizes from the finished file.
  if (kind == "dos1-160" && !keepBpb) WipeBpb(image);
  if (kind == "vhd-fixed") Footer(image, 2);
  if (kind == "vhd-dynamic") Footer(image, 3);
  return image;
}

std::string Mcopy(const testsupport::ScratchDir& dir, const std::string& target,
                  const std::string& dosPath) {
  std::string out = dir.Path("mcopy.out");
  unlink(out.c_str());
  if (Sh("mcopy -n -i " + Quote(target) + " " + Quote(dosPath) + " " + Quote(out)) != 0) {
    return "(missing)";
  }
  return ReadFile(out);
}

// Returns the first 32-byte entry whose padded 8+3 name matches, or "" when there is none. Matches
// must lie on a 32-byte step from the volume's start, and attribute 0x0F, a long-name entry, is
// passed over.
std::string DirEntryBytes(const std::string& target, const std::string& name11) {
  size_t at = target.find("@@");
  std::string bytes = ReadFile(target.substr(0, at));
  size_t from = at == std::string::npos ? 0 : std::stoul(target.substr(at + 2));
  for (size_t i = bytes.find(name11, from); i != std::string::npos; i = bytes.find(name11, i + 1)) {
    if (i % 32 == from % 32 && uint8_t(bytes[i + 11]) != 0x0F) return bytes.substr(i, 32);
  }
  return "";
}

// Collects the output only of checks that end with a nonzero status, so "" means that each volume
// passed. With -n nothing is repaired.
std::string Fsck(const std::string& image, const std::string& kind) {
  std::string said;
  auto check = [&](const std::string& file) {
    std::string log = file + ".fsck";
    int status = std::system(("fsck.fat -n " + Quote(file) + " >" + Quote(log) + " 2>&1").c_str());
    if (status != 0) said += ReadFile(log);
  };
  if (kind == "mbr") {
    const uint32_t parts[3][2] = {{kFat16Start, kFat16Sectors},
                                  {kFat32Start, kFat32Sectors},
                                  {kExtendedStart + kLogicalOffset, kLogicalSectors}};
    for (const auto& p : parts) {
      // fsck.fat expects a volume at the start of its file, so each partition is cut out first,
      // into the same scratch file.
      std::string cut = image + ".part";
      Sh("dd if=" + Quote(image) + " of=" + Quote(cut) + " bs=512 skip=" + std::to_string(p[0]) +
         " count=" + std::to_string(p[1]));
      check(cut);
    }
  } else if (kind == "vhd-fixed") {
    std::string cut = image + ".raw";
    // 2880 sectors are the 1440 KiB of the floppy, which leaves the footer out.
    Sh("dd if=" + Quote(image) + " of=" + Quote(cut) + " bs=512 count=2880");
    check(cut);
  } else {
    check(image);
  }
  return said;
}

// Saves 51 bytes from 0x0B and the two signature bytes at 0x1FE beside the image before zeroing
// them. mtools and fsck.fat need them back through RestoreBpb.
void WipeBpb(const std::string& image) {
  std::string bytes = ReadFile(image);
  std::string kept = bytes.substr(0x0B, 0x3E - 0x0B) + bytes.substr(0x1FE, 2);
  FILE* f = fopen((image + ".bpb").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(kept.data(), 1, kept.size(), f);
  fclose(f);
  WriteBytes(image, 0x0B, std::string(0x3E - 0x0B, '\0'));
  WriteBytes(image, 0x1FE, std::string(2, '\0'));
}

void RestoreBpb(const std::string& image) {
  std::string kept = ReadFile(image + ".bpb");
  // Expects 53 bytes, 51 and 2; on any other length it returns before touching the image.
  ASSERT_EQ(kept.size(), size_t(0x3E - 0x0B + 2));
  WriteBytes(image, 0x0B, kept.substr(0, 0x3E - 0x0B));
  WriteBytes(image, 0x1FE, kept.substr(0x3E - 0x0B));
}

}  // namespace diskimages
