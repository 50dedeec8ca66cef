// A stand-in for the print spooler's `lp`, put first on the PATH for a test: it appends what
// it is given to a record file, so that a test sees exactly what reached the printer.  Without
// it the PATH holds no `lp` at all, so the printer device does not open.
#pragma once

#include <string>

#include "tests/support.h"

namespace testsupport {

class StandInPrinter {
 public:
  // installed: an `lp` that records; not installed: none on the PATH.
  explicit StandInPrinter(bool installed);
  ~StandInPrinter();
  StandInPrinter(const StandInPrinter&) = delete;
  StandInPrinter& operator=(const StandInPrinter&) = delete;

  // What the printer received, every job one after the other.
  std::string Printed() const;
  // How many jobs it was given.
  int Jobs() const;

 private:
  ScratchDir dir_;
  std::string oldPath_;
  bool hadPath_;
};

}  // namespace testsupport
