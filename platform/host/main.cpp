// The host's program entry: starts the emulated PC with the real clock, hands over the program
// path as DOS would, then ends through the platform's terminate service so that every host
// resource is put back and the speaker falls silent.  Built with KESTRUM_TERMINAL (kestrum's
// own entry), the terminal shows the emulated screen and is its keyboard.
#include <unistd.h>

#include <climits>

#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/machine/emulator.h"
#include "platform/program.h"
#ifdef KESTRUM_TERMINAL
#include "platform/host/terminal/terminal.h"
#endif

int main(int argc, char** argv) {
  static char programPath[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", programPath, sizeof programPath - 1);
  if (argc > 0) {
    if (n > 0) {
      programPath[n] = '\0';
      argv[0] = programPath;
    } else {
      argv[0] = nullptr;
    }
  }
  host::emu::Start(host::emu::Clock::kReal, true);
  host::AtTerminate(host::emu::Stop);
#ifdef KESTRUM_TERMINAL
  // Before the program runs: a terminal without colours makes the adapter a monochrome one.
  host::term::StartTerminal();
#endif
  int status = ProgramMain(argc, argv);
  dos::Terminate(static_cast<uint8_t>(status));
}
