// The test rig: a fresh emulated PC with the virtual clock for each test, and ways to type
// keys into it, let its time run, and look at its speaker, vectors and BIOS data area.
//
//   rig::Pc pc;                 // at the start of a test (or as a fixture's member)
//   pc.Type("Alt+A");           // a key, arriving now
//   pc.Type("Esc", 500);        // a key, 500 ms after the previous one
//   EXPECT_EQ(GetKey(), 286);
//   pc.RunTicks(2);             // two timer periods pass
//   pc.Tones()                  // what the speaker played
//
// The virtual clock stands still while the program works and jumps ahead while it waits, so
// a test of a beep or a pause takes no time and gives the same result every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/host/machine/emulator.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace host::emu {
void PrintTo(const Tone& tone, std::ostream* os);
}
namespace pc {
void PrintTo(const FarAddress& address, std::ostream* os);
}

namespace rig {

using Tone = host::emu::Tone;
using host::emu::kStillSounding;

// Timer cycles of one tick at the program's rate (divisor FFFFh) and at the BIOS's (65536).
inline constexpr uint64_t kTick = 65535;
inline constexpr uint64_t kBiosTick = 65536;

class Pc {
 public:
  // A fresh machine, and the console's keyboard, timer and sound state as at program start.
  Pc();
  ~Pc();
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // Keys, by name ("a", "A", "Enter", "Alt+A", "F1", "Ctrl+C", "Ctrl+Break": platform/keys.h)
  // or by key word, arriving delayMs after the previous scripted key (or now).
  void Type(const char* name, uint32_t delayMs = 0);
  void TypeWord(uint16_t word, uint32_t delayMs = 0);
  // Each character of text, as typed, one after the other.
  void TypeText(const char* text);
  // Keys in the type-ahead buffer, and keys not yet there.
  size_t KeysBuffered() const;
  size_t KeysInTransit() const;

  // The machine's time in timer cycles, and letting it run on (interrupts delivered as they
  // fall due, when enabled).
  uint64_t Now() const;
  void Run(uint64_t cycles);
  // Runs n periods of the timer's present rate.
  void RunTicks(uint32_t n);

  // The speaker's log, and whether it sounds now.
  std::vector<Tone> Tones() const;
  bool Sounding() const;

  // A look that changes nothing.
  pc::FarAddress Vector(uint8_t number) const;
  uint8_t BiosByte(uint16_t offset) const;
  uint16_t BiosWord(uint16_t offset) const;
  // The BIOS tick count at 0040:006C.
  uint32_t BiosTicks() const;
  // The divisor last loaded into timer channel 0 or 2 (1 to 65536).
  uint32_t TimerDivisor(int channel) const;
  bool InterruptsEnabled() const;

  // The sound output's mixer, fed from the speaker from now on; false when the build has no
  // sound output (tests then skip).
  bool CaptureAudio(int sampleRate);
  std::vector<int16_t> RenderAudio(size_t samples);

 private:
  bool capturing_ = false;
};

// The key stroke of a key name; a test failure for an unknown one.
pc::KeyStroke Key(const char* name);

}  // namespace rig
