// The entry-point locator's fatal end while the program's screen is open: the screen is closed
// and every vector put back before the message goes to standard error.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "console/appscreen.h"
#include "console/video.h"
#include "entrypoint/entrypoint.h"
#include "platform/dos.h"
#include "platform/host/machine/emulator.h"
#include "platform/pc.h"
#include "tests/rig.h"
#include "tests/support.h"

namespace {

using testsupport::ScratchDir;

int reportFd = -1;

// What the machine shows: the vectors the program takes, the mode, whether the screen is still
// the program's, and DOS's Ctrl-Break checking.
std::string MachineState() {
  char text[160];
  host::emu::Display d = host::emu::PeekDisplay();
  auto v = [](uint8_t n) {
    pc::FarAddress a = host::emu::PeekVector(n);
    return unsigned(a.segment) << 16 | a.offset;
  };
  snprintf(text, sizeof text, "08h %08X 09h %08X 1Bh %08X 23h %08X mode %d taken %d break %d\n",
           v(0x08), v(0x09), v(0x1B), v(0x23), d.mode, host::emu::DisplayTaken() ? 1 : 0,
           dos::GetCtrlBreakCheck());
  return text;
}

// Installed on interrupt 24h before the screen opens, so that it is the handler again once the
// screen has closed: a write to standard error that fails calls it, and it writes down the state
// the machine is in at that moment.
void RecordAtStderrWrite(pc::Registers* r) {
  std::string state = MachineState();
  if (write(reportFd, state.data(), state.size()) != ssize_t(state.size())) _exit(98);
  r->ax = pc::Word(pc::High(r->ax), dos::kFail);
}

struct FatalCase {
  const char* what;
  void (*open)();
  bool modeSet;  // the close sets the mode again, giving the screen back
};

const FatalCase kOpenings[] = {
    {"video set-up", [] { InitVideo(80, 25); }, true},
    {"application screen", [] { OpenAppScreen(" Kestrum "); }, true},
    {"application screen with a window",
     [] {
       OpenAppScreen(" Kestrum ");
       static TextWindow status;
       WindowInit(4, 3, 75, 22, 2, 1, &status);
       WindowShow(&status);
       WindowWrite("Searching in /games/PAC.COM\r\n", &status);
     },
     true},
    // The one-row form leaves the mode alone, as its own close does.
    {"status screen", [] { OpenStatusScreen(); }, false},
};

TEST(FatalEndDeathTest, ScreenClosesBeforeTheMessage) {
  ScratchDir dir;
  std::string file = dir.WriteFile("A.COM", std::string(40, '\x90'));
  std::string reportPath = dir.Path("report");
  std::string outPath = dir.Path("stdout");
  std::string errPath = dir.Path("stderr");
  for (const FatalCase& c : kOpenings) {
    for (bool failStderr : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (failStderr ? ", standard error failing" : ""));
      rig::Pc pc;
      dos::SetCtrlBreakCheck(1);
      std::string before = MachineState();
      EXPECT_EXIT(
          {
            dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            reportFd = open(reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            pc::SetVector(pc::kIntCriticalError, pc::HandlerAddress(RecordAtStderrWrite));
            c.open();
            if (MachineState() == before) _exit(97);        // the screen did take something
            int fd = dos::Open(file.c_str(), dos::kWrite);  // reading it fails
            if (failStderr) testsupport::FailSystemCall(SYS_write, 0, 2, false, EIO);
            GetEntryPoint(file.c_str(), fd);
            _exit(99);
          },
          ::testing::ExitedWithCode(1), "");
      EXPECT_EQ(testsupport::ReadFile(outPath), "\a");
      if (failStderr) {
        // Each of the message's four pieces met the machine as it was before the screen opened.
        std::string after = before;
        if (!c.modeSet) after.replace(after.find("taken 0"), 7, "taken 1");
        EXPECT_EQ(testsupport::ReadFile(reportPath), after + after + after + after);
      } else {
        EXPECT_EQ(testsupport::ReadFile(errPath),
                  "\nm\xC3\xB3"
                  "dulo GETCOMep -> READ: Bad file descriptor\n");
      }
    }
  }
}

}  // namespace
