// The emulated PC's clocks and the delivery of its hardware interrupts: the real and the
// virtual clock, the interrupt controller's choice of the next interrupt, waiting, the
// processor's interrupt flag, and the standard library's tick clock and delay.
#include <time.h>

#include "platform/host/host.h"
#include "platform/host/machine/machine.h"

namespace host::emu {

namespace {

// With the real clock, timer interrupts owed for longer than this (the process was stopped,
// say) are given up rather than delivered in one burst.
constexpr uint64_t kMaxBacklog = uint64_t{pc::kTimerClockHz} * 60;

void TimerFires() {
  Machine& m = M();
  RaiseIrq(0);
  m.nextTick += m.timer[0].divisor;
  // With the real clock the key source is looked at once a tick while the program works.
  if (m.clock == Clock::kReal && m.keySourceFd >= 0) PollKeySource(0);
}

// Sleeps until the real clock reaches target or the key source has input.  The display is
// brought up to date first.
void SleepUntil(uint64_t target) {
  Machine& m = M();
  NotifyDisplay(DisplayEvent::kWaiting);
  int64_t nanos = -1;
  if (target != kNever) {
    uint64_t now = RealNow();
    if (now >= target) return;
    nanos = static_cast<int64_t>((target - now) * 1000000000 / pc::kTimerClockHz + 1);
  }
  if (m.keySourceFd >= 0) {
    PollKeySource(nanos);
    return;
  }
  struct timespec ts;
  if (nanos < 0) nanos = 1000000000;
  ts.tv_sec = static_cast<time_t>(nanos / 1000000000);
  ts.tv_nsec = static_cast<long>(nanos % 1000000000);
  nanosleep(&ts, nullptr);
}

// The standard library's clock: ticks since the program started.
uint32_t TicksSinceStart() {
  Machine& m = M();
  uint32_t ticks = BiosTicks();
  if (ticks < m.tickClockStart) ticks += pc::kTicksPerDay;
  return ticks - m.tickClockStart;
}

}  // namespace

uint64_t RealNow() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t nanos = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec - M().epochNanos;
  if (nanos < 0) return 0;
  uint64_t n = static_cast<uint64_t>(nanos);
  return n / 1000000000 * pc::kTimerClockHz + n % 1000000000 * pc::kTimerClockHz / 1000000000;
}

namespace {

// With the real clock, the file and video services look at the clock only every this many
// platform calls: the timer's interrupts still come at their rate, a few calls late at most.
constexpr uint64_t kCallsPerClockRead = 64;

}  // namespace

void ServiceNow() {
  Machine& m = M();
  ++m.callSerial;
  if (m.clock == Clock::kReal) {
    uint64_t now = RealNow();
    if (now <= m.now) return;
    // A backlog is given up only where a program's handler would see it in one burst; the
    // BIOS's own count takes every tick.
    if (m.timerHooked && m.nextTick != kNever && now > m.nextTick &&
        now - m.nextTick > kMaxBacklog) {
      uint64_t period = m.timer[0].divisor;
      m.nextTick = now - (now - m.nextTick) % period;
    }
    ProcessUntil(now);
  } else if (NextEvent() <= m.now) {
    ProcessUntil(m.now);
  }
  NotifyDisplay(DisplayEvent::kWorking);
}

void Service() {
  if (host::OnWorkerThread()) return;  // the machine belongs to the program's first thread
  Machine& m = M();
  if (m.quietRealClock ||
      (m.clock == Clock::kReal && (m.callSerial + 1) % kCallsPerClockRead != 0)) {
    ++m.callSerial;
    return;
  }
  ServiceNow();
}

void ServiceAsLastRead() {
  Machine& m = M();
  if (m.clock == Clock::kVirtual ||
      (!m.quietRealClock && (m.callSerial + 1) % kCallsPerClockRead == 0)) {
    ServiceNow();
    return;
  }
  ++m.callSerial;
  if (NextEvent() <= m.now) ProcessUntil(m.now);
}

uint64_t NextEvent() {
  Machine& m = M();
  uint64_t next = m.nextTick;
  if (!m.keyLatched && !m.keys.empty() && m.keys.front().due < next) next = m.keys.front().due;
  return next;
}

