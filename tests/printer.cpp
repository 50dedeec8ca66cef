// The stand-in print spooler.
#include "tests/printer.h"

#include <cstdlib>

namespace testsupport {

StandInPrinter::StandInPrinter(bool installed) {
  const char* path = getenv("PATH");
  hadPath_ = path != nullptr;
  if (hadPath_) oldPath_ = path;
  std::string bin = dir_.MakeDir("bin");
  if (installed) {
    dir_.WriteFile("bin/lp",
                   "#!/bin/sh\n"
                   "/bin/cat >> '" +
                       dir_.Path("printed") +
                       "'\n"
                       "echo \"$*\" >> '" +
                       dir_.Path("jobs") + "'\n",
                   0755);
  }
  // Nothing else on the PATH, so that a spooler of the machine itself is never found; the
  // stand-in names its shell and cat by their full paths.
  setenv("PATH", bin.c_str(), 1);
}

StandInPrinter::~StandInPrinter() {
  if (hadPath_) {
    setenv("PATH", oldPath_.c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}

std::string StandInPrinter::Printed() const {
  return ReadFile(dir_.Path("printed"));
}

int StandInPrinter::Jobs() const {
  std::string jobs = ReadFile(dir_.Path("jobs"));
  int n = 0;
  for (char c : jobs) n += c == '\n';
  return n;
}

}  // namespace testsupport
