// The sound output of a build without SDL2: silent.
#include "platform/host/sound/audio.h"

namespace host::audio {

void Enable(int64_t) {}
void Disable() {}
void Settle() {}
void SpeakerChanged(uint64_t, uint32_t, bool) {}
bool CaptureStart(int, uint64_t) {
  return false;
}
void CaptureRender(int16_t* out, size_t samples) {
  for (size_t i = 0; i < samples; ++i) out[i] = 0;
}
void CaptureStop() {}
bool DeviceOpen() {
  return false;
}

}  // namespace host::audio
