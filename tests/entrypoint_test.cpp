// The entry-point locator: offsets, file positions left behind, the extension rules and the
// fatal end with its messages.
#include <fcntl.h>
#include <stddef.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entrypoint/entrypoint.h"
#include "platform/dos.h"
#include "platform/host/dos/fault.h"
#include "tests/support.h"

namespace {

using testsupport::ScratchDir;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

std::string Word(uint16_t w) {
  return Bytes({w & 0xFF, w >> 8});
}

// An EXE header of 28 bytes (and a little more) with the fields the locator reads.
std::string Exe(uint16_t paragraphs, uint16_t cs, uint16_t ip, const char* signature = "MZ") {
  std::string h(32, '\0');
  h[0] = signature[0];
  h[1] = signature[1];
  h.replace(0x08, 2, Word(paragraphs));
  h.replace(0x14, 2, Word(ip));
  h.replace(0x16, 2, Word(cs));
  return h;
}

// A device driver header: next-driver pointer FFFF:FFFF, attributes, strategy and interrupt.
std::string Sys(uint16_t interrupt) {
  return Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x12, 0x00}) + Word(interrupt) +
         std::string(22, 'D');
}

std::string Obj(uint8_t type, uint16_t length) {
  return Bytes({type}) + Word(length) + std::string(length, 'o');
}

struct LocatorCase {
  const char* name;  // the file's name below the scratch directory
  std::string content;
  uint32_t offset;   // returned
  int64_t position;  // where the file is left
};

std::vector<LocatorCase> LocatorCases() {
  const std::string nearJump = Bytes({0xE9, 0x00, 0x01}) + std::string(40, 'x');
  return {
      // The extension, on the host: the file name's last point, any case.
      {"TOOLS/EDIT.COM", nearJump, 0x103, 0x103},
      {"TOOLS/DATA.BIN", nearJump, 0x103, 0x103},
      {"TOOLS/X.EXE", Exe(0x20, 0x10, 0x100), 0x400, 0x400},
      {"OLD.DIR/EDIT.COM", nearJump, 0x103, 0x103},
      {"tools/edit.com", nearJump, 0x103, 0x103},
      {"tools/Data.Bin", nearJump, 0x103, 0x103},
      {"my.games/pac.man.com", nearJump, 0x103, 0x103},
      {"NOPOINT", nearJump, 0, 0},
      {"COM.DIR/NOPOINT", nearJump, 0, 0},
      {"README.TXT", nearJump, 0, 0},
      {"EDIT.COM.BAK", nearJump, 0, 0},
      // COM: near jump and call take an unsigned 16-bit displacement, summed in 32 bits.
      {"CALL.COM", Bytes({0xE8, 0x34, 0x12}), 0x1237, 0x1237},
      {"WRAP.COM", Bytes({0xE9, 0xFE, 0xFF}), 0x10001, 0x10001},
      {"SHORT.COM", Bytes({0xEB, 0x10, 0x90}), 18, 18},
      {"BACK.COM", Bytes({0xEB, 0xF0, 0x90}), 242, 242},
      {"MOV.COM", Bytes({0xB4, 0x09, 0xBA, 0x00}), 0, 3},
      {".COM", Exe(0x20, 0x10, 0x100), 0x400, 0x400},
      // EXE: both signatures; one without them is read by the COM rule.
      {"NOMZ.EXE", nearJump, 0x103, 0x103},
      {"ZM.EXE", Exe(0x20, 0x10, 0x100, "ZM"), 0x400, 0x400},
      {"HIGHIP.EXE", Exe(0x20, 0x0000, 0xFF00), 0x10100, 0x10100},
      {"PKLITE.EXE", Exe(0x20, 0xFFF0, 0x0100), 0x200, 0x200},
      {"WIDE.EXE", Exe(0xFFFF, 0xF000, 0xFFFF), 0xFFFF0 + 0xF0000 + 0xFFFF, 0x1FFFEF},
      // SYS: hand-overs to the EXE and COM rules, else the interrupt routine's offset.
      {"MZ.SYS", Exe(0x20, 0x10, 0x100), 0x400, 0x400},
      {"JUMP.SYS", nearJump, 0x103, 0x103},
      {"SHORT.SYS", Bytes({0xEB, 0x10}) + std::string(28, 'x'), 18, 18},
      {"DRIVER.SYS", Sys(0x0123), 0x123, 0x123},
      // OBJ: the entry is the body of an A0h record just before the 8Ah record.
      {"NODATA.OBJ",
       Obj(0x80, 4) + Obj(0x96, 4) + Obj(0x98, 4) + Obj(0xA0, 4) + Obj(0x9C, 4) + Obj(0x8A, 2), 0,
       5 * 7 + 3},
      {"DATA.OBJ", Obj(0x80, 10) + Obj(0xA0, 20) + Obj(0x8A, 2), 16, 16},
      {"ENDFIRST.OBJ", Obj(0x8A, 2) + Obj(0xA0, 20), 0, 3},
      {"ONLYDATA.OBJ", Obj(0xA0, 5) + Obj(0x8A, 0), 3, 3},
  };
}

