// The emulated PC as a whole: starting and stopping it, and a look at its state.
#include "platform/host/machine/machine.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/host/dos/internals.h"
#include "platform/host/sound/audio.h"

namespace host::emu {

Machine machine;

namespace {

// The BIOS tick count a real machine starts with: the ticks since midnight.
uint32_t TicksSinceMidnight() {
  time_t t = time(nullptr);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return 0;
  uint64_t seconds =
      uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec);
  return static_cast<uint32_t>(seconds * pc::kTimerClockHz / 65536);
}

}  // namespace

void StartOnFirstCall() {
  Start(Clock::kVirtual, false);
}

bool Quiet(const Machine& m) {
  return !m.timerHooked && m.keys.empty() && !m.keyLatched && m.keySourceFd < 0 &&
         !DisplayListened();
}

void NoteQuiet() {
  // Before Start there is nothing to note: Start notes it.
  if (machine.started) machine.quietRealClock = machine.clock == Clock::kReal && Quiet(machine);
}

void Fatal(const char* format, ...) {
  // Whoever shows the display gives it up first, so that the message can be read; a sound
  // device being opened gives standard error back.
  NotifyDisplay(DisplayEvent::kGivenBack);
  audio::Settle();
  va_list args;
  va_start(args, format);
  fputs("emulated PC: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  abort();
}

void Start(Clock clock, bool audio) {
  if (machine.started) Stop();
  machine = Machine{};
  machine.started = true;
  machine.clock = clock;
  machine.audio = audio;
  if (clock == Clock::kReal) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    machine.epochNanos = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  ResetVectors();
  ResetBiosData(clock == Clock::kReal ? TicksSinceMidnight() : 0);
  ResetPorts();
  ResetKeys();
  ResetVideo();
  ResetMouse();
  ResetDosInternals();
  machine.tickClockStart = BiosTicks();
  NoteQuiet();
  if (audio) audio::Enable(machine.epochNanos);
}

void Stop() {
  if (!machine.started) return;
  SilenceSpeaker();
  if (machine.audio) audio::Disable();
  machine.started = false;
}

uint64_t Now() {
  Machine& m = M();
  if (m.clock == Clock::kReal) ServiceNow();
  return m.now;
}

void Advance(uint64_t cycles) {
  Machine& m = M();
  ServiceNow();
  RunUntil(m.now + cycles);
}

size_t ToneCount() {
  return M().tones.size();
}

Tone ToneAt(size_t index) {
  Machine& m = M();
  return index < m.tones.size() ? m.tones[index] : Tone{0, 0, 1};
}

bool SpeakerSounding() {
  return M().sounding;
}

pc::FarAddress PeekVector(uint8_t number) {
  return M().vectors[number];
}

uint8_t PeekBiosByte(uint16_t offset) {
  return offset < sizeof machine.bios ? M().bios[offset] : 0;
}

uint16_t PeekBiosWord(uint16_t offset) {
  return uint16_t(PeekBiosByte(offset) | (PeekBiosByte(uint16_t(offset + 1)) << 8));
}

bool InterruptsEnabled() {
  return M().interruptsEnabled;
}

uint32_t TimerDivisor(int channel) {
  return channel >= 0 && channel < 3 ? M().timer[channel].divisor : 0;
}

uint64_t InterruptsDelivered(int irq) {
  return irq >= 0 && irq < 8 ? M().delivered[irq] : 0;
}

uint64_t InterruptsLost(int irq) {
  return irq >= 0 && irq < 8 ? M().lost[irq] : 0;
}

}  // namespace host::emu
