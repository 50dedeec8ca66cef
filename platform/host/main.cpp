// The host's program entry: hands over the program path as DOS would, then ends through the
// platform's terminate service so that every host resource is put back.
#include <unistd.h>

#include <climits>

#include "platform/dos.h"
#include "platform/program.h"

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
  int status = ProgramMain(argc, argv);
  dos::Terminate(static_cast<uint8_t>(status));
}
