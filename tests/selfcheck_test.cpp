// The self-integrity check as a unit: the CRC, the companion path, and CheckSelf's verdicts
// on crafted program files, each run in a child process because a failed check ends it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selfcheck/companion.h"
#include "selfcheck/crc32.h"
#include "selfcheck/selfcheck.h"
#include "tests/selfcheck_texts.h"
#include "tests/support.h"

namespace {

using namespace selfchecktexts;
using testsupport::ScratchDir;

// The reflected CRC-32 one bit at a time, without the table under test.
uint32_t BitwiseCrc(uint32_t crc, const std::string& bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint8_t>(bytes[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

std::string LittleEndian(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
  return out;
}

// Bytes that differ from block to block and from position to position.
std::string Body(size_t length) {
  std::string bytes(length, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

struct ChildResult {
  int status = -1;  // exit status, -1 when the child did not exit normally
  std::string out;  // its standard output
};

// Runs body in a child process with its standard output captured; the child exits with 0
// when body returns.
ChildResult InChild(const std::function<void()>& body) {
  ChildResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    body();
    _exit(0);
  }
  close(pipeFds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) result.out.append(buf, size_t(n));
  close(pipeFds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

ChildResult CheckInChild(const char* path) {
  return InChild([path] { CheckSelf(path); });
}

TEST(Crc32, KnownCheckValueAndChaining) {
  const std::string text = "123456789";
  // The standard CRC-32 of "123456789" is CBF43926h: start FFFFFFFFh, final XOR FFFFFFFFh.
  // The register itself, with no final step, is its complement.
  uint32_t reg = Crc32Update(0xFFFFFFFFu, text.data(), 9);
  EXPECT_EQ(reg, 0x340BC6D9u);
  EXPECT_EQ(reg ^ 0xFFFFFFFFu, 0xCBF43926u);

  EXPECT_EQ(Crc32Update(0x5A5A1234u, text.data(), 0), 0x5A5A1234u);

  const std::string data = Body(70000);
  uint32_t oneShot = Crc32Update(kCrcStartValue, data.data(), 65535);
  for (size_t split : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{65534}}) {
    uint32_t chained = Crc32Update(kCrcStartValue, data.data(), static_cast<uint16_t>(split));
    chained = Crc32Update(chained, data.data() + split, static_cast<uint16_t>(65535 - split));
    EXPECT_EQ(chained, oneShot) << "split at " << split;
  }
  EXPECT_EQ(oneShot, BitwiseCrc(kCrcStartValue, data, 65535));
}

TEST(CompanionPath, PointInTheFileNameOnly) {
  struct Case {
    const char* program;
    const char* companion;
  } cases[] = {
      {"/usr/local/bin/kestrum", "/usr/local/bin/kestrum.COM"},
      {"/srv/old.dir/kestrum", "/srv/old.dir/kestrum.COM"},
      {"/util/scan.exe", "/util/scan.COM"},
      {"/util/SCAN.EXE", "/util/SCAN.COM"},
      {"/util/a.b.exe", "/util/a.b.COM"},
      {"/util/name.", "/util/name.COM"},
      {"/home/ana/.kestrum", "/home/ana/.kestrum.COM"},
      {"/games/PAC.COM", "/games/PAC.COM"},
      {"kestrum", "kestrum.COM"},
  };
  for (const Case& c : cases) {
    char out[kCompanionPathSize];
    ASSERT_EQ(MakeCompanionPath(c.program, out, sizeof out), 0) << c.program;
    EXPECT_STREQ(out, c.companion) << c.program;
  }
}

TEST(CompanionPath, RefusesWhatDoesNotFit) {
  char out[12];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(MakeCompanionPath("/a/kestrum", out, 11), 1);  // "/a/kestrum.COM" needs 15
  EXPECT_STREQ(out, "");
  EXPECT_EQ(out[1], 'x');
  EXPECT_EQ(MakeCompanionPath("/a/k", out, 9), 0);
  EXPECT_STREQ(out, "/a/k.COM");
}

// Program files with a trailer over the right bytes pass; a trailer over one byte too few,
// or one with a changed bit, fails.  The lengths put the trailer at every place relative to
// the 4096-byte read blocks.
TEST(CheckSelf, TrailerCoversEveryByteBeforeItAndNoOther) {
  ScratchDir dir;
  for (size_t length : {4u, 4096u, 4097u, 4098u, 4099u, 4100u, 8192u}) {
    const std::string body = Body(length - 4);
    const uint32_t crc = BitwiseCrc(kCrcStartValue, body, body.size());
    struct Variant {
      const char* name;
      uint32_t trailer;
      bool passes;
    } variants[] = {
        {"right", crc, true},
        {"one bit off", crc ^ 0x00010000u, false},
        {"one byte short", BitwiseCrc(kCrcStartValue, body, body.empty() ? 0 : body.size() - 1),
         body.empty()},
    };
    for (const Variant& v : variants) {
      const std::string path = dir.WriteFile("prog", body + LittleEndian(v.trailer));
      ChildResult r = CheckInChild(path.c_str());
      std::string expected = std::string(kOpening) + (v.passes ? kPassed : kChanged);
      EXPECT_EQ(r.out, expected) << length << " " << v.name;
      EXPECT_EQ(r.status, v.passes ? 0 : 2) << length << " " << v.name;
    }
  }
  // Of exactly four bytes none enters the CRC: the trailer must hold the start value.
  EXPECT_EQ(BitwiseCrc(kCrcStartValue, "", 0), kCrcStartValue);
}

TEST(CheckSelf, FileTooShortForATrailerHasChanged) {
  ScratchDir dir;
  for (size_t length : {0u, 1u, 3u}) {
    const std::string path = dir.WriteFile("prog", std::string(length, '\xFF'));
    ChildResult r = CheckInChild(path.c_str());
    EXPECT_EQ(r.out, std::string(kOpening) + kChanged) << length;
    EXPECT_EQ(r.status, 2) << length;
  }
}

TEST(CheckSelf, CompanionFileHalts) {
  ScratchDir dir;
  const std::string sealed = LittleEndian(kCrcStartValue);
  const std::string program = dir.WriteFile("bin/kestrum", sealed);
  dir.WriteFile("bin/kestrum.COM", "");
  ChildResult r = CheckInChild(program.c_str());
  EXPECT_EQ(r.out, std::string(kOpening) + kCompanion);
  EXPECT_EQ(r.status, 2);

  // A program file named *.COM is its own companion.
  const std::string com = dir.WriteFile("games/SCAN.COM", sealed);
  r = CheckInChild(com.c_str());
  EXPECT_EQ(r.out, std::string(kOpening) + kCompanion);
  EXPECT_EQ(r.status, 2);

  // A directory of that name is no file that could run in the program's place.
  const std::string other = dir.WriteFile("util/scan", sealed);
  dir.MakeDir("util/scan.COM");
  r = CheckInChild(other.c_str());
  EXPECT_EQ(r.out, std::string(kOpening) + kPassed);
  EXPECT_EQ(r.status, 0);
}

TEST(CheckSelf, UnopenableProgramHalts) {
  ScratchDir dir;
  dir.MakeDir("adir");
  const std::string locked = dir.WriteFile("locked", LittleEndian(kCrcStartValue), 0);
  const std::string missing = dir.Path("missing");
  const std::string directory = dir.Path("adir");
  const std::string tooLong = "/" + std::string(platform::kPathMax + 10, 'a');
  struct Case {
    const char* name;
    const char* path;
  };
  std::vector<Case> cases = {
      {"no program path", nullptr},
      {"missing file", missing.c_str()},
      {"a directory", directory.c_str()},
      {"longer than any path", tooLong.c_str()},
  };
  // The superuser reads a file whatever its permission bits say.
  if (geteuid() != 0) cases.push_back({"no read permission", locked.c_str()});
  for (const Case& c : cases) {
    ChildResult r = CheckInChild(c.path);
    EXPECT_EQ(r.out, std::string(kOpening) + kUnreadable) << c.name;
    EXPECT_EQ(r.status, 2) << c.name;
  }
}

// The pseudo-terminal's reads fail once the other side has gone and its data is read; the
// pipe ends early.  Either way the body is not all read and no verdict is drawn from it.
TEST(CheckSelf, ReadEndingPartWayIsAFailure) {
  const std::string data = Body(6000);
  for (bool usePty : {true, false}) {
    int readFd = -1, writeFd = -1;
    if (usePty) {
      readFd = posix_openpt(O_RDWR | O_NOCTTY);
      if (readFd < 0 || grantpt(readFd) != 0 || unlockpt(readFd) != 0) {
        if (readFd >= 0) close(readFd);
        continue;
      }
      writeFd = open(ptsname(readFd), O_RDWR | O_NOCTTY);
      ASSERT_GE(writeFd, 0);
      struct termios raw;
      tcgetattr(writeFd, &raw);
      cfmakeraw(&raw);
      tcsetattr(writeFd, TCSANOW, &raw);
    } else {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      readFd = fds[0];
      writeFd = fds[1];
    }
    ASSERT_EQ(write(writeFd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(writeFd);
    uint32_t crc = 0xDEADBEEFu;
    EXPECT_EQ(Crc32OfProgramBody(readFd, 100000, &crc), 1) << (usePty ? "pty" : "pipe");
    EXPECT_EQ(crc, 0xDEADBEEFu);
    close(readFd);
  }
}

TEST(CheckSelf, BodyCrcMatchesTheWholeBodyFromAPipe) {
  const std::string data = Body(5000);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fds[1]);
  uint32_t crc = 0;
  EXPECT_EQ(Crc32OfProgramBody(fds[0], 5000, &crc), 0);
  EXPECT_EQ(crc, BitwiseCrc(kCrcStartValue, data, 4996));
  close(fds[0]);
}

TEST(WipeSelfCheck, ClearsTheCheckAndItNeverRunsAgain) {
  ScratchDir dir;
  const std::string program = dir.WriteFile("kestrum", LittleEndian(kCrcStartValue));
  const std::string missing = dir.Path("missing");
  ChildResult r = InChild([&] {
    CheckSelf(program.c_str());
    WipeSelfCheck();
    for (const uint32_t entry : CrcTable.entry) {
      if (entry != 0) _exit(3);
    }
    CheckSelf(missing.c_str());  // spent: neither runs nor halts
  });
  EXPECT_EQ(r.out, std::string(kOpening) + kPassed);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
