// The host's sound output: a thin consumer of the emulated speaker.  The emulation decides what
// sounds when and reports each change; the output only turns the changes into the samples of
// a square wave.  Built with SDL2 (sdl/audio.cpp) it plays them on the sound device; without
// it (nosdl/audio.cpp) it is silent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::audio {

// Lets the output use the sound device, which it opens when the first tone sounds (and never
// again after it failed, without a word).  epochNanos is the monotonic time of the machine's
// cycle 0, so the output can place each change in real time.
void Enable(int64_t epochNanos);
// Closes the sound device; changes are no longer played.
void Disable();
// Waits until the device, when it is being opened, is open or has failed to open: the opening
// keeps standard error away from the terminal meanwhile.
void Settle();

// A change of the speaker at a machine time (timer cycles): sounding the square wave of
// pc::kTimerClockHz / divisor Hz, or silent.  Called on the emulation's thread.
void SpeakerChanged(uint64_t cycles, uint32_t divisor, bool on);

// Renders the changes from machine time fromCycles on into buffers on request, with the mixer
// that feeds the device, instead of playing them.  False when there is no sound output in
// this build or the device is in use.
bool CaptureStart(int sampleRate, uint64_t fromCycles);
// The next samples (signed 16-bit, one channel) of the capture.
void CaptureRender(int16_t* out, size_t samples);
void CaptureStop();

// Whether the sound device is open and playing.
bool DeviceOpen();

}  // namespace host::audio
