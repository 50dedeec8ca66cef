// Signature detection: which files count as infected.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/timer.h"
#include "scanner/detect.h"
#include "scanner/virus.h"
#include "tests/rig.h"
#include "tests/support.h"
#include "tests/support/infected_file.h"

namespace {

using testsupport::ScratchDir;

// The length is passed explicitly, so a zero byte among the signature's bytes could not cut the
// string short.
const std::string kSignature(reinterpret_cast<const char*>(VirusSignature), kSignatureLength);

// A COM file of length bytes whose near jump leads to offset entry, holding at entry.
std::string JumpTo(uint32_t entry, const std::string& atEntry, size_t length) {
  // The entry must be at least 3, to leave room for the jump, and no greater than the length, or
  // the replace below throws.
  std::string file = infected::Filler(length, entry);
  // A near jump counts from the end of its own three bytes. Entry 3 gives displacement 0; entry
  // 1355 gives 1352, or 0x0548, stored low byte first as 48 05.
  uint32_t displacement = entry - 3;
  file[0] = static_cast<char>(0xE9);
  file[1] = static_cast<char>(displacement & 0xFF);
  file[2] = static_cast<char>(displacement >> 8);
  file.replace(entry, atEntry.size(), atEntry);
  // Writing at the entry may have lengthened the string, so it is cut back. With entry 1355 and
  // length 1400 just 45 bytes are left there, and the signature loses its end.
  return file.substr(0, length);
}

// Takes the string by value, so the caller's infected sample stays intact for the other cases.
std::string WithByte(std::string s, size_t at, uint8_t value) {
  s[at] = static_cast<char>(value);
  return s;
}

// The name matters as much as the content: the same infected bytes are found as PAC.COM but count
// as clean as PAC.TXT.
struct DetectCase {
  const char* what;
  const char* name;
  std::string content;
  FileVerdict verdict;
};

std::vector<DetectCase> DetectCases() {
  const std::string clean = infected::CleanCom(4000, 7);
  const std::string infectedCom = infected::Infect(clean);
  const std::string infectedExe = infected::Infect(infected::CleanExe(5000, 3));
  std::string moved = infectedCom;  // the signature, but not where the jump leads
  // The signature is planted at offset 100, then the real one, at the old end of the file where
  // the jump leads, is overwritten. Both replacements keep the length, so only the signature's
  // place differs from a true infection.
  moved.replace(100, kSignatureLength, kSignature);
  moved.replace(clean.size(), kSignatureLength, std::string(kSignatureLength, 'x'));
  // The first two cases stand on either side of the smallest length that can be infected, 1303
  // bytes. In PAST.COM the jump bytes FF 7F mean displacement 32767, so the entry is 32770, far
  // beyond the file's 1400 bytes. The 16 KB pair subtracts 1303 from the clean size so that the
  // infected file comes to exactly 16384 or 16385 bytes.
  return {
      {"1303 bytes, signature at the entry", "EXACT.COM", JumpTo(3, kSignature, 1303),
       kVerdictInfected},
      {"1302 bytes, signature at the entry", "SHORT.COM", JumpTo(3, kSignature, 1302),
       kVerdictClean},
      {"infected COM", "PAC.COM", infectedCom, kVerdictInfected},
      {"infected COM, lower case", "pac.com", infectedCom, kVerdictInfected},
      {"infected EXE (no MZ any more)", "GAME.EXE", infectedExe, kVerdictInfected},
      {"infected, as BIN", "PAC.BIN", infectedCom, kVerdictInfected},
      {"infected, as SYS", "PAC.SYS", infectedCom, kVerdictInfected},
      {"infected, unknown extension", "PAC.TXT", infectedCom, kVerdictClean},
      {"its clean original", "CLEAN.COM", clean, kVerdictClean},
      {"signature elsewhere", "MOVED.COM", moved, kVerdictClean},
      {"first byte off", "OFF0.COM", WithByte(infectedCom, clean.size(), 0xE9), kVerdictClean},
      {"a NOP off", "OFF20.COM", WithByte(infectedCom, clean.size() + 20, 0x91), kVerdictClean},
      {"last byte off", "OFF45.COM", WithByte(infectedCom, clean.size() + 45, 0x04), kVerdictClean},
      {"anything after the signature", "TAIL.COM",
       JumpTo(3, kSignature + std::string(5000, '\xCC'), 6000), kVerdictInfected},
      {"signature cut by the end of the file", "CUT.COM", JumpTo(1400 - 45, kSignature, 1400),
       kVerdictClean},
      {"entry past the end of the file", "PAST.COM", JumpTo(3, "", 1400).replace(1, 2, "\xFF\x7F"),
       kVerdictClean},
      // A small file is read in one go, a larger one as it goes: the same verdicts.
      {"infected, 16 KB", "K16.COM", infected::Infect(infected::CleanCom(16384 - 1303, 4)),
       kVerdictInfected},
      {"infected, 16 KB and a byte", "K16B.COM",
       infected::Infect(infected::CleanCom(16385 - 1303, 4)), kVerdictInfected},
      {"infected EXE, 40 KB", "K40.EXE", infected::Infect(infected::CleanExe(40000, 4)),
       kVerdictInfected},
  };
}

// What a repair interrupted between writing the head and cutting the body off leaves: found
// at every length, in a file read in one go or not, and nothing like it in a clean file.
TEST(SignatureDetection, InterruptedRepairAtEveryLength) {
  ScratchDir dir;
  // 16384 and 16385 lie on either side of the limit up to which a file is read in one go.
  for (size_t length : {size_t{2000}, size_t{16384}, size_t{16385}, size_t{40000}}) {
    const std::string clean = infected::CleanCom(length - VirusBodyLength, 9);
    std::string interrupted = infected::Infect(clean);
    // Puts the original first three bytes back over the jump while the virus body stays at the
    // end, as when the head is written and the cut has not happened yet.
    interrupted.replace(0, 3, clean.substr(0, 3));
    ASSERT_EQ(interrupted.size(), length);
    std::string path = dir.WriteFile("HALF.COM", interrupted);
    FileTest test;
    // The verdict is clean because the entry no longer leads to the body; what remains is reported
    // only through interruptedRepair and bodyOffset, the latter being the length the clean file
    // had.
    EXPECT_EQ(TestFile(path.c_str(), &test, true), kVerdictClean) << length;
    EXPECT_TRUE(test.interruptedRepair) << length;
    EXPECT_EQ(test.bodyOffset, clean.size()) << length;
    // The counterpart: same length and same clean start, but a tail of 0x90 bytes in place of the
    // body. The same FileTest is passed again, so the flag set by the first call must be cleared
    // by the second.
    path = dir.WriteFile("WHOLE.COM", clean + std::string(VirusBodyLength, '\x90'));
    EXPECT_EQ(TestFile(path.c_str(), &test, true), kVerdictClean) << length;
    EXPECT_FALSE(test.interruptedRepair) << length;
  }
}

TEST(SignatureDetection, Verdicts) {
  ScratchDir dir;
  for (const DetectCase& c : DetectCases()) {
    std::string path = dir.WriteFile(c.name, c.content);
    FileTest test;
    EXPECT_EQ(TestFile(path.c_str(), &test), c.verdict) << c.what;
    // IsInfected folds the verdicts into 1 for infected and 0 for the rest, so both functions are
    // checked against one table.
    EXPECT_EQ(IsInfected(path.c_str()), c.verdict == kVerdictInfected ? 1 : 0) << c.what;
    // Read back after both calls, to show that testing a file does not write to it.
    EXPECT_EQ(testsupport::ReadFile(path), c.content) << c.what;
  }
}

TEST(SignatureDetection, ReadOnlyHiddenFileTestedUnchanged) {
  ScratchDir dir;
  std::string content = infected::Infect(infected::CleanCom(2000));
  // The leading dot hides the file and mode 0444 makes it read-only; neither may keep it from
  // being tested.
  std::string path = dir.WriteFile(".PAC.COM", content, 0444);
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  EXPECT_EQ(IsInfected(path.c_str()), 1);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // Mode and modification time are compared as well as content, so a test that changed the
  // permissions or rewrote the same bytes would show.
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(testsupport::ReadFile(path), content);
}

// A file the program cannot open: the error beep, once, and the file counts as clean.  Files
// it can open make no sound, infected or not.
TEST(SignatureDetection, UnopenableFileGivesOneBeepAndCountsClean) {
  ScratchDir dir;
  rig::Pc pc;
  TimerInstall(0xFFFF);
  dir.MakeDir("DIR.COM");
  struct {
    std::string path;
    int16_t answer;
    bool beep;
  } cases[] = {
      {dir.Path("MISSING.COM"), 0, true},
      {dir.Path("DIR.COM"), 0, true},
      {dir.WriteFile("CLEAN.COM", infected::CleanCom(3000)), 0, false},
      {dir.WriteFile("SICK.COM", infected::Infect(infected::CleanCom(3000))), 1, false},
  };
  for (const auto& c : cases) {
    // The list of tones grows from case to case, so each case counts only what was added after
    // this point.
    size_t before = pc.Tones().size();
    EXPECT_EQ(IsInfected(c.path.c_str()), c.answer) << c.path;
    // Lets the timer run on so that the tones of a beep are sounded before they are counted.
    pc.RunTicks(3);
    std::vector<rig::Tone> tones = pc.Tones();
    // One beep is three tones. A wrong count ends the test here, before a tone that may not exist
    // is read.
    ASSERT_EQ(tones.size() - before, c.beep ? 3u : 0u) << c.path;
    if (c.beep) {
      EXPECT_EQ(tones[before].divisor, 1193181u / 2048) << "the error beep's first tone";
    }
  }
}

TEST(SignatureDetection, FailuresReportedToTheCaller) {
  ScratchDir dir;
  FileTest test;
  // TestFile hands the reason back in its verdict and in FileTest, where IsInfected turns it into
  // a beep and an answer of 0.
  EXPECT_EQ(TestFile(dir.Path("MISSING.COM").c_str(), &test), kVerdictCannotOpen);
  EXPECT_EQ(test.error, ENOENT);
  // A name that holds no regular file, or a link, is not what the walk found there.
  dir.MakeDir("DIR.COM");
  EXPECT_EQ(TestFile(dir.Path("DIR.COM").c_str(), &test), kVerdictChanged);
  std::string sick = dir.WriteFile("SICK.COM", infected::Infect(infected::CleanCom(2000)));
  ASSERT_EQ(symlink(sick.c_str(), dir.Path("LINK.COM").c_str()), 0);
  // The link points to an infected file, yet it is not followed. The next check tests the target
  // under its own name and finds it, so the link alone makes the difference.
  EXPECT_EQ(TestFile(dir.Path("LINK.COM").c_str(), &test), kVerdictChanged);
  EXPECT_EQ(TestFile(sick.c_str(), &test), kVerdictInfected);
  // An object module of 1303 bytes without an end-of-module record.
  std::string obj = "\x80" + std::string("\x20\x05", 2) + std::string(0x0520, 'o');
  // The record has one type byte, two length bytes (0x0520, low byte first) and 1312 bytes of
  // content: 1315 in all, long enough to be examined. It ends exactly at the end of the file, so
  // the search for the next record has nothing to read.
  std::string path = dir.WriteFile("NOEND.OBJ", obj);
  EXPECT_EQ(TestFile(path.c_str(), &test), kVerdictLocatorFailed);
  // The two checks below follow this pointer, so a null one must stop the test.
  ASSERT_NE(test.locator.failure, nullptr);
  EXPECT_STREQ(test.locator.failure->module, "GetOBJep");
  EXPECT_STREQ(test.locator.failure->step, "READFIELD");
}

TEST(SignatureDetectionDeathTest, LocatorFailureEndsTheProgram) {
  ScratchDir dir;
  std::string obj = "\x80" + std::string("\x20\x05", 2) + std::string(0x0520, 'o');
  std::string path = dir.WriteFile("NOEND.OBJ", obj);
  // The same kind of file that TestFile reports as a verdict makes IsInfected end the process with
  // status 1. EXPECT_EXIT runs the call in a child process, so the test program survives, and
  // matches the module and step on its standard error.
  EXPECT_EXIT(IsInfected(path.c_str()), ::testing::ExitedWithCode(1), "GetOBJep -> READFIELD");
}

// The answer is 1 or 0, not an ordering. The arrays differ only in the fourth byte, so a count of
// 3 finds them equal and 4 does not; a count of zero or below compares nothing and gives 0.
TEST(SignatureDetection, BytesDiffer) {
  const uint8_t a[] = {1, 2, 3, 4};
  const uint8_t b[] = {1, 2, 3, 5};
  EXPECT_EQ(BytesDiffer(a, b, 3), 0);
  EXPECT_EQ(BytesDiffer(a, b, 4), 1);
  EXPECT_EQ(BytesDiffer(a, b, 0), 0);
  EXPECT_EQ(BytesDiffer(a, b, -1), 0);
}

}  // namespace