void ProcessUntil(uint64_t target) {
  Machine& m = M();
  for (;;) {
    uint64_t t = NextEvent();
    if (t > target) break;
    if (t > m.now) m.now = t;
    if (t == m.nextTick) {
      TimerFires();
    } else {
      LoadKeyLatch();
    }
    DeliverPending();
  }
  if (target > m.now) m.now = target;
}

void RaiseIrq(int irq) {
  Machine& m = M();
  uint8_t bit = uint8_t(1u << irq);
  if (m.irr & bit) ++m.lost[irq];
  m.irr |= bit;
}

void DeliverPending() {
  Machine& m = M();
  while (m.interruptsEnabled) {
    uint8_t pending = m.irr & ~m.imr;
    if (pending == 0) return;
    int irq = __builtin_ctz(pending);
    // An interrupt in service holds back every request of its own or lower priority.
    if (m.isr & ((2u << irq) - 1)) return;
    uint8_t bit = uint8_t(1u << irq);
    m.irr &= uint8_t(~bit);
    m.isr |= bit;
    ++m.delivered[irq];
    RunInterrupt(uint8_t(8 + irq));
  }
}

void RunInterrupt(uint8_t number, pc::Registers* registers) {
  Machine& m = M();
  bool flags = m.interruptsEnabled;
  m.interruptsEnabled = false;
  CallAt(m.vectors[number], registers);
  m.interruptsEnabled = flags;
}

void WaitForEvent() {
  Machine& m = M();
  uint64_t next = NextEvent();
  if (m.clock == Clock::kVirtual) {
    NotifyDisplay(DisplayEvent::kWaiting);
    if (next == kNever) {
      Fatal("the program waits, and nothing can happen: the timer is stopped and no key comes");
    }
    ProcessUntil(next);
    return;
  }
  SleepUntil(next);
  ServiceNow();
}

void RunUntil(uint64_t target) {
  Machine& m = M();
  if (m.clock == Clock::kVirtual) {
    if (target > m.now) NotifyDisplay(DisplayEvent::kWaiting);
    ProcessUntil(target);
    return;
  }
  while (m.now < target) {
    uint64_t next = NextEvent();
    SleepUntil(next < target ? next : target);
    ServiceNow();
  }
}

}  // namespace host::emu

namespace pc {

using host::emu::M;
using host::emu::Machine;

void DisableInterrupts() {
  host::emu::ServiceNow();
  M().interruptsEnabled = false;
}

void EnableInterrupts() {
  host::emu::ServiceNow();
  M().interruptsEnabled = true;
  host::emu::DeliverPending();
}

uint32_t TickClock() {
  Machine& m = M();
  host::emu::ServiceNow();
  uint32_t value = host::emu::TicksSinceStart();
  // A program that reads the clock over and over and finds it unchanged is waiting for the
  // next tick: it gets there at once with the virtual clock, and sleeps until it with the
  // real one.  The real clock counts only reads with no other platform call in between, so
  // that a program at work is never held up.
  bool unchanged = value == m.lastTickClock;
  if (!unchanged) m.tickClockUnchangedSince = m.now;
  m.lastTickClock = value;
  if (host::emu::WaitingAfterLook(&m.tickClockReads, unchanged)) {
    if (m.clock == host::emu::Clock::kVirtual &&
        m.now - m.tickClockUnchangedSince > host::emu::kCyclesPerHour) {
      host::emu::Fatal(
          "the tick clock has not moved in an hour of waiting (does the timer handler "
          "acknowledge its interrupt or chain to the BIOS?)");
    }
    host::emu::WaitForEvent();
    value = host::emu::TicksSinceStart();
    if (value != m.lastTickClock) m.tickClockUnchangedSince = m.now;
    m.lastTickClock = value;
  }
  host::emu::EndLook(&m.tickClockReads);
  return value;
}

void DelayMilliseconds(uint16_t milliseconds) {
  Machine& m = M();
  host::emu::ServiceNow();
  host::emu::RunUntil(m.now + host::emu::CyclesForMilliseconds(milliseconds));
}

}  // namespace pc
