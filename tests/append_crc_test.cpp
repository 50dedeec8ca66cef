// The build step that seals a program file: the trailer it appends, and a second run that
// appends nothing.
#ifdef KESTRUM_APPEND_CRC_BIN

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "selfcheck/crc32.h"
#include "selfcheck/selfcheck.h"
#include "tests/support.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::ScratchDir;

// Runs the sealing tool on scratch files and compares the result byte for byte with a trailer
// worked out here, one bit at a time, so that an error in the program's own CRC table cannot hide
// in the expectation. The sealed file then goes through CheckSelf, which ties the tool and the
// program to the same trailer format.
uint32_t BitwiseCrc(const std::string& bytes) {
  uint32_t crc = kCrcStartValue;
  for (char c : bytes) {
    crc ^= static_cast<uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

TEST(AppendCrc, AppendsTheTrailerOnceAndKeepsPermissions) {
  ScratchDir dir;
  // With no bytes the trailer is the start value itself. 4095 bytes put the trailer across the end
  // of the check's first 4096-byte block, and 70000 need many blocks and more than 16 bits of
  // length.
  for (size_t length : {0u, 1u, 4095u, 70000u}) {
    std::string original;
    for (size_t i = 0; i < length; ++i) original.push_back(static_cast<char>(i * 7 + i / 251));
    const std::string path = dir.WriteFile("prog", original, 0750);
    const uint32_t crc = BitwiseCrc(original);
    std::string sealed = original;
    for (int i = 0; i < 4; ++i) sealed.push_back(static_cast<char>((crc >> (8 * i)) & 0xFFu));

    for (int run = 1; run <= 2; ++run) {
      RunResult r = testsupport::Run({KESTRUM_APPEND_CRC_BIN, path});
      EXPECT_EQ(r.status, 0) << length << " run " << run << r.err;
      EXPECT_EQ(r.out + r.err, "") << length << " run " << run;
      EXPECT_TRUE(ReadFile(path) == sealed) << length << " run " << run;
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    // The sealed file passes the program's own check.
    fflush(stdout);
    // CheckSelf ends the process with status 2 on a mismatch, so it runs in a child, where
    // reaching _exit(0) means that it passed.
    pid_t pid = fork();
    if (pid == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      CheckSelf(path.c_str());
      _exit(0);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << length;
  }
}

TEST(AppendCrc, MissingFileFailsAndCreatesNothing) {
  ScratchDir dir;
  RunResult r = testsupport::Run({KESTRUM_APPEND_CRC_BIN, dir.Path("missing")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("missing"), std::string::npos);
  EXPECT_EQ(access(dir.Path("missing").c_str(), F_OK), -1);
  EXPECT_EQ(access(dir.Path("missing.sealing").c_str(), F_OK), -1);
}

}  // namespace

#endif  // KESTRUM_APPEND_CRC_BIN
