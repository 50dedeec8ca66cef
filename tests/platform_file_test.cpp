// The host's DOS file services: attributes, time stamps and console output as a user sees them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "tests/support.h"

namespace {

// Checks the dos:: file calls from outside, by comparing what they report with what stat and plain
// reads show of the same files. Each HostFileTest works in its own temporary directory, which
// SetUp makes, MakeFile fills and TearDown removes with everything in it. The console test needs
// no directory: it puts a pipe in place of descriptor 1 and reads back what arrived.
class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrum-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (std::system(("rm -rf '" + dir_ + "'").c_str()) != 0) {
    }
  }
  // The mode is set by chmod after the write because the umask would trim one given to open.
  std::string MakeFile(const char* name, const char* content, mode_t mode) {
    std::string path = dir_ + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content, strlen(content)), static_cast<ssize_t>(strlen(content)));
    close(fd);
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
};

TEST_F(HostFileTest, AttributesClearedAndRestoredKeepPermissionBits) {
  // 0464 tells the owner's write bit from the others: it counts as read-only though the group may
  // write, and a restore that cleared every write bit would leave 0444.
  for (mode_t mode : {0444u, 0644u, 0464u, 0755u, 0400u}) {
    std::string path = MakeFile(".hidden.com", "x", mode);
    uint16_t attr = 0;
    ASSERT_EQ(dos::GetAttributes(path.c_str(), &attr), 0);
    uint16_t expected = dos::kAttrArchive | dos::kAttrHidden;
    if ((mode & S_IWUSR) == 0) expected |= dos::kAttrReadOnly;
    EXPECT_EQ(attr, expected) << std::oct << mode;
    ASSERT_EQ(dos::SetAttributes(path.c_str(), 0), 0);
    struct stat st;
    stat(path.c_str(), &st);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    ASSERT_EQ(dos::SetAttributes(path.c_str(), attr), 0);
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
}

TEST_F(HostFileTest, StampRoundTripsToTheNanosecond) {
  std::string path = MakeFile("A.COM", "hello", 0644);
  // UTIME_OMIT leaves the access time alone; the odd nanoseconds would be lost in a stamp kept in
  // whole seconds.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  int h = dos::Open(path.c_str(), dos::kReadWrite);
  ASSERT_GE(h, 0);
  dos::FileStamp stamp;
  ASSERT_EQ(dos::GetFileStamp(h, &stamp), 0);
  // This write moves the modification time on, so the later check passes only if SetFileStamp
  // really puts the old one back.
  ASSERT_EQ(dos::Write(h, "changed", 7), 7);
  ASSERT_EQ(dos::Close(h), 0);
  h = dos::Open(path.c_str(), dos::kRead);
  ASSERT_EQ(dos::SetFileStamp(h, &stamp), 0);
  dos::Close(h);
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
}

TEST_F(HostFileTest, OpenRefusesDirectoriesAndFifosWithoutHanging) {
  std::string fifo = dir_ + "/X.COM";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // No writer ever opens this FIFO, so a plain blocking open for reading would wait forever.
  EXPECT_EQ(dos::Open(fifo.c_str(), dos::kRead), -1);
  EXPECT_EQ(dos::Open(dir_.c_str(), dos::kRead), -1);
  EXPECT_STREQ(dos::ErrorText(dos::LastError()), "Is a directory");
  EXPECT_EQ(dos::Open((dir_ + "/none").c_str(), dos::kRead), -1);
  EXPECT_STREQ(dos::ErrorText(dos::LastError()), "No such file or directory");
}

TEST_F(HostFileTest, SeekPastEndAndChangeSize) {
  std::string path = MakeFile("B.BIN", "0123456789", 0644);
  int h = dos::Open(path.c_str(), dos::kReadWrite);
  EXPECT_EQ(dos::FileLength(h), 10);
  // 0x10001 needs 17 bits: a position cut to 16 would come back as 1.
  EXPECT_EQ(dos::Seek(h, 0x10001, dos::kFromStart), 0x10001);
  char buf[4];
  EXPECT_EQ(dos::Read(h, buf, 4), 0);
  EXPECT_EQ(dos::Seek(h, 2, dos::kFromStart), 2);
  EXPECT_EQ(dos::Seek(h, 3, dos::kFromCurrent), 5);
  EXPECT_EQ(dos::ChangeSize(h, 4), 0);
  EXPECT_EQ(dos::Commit(h), 0);
  EXPECT_EQ(dos::FileLength(h), 4);
  dos::Close(h);
  EXPECT_EQ(dos::Read(h, buf, 4), -1);
}

// Reads, writes and seeks move one position per handle, as DOS's file pointer: a read or write
// goes where the last seek or transfer left it, and a seek that fails leaves it alone.
TEST_F(HostFileTest, ReadsWritesAndSeeksShareTheHandlesPosition) {
  std::string path = MakeFile("C.BIN", "0123456789", 0644);
  int h = dos::Open(path.c_str(), dos::kReadWrite);
  ASSERT_GE(h, 0);
  char buf[8] = {};
  EXPECT_EQ(dos::Read(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "01");
  // The read left the position at 2, so this gives 3; "AB" then replaces "34" and the next read
  // starts at 5.
  EXPECT_EQ(dos::Seek(h, 1, dos::kFromCurrent), 3);
  EXPECT_EQ(dos::Write(h, "AB", 2), 2);
  EXPECT_EQ(dos::Read(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "56");
  EXPECT_EQ(dos::Seek(h, -3, dos::kFromEnd), 7);
  // 7 - 8 falls before the start. The position stays 7, which is why the next read gets only the 3
  // bytes left.
  EXPECT_EQ(dos::Seek(h, -8, dos::kFromCurrent), -1);
  EXPECT_STREQ(dos::ErrorText(dos::LastError()), "Invalid argument");
  EXPECT_EQ(dos::Read(h, buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(dos::Seek(h, 0, dos::kFromCurrent), 10);
  EXPECT_EQ(dos::Seek(h, 12, dos::kFromStart), 12);
  // Written at 12 in a file of 10 bytes, this leaves bytes 10 and 11 as zeros and makes the length
  // 13.
  EXPECT_EQ(dos::Write(h, "Z", 1), 1);
  EXPECT_EQ(dos::FileLength(h), 13);
  dos::Close(h);
  EXPECT_EQ(testsupport::ReadFile(path), std::string("012AB56789\0\0Z", 13));
}

// A program started with standard output and standard error closed: a file opened then is still a
// file, not the console, so the bytes written to it are not converted.
TEST_F(HostFileTest, FileOpenedWhileStandardHandlesAreClosedTakesBytesAsTheyAre) {
  std::string path = MakeFile("C.COM", "xyz", 0644);
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(1);
    close(2);
    // Descriptors 1 and 2 are free here and a plain open takes the lowest free number, so the
    // child also checks that the handle is above 2.
    int h = dos::Open(path.c_str(), dos::kReadWrite);
    if (h < 0 || dos::Write(h, "\xE9\x01\x0A", 3) != 3 || dos::Close(h) != 0) _exit(1);
    _exit(h > 2 ? 0 : 3);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char bytes[16];
  size_t n = fread(bytes, 1, sizeof bytes, f);
  fclose(f);
  EXPECT_EQ(std::string(bytes, n), "\xE9\x01\x0A");
}

// Console handles take code page 437 and show UTF-8; WriteRaw passes bytes untouched.
TEST(HostConsoleTest, StandardOutputConvertsCodePage437) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  int saved = dup(1);
  dup2(pipeFds[1], 1);
  // The literal is split because a hex escape swallows every hex digit after it: "\xA2" followed
  // directly by "d" would be read as one escape.
  const char text[] =
      "\xAD"
      "Ok!.\n m\xA2"
      "dulo\a\x1B[\x01\xDB";
  dos::Write(dos::kStdout, text, sizeof text - 1);
  dos::WriteRaw(dos::kStdout, "\xE9\n", 2);
  // Standard output is put back before the check, so that a failure message goes to the real
  // output and not into the pipe.
  dup2(saved, 1);
  close(saved);
  close(pipeFds[1]);
  char out[128];
  ssize_t n = read(pipeFds[0], out, sizeof out);
  close(pipeFds[0]);
  EXPECT_EQ(std::string(out, size_t(n)), "¡Ok!.\n módulo\a←[☺█\xE9\n");
}

}  // namespace
