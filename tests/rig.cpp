// The test rig's emulated PC.
#include "tests/rig.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "console/appscreen.h"
#include "console/keyboard.h"
#include "console/sound.h"
#include "console/timer.h"
#include "console/video.h"
#include "platform/host/sound/audio.h"

namespace host::emu {

// GoogleTest finds this by argument-dependent lookup when an assertion prints a Tone, so it must
// stay in the type's own namespace.
void PrintTo(const Tone& tone, std::ostream* os) {
  char text[96];
  // The end field then holds a marker, not a cycle, so it must not be printed as a time.
  if (tone.end == kStillSounding) {
    snprintf(text, sizeof text, "{%.1f Hz from %llu, still sounding}", tone.Hz(),
             static_cast<unsigned long long>(tone.start));
  } else {
    snprintf(text, sizeof text, "{%.1f Hz from %llu to %llu}", tone.Hz(),
             static_cast<unsigned long long>(tone.start),
             static_cast<unsigned long long>(tone.end));
  }
  *os << text;
}

}  // namespace host::emu

namespace pc {

void PrintTo(const FarAddress& address, std::ostream* os) {
  char text[16];
  snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
  *os << text;
}

}  // namespace pc

namespace rig {

// The emulated machine is started first, then the console modules' globals are reset: they outlive
// a Pc, and a later test in the same process would otherwise inherit hooks and install flags from
// an earlier one.
Pc::Pc() {
  host::emu::Start(host::emu::Clock::kVirtual, false);
  LastKey = 0;
  ShiftState = 0;
  IdleHook = nullptr;
  TimerInstalled = 0;
  PreviousTimerHandler = {0, 0};
  ChainRatio = 0;
  ChainCount = 0;
  SoundActive = 0;
  SoundTicks = 0;
  BreakHandlerInstalled = 0;
  CtrlCFilterInstalled = 0;
  CriticalErrorInstalled = 0;
  AppScreenOpen = 0;
  StatusLineMode = 0;
  SetEmergencyCloser(nullptr);
}

// Capture is ended before the emulator stops, and only if CaptureAudio succeeded.
Pc::~Pc() {
  if (capturing_) host::audio::CaptureStop();
  host::emu::Stop();
}

// An unknown name marks the test failed but does not end it: the caller goes on with whatever
// LookupKey left in the key.
pc::KeyStroke Key(const char* name) {
  pc::KeyStroke key = {0, 0};
  if (!pc::LookupKey(name, &key)) ADD_FAILURE() << "no key is named \"" << name << "\"";
  return key;
}

void Pc::Type(const char* name, uint32_t delayMs) {
  host::emu::ScriptKey(Key(name), delayMs);
}

void Pc::TypeWord(uint16_t word, uint32_t delayMs) {
  host::emu::ScriptKey(pc::KeyStroke{word, 0}, delayMs);
}

void Pc::TypeText(const char* text) {
  for (; *text != '\0'; ++text) {
    // The cast keeps characters above 0x7F from turning negative where char is signed.
    host::emu::ScriptKey(pc::KeyForChar(static_cast<uint8_t>(*text)), 0);
  }
}

size_t Pc::KeysBuffered() const {
  uint16_t head = BiosWord(pc::kBiosKeyHead);
  uint16_t tail = BiosWord(pc::kBiosKeyTail);
  uint16_t size = uint16_t(BiosWord(pc::kBiosKeyBufferEnd) - BiosWord(pc::kBiosKeyBufferStart));
  // Head and tail are byte offsets into a ring of two-byte entries. Adding the size first keeps
  // the difference from going negative once the tail has wrapped: with size 32, head 60 and tail
  // 32, (32 + 32 - 60) % 32 is 4 bytes, so 2 keys. Equal offsets give 0.
  return size_t((tail + size - head) % size) / 2;
}

size_t Pc::KeysInTransit() const {
  return host::emu::KeysInTransit();
}

uint64_t Pc::Now() const {
  return host::emu::Now();
}

void Pc::Run(uint64_t cycles) {
  host::emu::Advance(cycles);
}

void Pc::RunTicks(uint32_t n) {
  // Channel 0's divisor is read once, before time advances, so a reprogramming during the run does
  // not change its length. The product is widened because 70000 ticks of 65536 cycles exceed 32
  // bits.
  host::emu::Advance(uint64_t(n) * host::emu::TimerDivisor(0));
}

std::vector<Tone> Pc::Tones() const {
  std::vector<Tone> tones;
  for (size_t i = 0; i < host::emu::ToneCount(); ++i) tones.push_back(host::emu::ToneAt(i));
  return tones;
}

bool Pc::Sounding() const {
  return host::emu::SpeakerSounding();
}

pc::FarAddress Pc::Vector(uint8_t number) const {
  return host::emu::PeekVector(number);
}

uint8_t Pc::BiosByte(uint16_t offset) const {
  return host::emu::PeekBiosByte(offset);
}

uint16_t Pc::BiosWord(uint16_t offset) const {
  return host::emu::PeekBiosWord(offset);
}

uint32_t Pc::BiosTicks() const {
  // Low word first: words 0x00B0 and 0x0018 give 0x001800B0.
  return BiosWord(pc::kBiosTickCount) | (uint32_t(BiosWord(pc::kBiosTickCount + 2)) << 16);
}

uint32_t Pc::TimerDivisor(int channel) const {
  return host::emu::TimerDivisor(channel);
}

bool Pc::InterruptsEnabled() const {
  return host::emu::InterruptsEnabled();
}

bool Pc::CaptureAudio(int sampleRate) {
  capturing_ = host::audio::CaptureStart(sampleRate, Now());
  return capturing_;
}

std::vector<int16_t> Pc::RenderAudio(size_t samples) {
  std::vector<int16_t> out(samples);
  host::audio::CaptureRender(out.data(), samples);
  return out;
}

}  // namespace rig
