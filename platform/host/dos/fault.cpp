// Fault injection for tests: one numbered file operation of the host's DOS services made to
// fail, come back short, or run a routine first.
#include "platform/host/dos/fault.h"

#include "platform/host/host.h"

namespace host {

namespace fault {

namespace {
int counted = 0;
int matched = 0;
Op armedOp = kAnyOp;
int armedAt = 0;
Kind armedKind = kFail;
int armedError = 0;
void (*armedRoutine)() = nullptr;
}  // namespace

void Arm(int at, Kind kind, int error, void (*routine)(), Op only) {
  armedOp = only;
  armedAt = at;
  armedKind = kind;
  armedError = error;
  armedRoutine = routine;
}

void Reset() {
  counted = 0;
  matched = 0;
  armedAt = 0;
}

int Calls() {
  return counted;
}

int Hit(Op op) {
  if (OnWorkerThread()) return 0;
  ++counted;
  if (armedOp != kAnyOp && op != armedOp) return 0;
  ++matched;
  if (armedAt == 0 || matched != armedAt) return 0;
  armedAt = 0;  // once
  switch (armedKind) {
    case kFail:
      return armedError;
    case kShortWrite:
      return -1;
    case kRoutine:
      if (armedRoutine != nullptr) armedRoutine();
      return 0;
  }
  return 0;
}

}  // namespace fault

}  // namespace host
