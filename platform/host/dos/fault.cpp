// Fault injection for tests: numbered file operations of the host's DOS services made to fail,
// come back short, do nothing, or run a routine first.
#include "platform/host/dos/fault.h"

#include <atomic>

namespace host {

namespace fault {

namespace {

// One armed operation: counted on any thread, it fires once, on the thread that meets it.
struct Armed {
  std::atomic<int> at{0};  // 0: free, or fired
  std::atomic<int> matched{0};
  Op op = kAnyOp;
  Kind kind = kFail;
  int error = 0;
  void (*routine)() = nullptr;
};

constexpr int kMostArmed = 4;
Armed armed[kMostArmed];
std::atomic<int> counted{0};
// Set by the first Reset or Arm: until then (a program that never injects faults) Hit neither
// counts nor looks at the armed operations, so that the threads' operations do not contend
// for these words.
std::atomic<bool> injecting{false};

}  // namespace

void Arm(int at, Kind kind, int error, void (*routine)(), Op only) {
  injecting.store(true);
  for (Armed& a : armed) {
    if (a.at.load() != 0) continue;
    a.op = only;
    a.kind = kind;
    a.error = error;
    a.routine = routine;
    a.matched.store(0);
    a.at.store(at);
    return;
  }
}

void Reset() {
  injecting.store(true);
  for (Armed& a : armed) {
    a.at.store(0);
    a.matched.store(0);
  }
  counted.store(0);
}

int Calls() {
  return counted.load();
}

int Hit(Op op) {
  if (!injecting.load(std::memory_order_relaxed)) return 0;
  ++counted;
  for (Armed& a : armed) {
    int at = a.at.load();
    if (at == 0 || (a.op != kAnyOp && op != a.op)) continue;
    int number = ++a.matched;
    if (number != at || !a.at.compare_exchange_strong(at, 0)) continue;
    switch (a.kind) {
      case kFail:
        return a.error;
      case kShortWrite:
        return kHitShortWrite;
      case kRoutine:
        if (a.routine != nullptr) a.routine();
        return 0;
      case kNoEffect:
        if (a.routine != nullptr) a.routine();
        return kHitNoEffect;
    }
  }
  return 0;
}

}  // namespace fault

}  // namespace host
