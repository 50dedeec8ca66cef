// Fault injection for tests: one numbered file operation of the host's DOS services made to
// fail, come back short, do nothing, or run a routine first.
#include "platform/host/dos/fault.h"

#include <atomic>

namespace host {

namespace fault {

namespace {
// Counted on any thread; the armed operation fires once, on the thread that meets it.
std::atomic<int> counted{0};
std::atomic<int> matched{0};
std::atomic<int> armedAt{0};
Op armedOp = kAnyOp;
Kind armedKind = kFail;
int armedError = 0;
void (*armedRoutine)() = nullptr;
}  // namespace

void Arm(int at, Kind kind, int error, void (*routine)(), Op only) {
  armedOp = only;
  armedKind = kind;
  armedError = error;
  armedRoutine = routine;
  armedAt.store(at);
}

void Reset() {
  armedAt.store(0);
  counted.store(0);
  matched.store(0);
}

int Calls() {
  return counted.load();
}

int Hit(Op op) {
  ++counted;
  if (armedOp != kAnyOp && op != armedOp) return 0;
  int number = ++matched;
  if (armedAt.load() != number) return 0;
  int expected = number;
  if (!armedAt.compare_exchange_strong(expected, 0)) return 0;  // not this one, or fired
  switch (armedKind) {
    case kFail:
      return armedError;
    case kShortWrite:
      return kHitShortWrite;
    case kRoutine:
      if (armedRoutine != nullptr) armedRoutine();
      return 0;
    case kNoEffect:
      if (armedRoutine != nullptr) armedRoutine();
      return kHitNoEffect;
  }
  return 0;
}

}  // namespace fault

}  // namespace host
