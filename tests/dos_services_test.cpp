// The emulated DOS's own services: register handlers on the vectors, the critical-error call
// made on a device failure and the handler's answer, Ctrl-Break checking and the date.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/rig.h"
#include "tests/support.h"

namespace {

using testsupport::ScratchDir;

// --- Register handlers ---------------------------------------------------------------------

pc::Registers lastSeen;
int registerCalls = 0;

void AnswerSeven(pc::Registers* r) {
  lastSeen = *r;
  ++registerCalls;
  r->ax = pc::Word(pc::High(r->ax), 7);
  r->di = 0x1234;
}

void Plain() {
  ++registerCalls;
}

TEST(RegisterHandler, ReceivesAndAnswersInRegisters) {
  rig::Pc pc;
  registerCalls = 0;
  pc::FarAddress at = pc::HandlerAddress(AnswerSeven);
  EXPECT_EQ(pc::HandlerAddress(AnswerSeven), at);  // one address per routine
  EXPECT_NE(pc::HandlerAddress(Plain), at);

  pc::Registers r = {};
  r.ax = 0x1A02;
  r.bx = 0xBEEF;
  pc::CallAsInterrupt(at, &r);
  EXPECT_EQ(registerCalls, 1);
  EXPECT_EQ(lastSeen.ax, 0x1A02);
  EXPECT_EQ(lastSeen.bx, 0xBEEF);
  EXPECT_EQ(r.ax, 0x1A07);
  EXPECT_EQ(r.di, 0x1234);
  EXPECT_EQ(r.bx, 0xBEEF);

  // Without registers the handler still runs, and its answers go nowhere.
  pc::CallAsInterrupt(at);
  EXPECT_EQ(registerCalls, 2);

  // A plain handler called with registers leaves them as they were.
  pc::Registers before = r;
  pc::CallAsInterrupt(pc::HandlerAddress(Plain), &r);
  EXPECT_EQ(registerCalls, 3);
  EXPECT_EQ(memcmp(&before, &r, sizeof r), 0);
}

TEST(RegisterHandler, DosDefaultCriticalErrorHandlerAnswersFail) {
  rig::Pc pc;
  pc::Registers r = {};
  r.ax = 0x1A02;
  r.di = dos::kReadFault;
  pc::CallAsInterrupt(pc::GetVector(pc::kIntCriticalError), &r);
  EXPECT_EQ(r.ax, 0x1A03);
  EXPECT_EQ(r.di, dos::kReadFault);
}

// --- The critical-error call ---------------------------------------------------------------

// The handler the tests install: it writes a line for each call to the report and answers from
// a script (the last answer repeats).
int reportFd = -1;
const uint8_t* answers = nullptr;
int answerCount = 0;
int criticalCalls = 0;

void Report(const char* format, unsigned a, unsigned b) {
  char line[64];
  int n = snprintf(line, sizeof line, format, a, b);
  if (write(reportFd, line, size_t(n)) != n) _exit(98);
}

void ScriptedCriticalHandler(pc::Registers* r) {
  Report("int 24h AX=%04X DI=%04X\n", r->ax, r->di);
  int i = criticalCalls < answerCount ? criticalCalls : answerCount - 1;
  ++criticalCalls;
  r->ax = pc::Word(pc::High(r->ax), answers[i]);
}

enum Operation { kReadFile, kWriteFile, kFindFirst };

struct CriticalCase {
  const char* what;
  Operation operation;
  int error;  // what the system call fails with
  bool hook;  // install the scripted handler; else DOS's default answers
  uint8_t answers[4];
  int answerCount;
  int exitStatus;
  const char* report;
};

// Every case fails the system call for good; a retry therefore meets the error again.
const CriticalCase kCriticalCases[] = {
    // AH 1Eh: retry and fail allowed, data area, a read; AL 02h drive C:.
    {"read, drive not ready, fail",
     kReadFile,
     ENOMEDIUM,
     true,
     {3},
     1,
     0,
     "int 24h AX=1E02 DI=0002\nresult=-1 error=No medium found\n"},
    {"read fault, retried twice, then fail",
     kReadFile,
     EIO,
     true,
     {1, 1, 3},
     3,
     0,
     "int 24h AX=1E02 DI=000B\nint 24h AX=1E02 DI=000B\nint 24h AX=1E02 DI=000B\n"
     "result=-1 error=Input/output error\n"},
    {"read, no device, general failure",
     kReadFile,
     ENODEV,
     true,
     {3},
     1,
     0,
     "int 24h AX=1E02 DI=000C\nresult=-1 error=No such device\n"},
    // AH 1Fh: the same for a write.
    {"write-protected, fail",
     kWriteFile,
     EROFS,
     true,
     {3},
     1,
     0,
     "int 24h AX=1F02 DI=0000\nresult=-1 error=Read-only file system\n"},
    {"write fault, ignore counts as fail",
     kWriteFile,
     EIO,
     true,
     {0},
     1,
     0,
     "int 24h AX=1F02 DI=000A\nresult=-1 error=Input/output error\n"},
    // AH 1Ch: the directory area, a read.
    {"directory read fault, fail",
     kFindFirst,
     EIO,
     true,
     {3},
     1,
     0,
     "int 24h AX=1C02 DI=000B\nresult=-1 error=Input/output error\n"},
    {"abort ends the program",
     kReadFile,
     EIO,
     true,
     {2},
     1,
     dos::kAbortStatus,
     "int 24h AX=1E02 DI=000B\n"},
    // Not a failure of the device: no critical error at all.
    {"permission denied",
     kReadFile,
     EACCES,
     true,
     {2},
     1,
     0,
     "result=-1 error=Permission denied\n"},
    // DOS's own handler answers fail, and shows nothing.
    {"DOS default handler",
     kReadFile,
     EIO,
     false,
     {0},
     0,
     0,
     "result=-1 error=Input/output error\n"},
    {"DOS default handler, write",
     kWriteFile,
     EROFS,
     false,
     {0},
     0,
     0,
     "result=-1 error=Read-only file system\n"},
};

TEST(CriticalErrorDeathTest, HandlersAnswerDecidesWhatTheCallDoes) {
  rig::Pc pc;
  ScratchDir dir;
  std::string file = dir.WriteFile("DATA.BIN", std::string(100, 'x'));
  std::string reportPath = dir.Path("report");
  std::string outPath = dir.Path("stdout");
  std::string errPath = dir.Path("stderr");
  for (const CriticalCase& c : kCriticalCases) {
    SCOPED_TRACE(c.what);
    unlink(reportPath.c_str());
    EXPECT_EXIT(
        {
          dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
          dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
          reportFd = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          answers = c.answers;
          answerCount = c.answerCount;
          criticalCalls = 0;
          if (c.hook)
            pc::SetVector(pc::kIntCriticalError, pc::HandlerAddress(ScriptedCriticalHandler));
          int fd =
              dos::Open(file.c_str(), c.operation == kWriteFile ? dos::kReadWrite : dos::kRead);
          if (fd < 0) _exit(97);
          char buffer[16] = {};
          int result = 0;
          dos::FindRecord record;
          switch (c.operation) {
            case kReadFile:
              testsupport::FailSystemCall(SYS_read, 0, uint32_t(fd), false, c.error);
              result = dos::Read(fd, buffer, sizeof buffer);
              break;
            case kWriteFile:
              testsupport::FailSystemCall(SYS_write, 0, uint32_t(fd), false, c.error);
              result = dos::Write(fd, buffer, sizeof buffer);
              break;
            case kFindFirst:
              testsupport::FailSystemCall(SYS_getdents64, 0, 2, true, c.error);
              result = dos::FindFirst((dir.path() + "/*").c_str(), 0x27, &record);
              break;
          }
          char line[128];
          int n = snprintf(line, sizeof line, "result=%d error=%s\n", result,
                           dos::ErrorText(dos::LastError()));
          if (write(reportFd, line, size_t(n)) != n) _exit(98);
          _exit(0);
        },
        ::testing::ExitedWithCode(c.exitStatus), "");
    EXPECT_EQ(testsupport::ReadFile(reportPath), c.report);
    EXPECT_EQ(testsupport::ReadFile(outPath), "");
    EXPECT_EQ(testsupport::ReadFile(errPath), "");
  }
}

// --- Ctrl-Break checking and the date --------------------------------------------------------

TEST(DosServices, CtrlBreakCheckingStartsOffAndKeepsWhatIsSet) {
  rig::Pc pc;
  EXPECT_EQ(dos::GetCtrlBreakCheck(), 0);
  dos::SetCtrlBreakCheck(1);
  EXPECT_EQ(dos::GetCtrlBreakCheck(), 1);
  dos::SetCtrlBreakCheck(0);
  EXPECT_EQ(dos::GetCtrlBreakCheck(), 0);
}

TEST(DosServices, SetDateRefusesWhatIsNotADate) {
  rig::Pc pc;
  struct DateCase {
    uint16_t year;
    uint8_t month, day, answer;
  };
  const DateCase cases[] = {
      {1980, 1, 1, 0x00},         {2099, 12, 31, 0x00}, {2024, 2, 29, 0x00},  {2000, 2, 29, 0x00},
      {2023, 2, 29, 0xFF},        {2023, 4, 31, 0xFF},  {1979, 12, 31, 0xFF}, {2100, 1, 1, 0xFF},
      {2023, 0, 1, 0xFF},         {2023, 13, 1, 0xFF},  {2023, 1, 0, 0xFF},   {2023, 1, 32, 0xFF},
      {0x4445, 0x53, 0x51, 0xFF},  // a multitasker's installation check: plain DOS refuses it
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(dos::SetDate(c.year, c.month, c.day), c.answer)
        << c.year << "-" << int(c.month) << "-" << int(c.day);
  }
}

}  // namespace