TEST(EntryPointLocator, OffsetAndPositionForEveryRule) {
  ScratchDir dir;
  for (const LocatorCase& c : LocatorCases()) {
    std::string path = dir.WriteFile(c.name, c.content);
    int fd = dos::Open(path.c_str(), dos::kRead);
    ASSERT_GE(fd, 0) << c.name;
    EXPECT_EQ(GetEntryPoint(path.c_str(), fd), c.offset) << c.name;
    EXPECT_EQ(dos::Seek(fd, 0, dos::kFromCurrent), c.position) << c.name;
    dos::Close(fd);
  }
}

// Object modules read through a buffer: record headers that straddle its edges, skips that land
// inside and far beyond it, and a huge sparse module of empty records, each against the rule
// applied record by record.
TEST(EntryPointLocator, ObjectModulesOfAnySizeAndShape) {
  ScratchDir dir;
  // The rule written plainly: the entry and the position it leaves.
  auto expected = [](const std::string& f, uint32_t* entry) -> int64_t {
    size_t pos = 0;
    int lastType = -1;
    size_t lastBody = 0;
    while (f[pos] != '\x8A') {
      lastType = static_cast<uint8_t>(f[pos]);
      lastBody = pos + 3;
      pos += 3 + size_t(static_cast<uint8_t>(f[pos + 1]) | static_cast<uint8_t>(f[pos + 2]) << 8);
    }
    *entry = lastType == 0xA0 ? static_cast<uint32_t>(lastBody) : 0;
    return lastType == 0xA0 ? static_cast<int64_t>(lastBody) : static_cast<int64_t>(pos + 3);
  };
  for (int step : {0, 1, 2, 3, 4, 97, 4093, 4094, 4095, 4096, 9000, 65535}) {
    for (int last : {0xA0, 0x9C}) {
      std::string f;
      for (int i = 0; f.size() < 70000; ++i)
        f += Obj(i % 2 ? 0x96 : 0xA0, uint16_t((step + i) % 65536));
      f += Obj(uint8_t(last), 7) + Obj(0x8A, 2);
      uint32_t entry = 0;
      int64_t position = expected(f, &entry);
      std::string path = dir.WriteFile("M.OBJ", f);
      int fd = dos::Open(path.c_str(), dos::kRead);
      ASSERT_GE(fd, 0);
      EntryPointResult r = LocateEntryPoint(path.c_str(), fd);
      EXPECT_EQ(r.failure, nullptr) << step;
      EXPECT_EQ(r.offset, entry) << step;
      EXPECT_EQ(dos::Seek(fd, 0, dos::kFromCurrent), position) << step;
      dos::Close(fd);
    }
  }
  // 100 MB of zeros: 35 million empty records of type 00h, then a data record and the end.
  std::string path = dir.WriteFile("SPARSE.OBJ", "");
  const off_t holes = 3 * 35000000;
  ASSERT_EQ(truncate(path.c_str(), holes), 0);
  int w = open(path.c_str(), O_WRONLY | O_APPEND);
  std::string tail = Obj(0xA0, 5) + Obj(0x8A, 0);
  ASSERT_EQ(write(w, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  close(w);
  int fd = dos::Open(path.c_str(), dos::kRead);
  EntryPointResult r = LocateEntryPoint(path.c_str(), fd);
  EXPECT_EQ(r.failure, nullptr);
  EXPECT_EQ(r.offset, static_cast<uint32_t>(holes + 3));
  dos::Close(fd);
}

struct ExtensionCase {
  const char* path;
  EntryRule dos;
  EntryRule host;
};

TEST(EntryPointLocator, ExtensionRulesOfDosAndHost) {
  const ExtensionCase cases[] = {
      {"C:\\TOOLS\\EDIT.COM", kRuleCom, kRuleCom},
      {"C:\\TOOLS\\DATA.BIN", kRuleCom, kRuleCom},
      {"C:\\TOOLS\\X.EXE", kRuleExe, kRuleExe},
      {"C:\\DRV\\ANSI.SYS", kRuleSys, kRuleSys},
      {"C:\\SRC\\MAIN.OBJ", kRuleObj, kRuleObj},
      // DOS: the file name's extension, exact upper case; a directory's point counts for
      // nothing.
      {"C:\\OLD.DIR\\EDIT.COM", kRuleCom, kRuleCom},
      {"C:\\V1.2\\GAMES.OLD\\PAC.EXE", kRuleExe, kRuleExe},
      {"C:\\OLD.COM\\README", kRuleNone, kRuleNone},
      {"C:\\OLD.COM\\README.TXT", kRuleNone, kRuleNone},
      {"A:EDIT.COM", kRuleCom, kRuleCom},
      {"/games/OLD.DIR/EDIT.COM", kRuleCom, kRuleCom},
      {"C:\\TOOLS\\edit.com", kRuleNone, kRuleCom},
      {"C:\\TOOLS\\NOPOINT", kRuleNone, kRuleNone},
      {"EDIT.COM.BAK", kRuleNone, kRuleNone},
      // The host: the file name's last point, ASCII case ignored.
      {"/home/ana/.local/games/pac.com", kRuleNone, kRuleCom},
      {"/home/ana/.local/games/PAC.Exe", kRuleNone, kRuleExe},
      {"/srv/v1.2/PAC", kRuleNone, kRuleNone},
      {"/srv/x/archive.tar.com", kRuleNone, kRuleCom},
      {"/srv/x/.obj", kRuleNone, kRuleObj},
      {"/srv/x/file.", kRuleNone, kRuleNone},
      {"/srv/x/file.co", kRuleNone, kRuleNone},
      {"/srv/x/file.comm", kRuleNone, kRuleNone},
      {"/srv/x/file.c\x8Fm", kRuleNone, kRuleNone},  // no case folding beyond ASCII
      {"", kRuleNone, kRuleNone},
  };
  for (const ExtensionCase& c : cases) {
    EXPECT_EQ(EntryRuleDos(c.path), c.dos) << c.path;
    EXPECT_EQ(EntryRuleHost(c.path), c.host) << c.path;
    EXPECT_EQ(EntryRuleFor(c.path), c.host) << c.path;
  }
}

// A pipe lets the reads succeed and makes every seek fail.
int PipeWith(const std::string& content) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  if (write(fds[1], content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    return -1;
  }
  close(fds[1]);
  return fds[0];
}

enum Source { kFile, kPipe, kFileNoSeekFromStart, kWriteOnly };

struct FatalCase {
  const char* name;
  std::string content;
  Source source;
  const char* stderrText;  // UTF-8, as the terminal shows it
};

std::vector<FatalCase> FatalCases() {
  const std::string other = std::string(40, '\x90');
  return {
      {"A.COM", other, kWriteOnly, "\nmódulo GETCOMep -> READ: Bad file descriptor\n"},
      {"A.COM", Exe(0x20, 0x10, 0x100), kPipe, "\nmódulo GETCOMep -> TURNED2BEXE: Illegal seek\n"},
      {"A.COM", Bytes({0xE9, 0, 1}), kPipe, "\nmódulo GETCOMep -> LSEEK: Illegal seek\n"},
      {"A.COM", Bytes({0xEB, 0x10, 0}), kPipe, "\nError: módulo GETCOMep -> LSEEK: Illegal seek\n"},
      {"A.EXE", "MZ" + std::string(20, '\0'), kFile,
       "\nmódulo GETEXEep -> READ: unexpected end of file\n"},
      {"A.EXE", other, kPipe, "\nmódulo GETEXEep -> TURNED2BCOM: Illegal seek\n"},
      {"A.EXE", Exe(0x20, 0xFFF0, 0), kPipe, "\nmódulo GETEXEep -> PKLITE_EP: Illegal seek\n"},
      {"A.EXE", Exe(0x20, 0x10, 0x100), kPipe, "\nmódulo GETEXEep -> GOEXE_EP: Illegal seek\n"},
      {"A.SYS", Sys(0x123).substr(0, 29), kFile,
       "\nmódulo GetSYSep -> READ: unexpected end of file\n"},
      {"A.SYS", Exe(0x20, 0x10, 0x100), kPipe, "\nmódulo GetSYSep -> TURNED2BEXE: Illegal seek\n"},
      {"A.SYS", Bytes({0xE9, 0, 1}) + other, kPipe,
       "\nmódulo GetSYSep -> TURNED3BCOM: Illegal seek\n"},
      {"A.SYS", Sys(0x123), kPipe, "\nmódulo GetSYSep -> SEEK: Illegal seek\n"},
      {"A.OBJ", Obj(0x80, 10) + Obj(0xA0, 20), kFile,
       "\nmódulo GetOBJep -> READFIELD: unexpected end of file\n"},
      {"A.OBJ", Obj(0x80, 10) + Obj(0xA0, 2000), kFile,
       "\nmódulo GetOBJep -> READFIELD: unexpected end of file\n"},
      {"A.OBJ", Obj(0x80, 10) + Obj(0x8A, 0), kPipe,
       "\nmódulo GetOBJep -> LSEEKOFAFIELD: Illegal seek\n"},
      {"A.OBJ", Obj(0xA0, 10) + Obj(0x8A, 0), kFileNoSeekFromStart,
       "\nmódulo GetOBJep -> LSEEK: Input/output error\n"},
  };
}

// Each failure ends the program with status 1, its message and the system's text on standard
// error, and a bell on standard output.
TEST(EntryPointLocatorDeathTest, FatalEndForEveryFailedStep) {
  ScratchDir dir;
  for (const FatalCase& c : FatalCases()) {
    SCOPED_TRACE(c.stderrText);
    std::string path = dir.WriteFile(c.name, c.content);
    std::string outPath = dir.Path("stdout");
    std::string errPath = dir.Path("stderr");
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    // The child's standard output and error go to files, checked afterwards byte for byte.
    EXPECT_EXIT(
        {
          dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
          dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
          int fd = c.source == kPipe        ? PipeWith(c.content)
                   : c.source == kWriteOnly ? dos::Open(path.c_str(), dos::kWrite)
                                            : dos::Open(path.c_str(), dos::kRead);
          // A seek costs the services no system call on a file they opened: the refusal is
          // the services' own.
          if (c.source == kFileNoSeekFromStart) {
            host::fault::Reset();
            host::fault::Arm(1, host::fault::kFail, EIO, nullptr, host::fault::kOpSeek);
          }
          GetEntryPoint(path.c_str(), fd);
          _exit(99);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(testsupport::ReadFile(errPath), c.stderrText);
    EXPECT_EQ(testsupport::ReadFile(outPath), "\a");
  }
}

}  // namespace
