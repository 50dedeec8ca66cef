// The cost of the emulated PC: platform calls (port reads) per second in a tight loop while
// the timer runs, with the real clock and with the virtual one, so that a slowdown by
// interrupt delivery shows.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "console/timer.h"
#include "platform/host/machine/emulator.h"
#include "platform/pc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 0.5;

struct Figures {
  double callsPerSecond;
  uint64_t timerInterrupts;
};

// Port reads until the wall clock has run kSeconds; advance > 0 lets the virtual clock run
// that many timer cycles after each read, as a program at work would.
Figures Loop(uint64_t advance) {
  uint64_t delivered = host::emu::InterruptsDelivered(0);
  uint64_t calls = 0;
  unsigned sink = 0;
  Clock::time_point start = Clock::now();
  Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSeconds));
  for (;;) {
    for (int i = 0; i < 4096; ++i) {
      sink += pc::InPort(pc::kPortSpeaker);
      if (advance != 0) host::emu::Advance(advance);
    }
    calls += 4096;
    if (Clock::now() >= end) break;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sink == 1) puts("");  // keeps the reads
  return {static_cast<double>(calls) / seconds, host::emu::InterruptsDelivered(0) - delivered};
}

void Report(const char* what, Figures f) {
  printf("%-52s %8.2f M calls/s  %6.1f ns/call  %8llu timer interrupts\n", what,
         f.callsPerSecond / 1e6, 1e9 / f.callsPerSecond,
         static_cast<unsigned long long>(f.timerInterrupts));
}

void Run(const char* what, host::emu::Clock clock, uint16_t divisor, uint64_t advance) {
  host::emu::Start(clock, false);
  TimerInstalled = 0;
  TimerInstall(divisor);
  Report(what, Loop(advance));
  TimerRemove();
  host::emu::Stop();
}

}  // namespace

int main() {
  printf("emulated PC: port 61h reads for %.1f s each, timer hook installed\n", kSeconds);
  Run("real clock, 18.2 Hz timer (divisor FFFFh)", host::emu::Clock::kReal, 0xFFFF, 0);
  Run("real clock, 1000 Hz timer (divisor 1193)", host::emu::Clock::kReal, 1193, 0);
  Run("virtual clock, standing still", host::emu::Clock::kVirtual, 0xFFFF, 0);
  Run("virtual clock, 1000 cycles a call, 18.2 Hz timer", host::emu::Clock::kVirtual, 0xFFFF, 1000);
  Run("virtual clock, 1000 cycles a call, 1000 Hz timer", host::emu::Clock::kVirtual, 1193, 1000);
  return 0;
}
