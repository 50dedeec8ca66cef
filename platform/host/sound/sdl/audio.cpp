// The sound output through SDL2's audio: the mixer's square wave on the default device, which
// is opened when the first tone sounds.  The library itself is loaded only then, so that a
// program that never sounds a tone never loads it, and a machine without it runs silently.
// Without a device the program stays silent, and the messages that the sound libraries would
// print on the way are kept off standard error.  The opening runs on a thread of its own, so
// that the program goes on meanwhile (loading the libraries and trying the sound servers and
// cards takes a tenth of a second and more where there is no sound card): the changes wait in
// the queue, and the mixer starts at the first of them.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/host/sound/audio.h"
#include "platform/host/sound/sdl/mixer.h"
#include "platform/pc.h"

namespace host::audio {

namespace {

ChangeQueue queue;
Mixer mixer;  // the audio thread's while the device is open, the capture's otherwise

bool enabled = false;
bool deviceTried = false;
SDL_AudioDeviceID device = 0;  // the opening thread's until it is joined
// Whether the changes go to the queue: from the first tone on, while the device opens and
// once it is open; not after the opening failed.
std::atomic<bool> playing{false};
std::atomic<bool> deviceOpen{false};
pthread_t opener;
bool openerRunning = false;  // started and not yet joined
uint64_t firstCycles = 0;    // the first tone's time, for the opening thread
std::atomic<bool> capturing{false};
int64_t epochNanos = 0;
uint64_t latencyCycles = 0;
uint64_t resyncCycles = 0;
uint64_t aheadCycles = 0;

// The library's calls, looked up when it is loaded.
struct Library {
  void (*LogSetOutputFunction)(SDL_LogOutputFunction, void*);
  SDL_bool (*SetHint)(const char*, const char*);
  int (*InitSubSystem)(Uint32);
  void (*QuitSubSystem)(Uint32);
  SDL_AudioDeviceID (*OpenAudioDevice)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
  void (*PauseAudioDevice)(SDL_AudioDeviceID, int);
  void (*CloseAudioDevice)(SDL_AudioDeviceID);
};
Library sdl;

template <typename F>
bool Look(void* library, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(library, name));
  return *function != nullptr;
}

// Loads the library and finds its calls; false when it is not there (it stays loaded once it
// was, as the program may sound again).
bool LoadLibrary() {
  static void* library = nullptr;
  if (library != nullptr) return true;
  void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  Library found;
  if (!Look(handle, "SDL_LogSetOutputFunction", &found.LogSetOutputFunction) ||
      !Look(handle, "SDL_SetHint", &found.SetHint) ||
      !Look(handle, "SDL_InitSubSystem", &found.InitSubSystem) ||
      !Look(handle, "SDL_QuitSubSystem", &found.QuitSubSystem) ||
      !Look(handle, "SDL_OpenAudioDevice", &found.OpenAudioDevice) ||
      !Look(handle, "SDL_PauseAudioDevice", &found.PauseAudioDevice) ||
      !Look(handle, "SDL_CloseAudioDevice", &found.CloseAudioDevice)) {
    dlclose(handle);
    return false;
  }
  sdl = found;
  library = handle;
  return true;
}

uint64_t RealCycles() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  int64_t nanos = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec - epochNanos;
  if (nanos < 0) return 0;
  uint64_t n = static_cast<uint64_t>(nanos);
  return n / 1000000000 * pc::kTimerClockHz + n % 1000000000 * pc::kTimerClockHz / 1000000000;
}

// The device's callback: renders the stretch of machine time that ended a little while ago,
// so that the changes in it are already in the queue; far from it, it starts over there.
void Callback(void*, Uint8* stream, int length) {
  uint64_t now = RealCycles();
  uint64_t target = now > latencyCycles ? now - latencyCycles : 0;
  uint64_t position = mixer.Position();
  // Ahead of the machine, changes would come too late and stretch the tones; far behind,
  // everything would sound late.
  if (position + resyncCycles < target || position > target + aheadCycles) {
    mixer.Reset(mixer.rate(), target);
  }
  mixer.Render(queue, reinterpret_cast<int16_t*>(stream), size_t(length) / 2);
}

void QuietLog(void*, int, SDL_LogPriority, const char*) {}

// Runs an SDL call with standard error pointed at /dev/null.
template <typename F>
void Quietly(F call) {
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
  call();
  if (saved >= 0 && null >= 0) dup2(saved, STDERR_FILENO);
  if (null >= 0) close(null);
  if (saved >= 0) close(saved);
}

// Opens the device for a first change at machine time first; the mixer starts there, so that
// the time the opening took does not cut the first tone short.
void OpenDevice(uint64_t first) {
  bool loaded = false;
  Quietly([&] { loaded = LoadLibrary(); });
  if (!loaded) return;
  sdl.LogSetOutputFunction(QuietLog, nullptr);
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_AudioSpec want = {};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 480;  // 10 ms
  want.callback = Callback;
  SDL_AudioSpec have = {};
  Quietly([&] {
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) sdl.QuitSubSystem(SDL_INIT_AUDIO);
  });
  if (device == 0) return;
  uint64_t bufferCycles = uint64_t(have.samples) * pc::kTimerClockHz / uint64_t(have.freq);
  latencyCycles = 2 * bufferCycles + pc::kTimerClockHz / 100;
  resyncCycles = pc::kTimerClockHz / 5;
  aheadCycles = pc::kTimerClockHz / 20;
  uint64_t now = RealCycles();
  uint64_t origin = now > latencyCycles ? now - latencyCycles : 0;
  mixer.Reset(have.freq, first < origin ? first : origin);
  sdl.PauseAudioDevice(device, 0);
  deviceOpen.store(true);
}

void* Open(void*) {
  OpenDevice(firstCycles);
  if (!deviceOpen.load()) playing.store(false);
  return nullptr;
}

// Waits for the opening thread, when one runs.
void JoinOpener() {
  if (!openerRunning) return;
  pthread_join(opener, nullptr);
  openerRunning = false;
}

void CloseDevice() {
  JoinOpener();
  deviceOpen.store(false);
  if (device == 0) return;
  Quietly([] {
    sdl.CloseAudioDevice(device);
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
  });
  device = 0;
}

}  // namespace

void Enable(int64_t epoch) {
  epochNanos = epoch;
  enabled = true;
}

void Disable() {
  CloseDevice();
  enabled = false;
  deviceTried = false;
  playing.store(false);
  queue.Clear();
}

void Settle() {
  JoinOpener();
}

void SpeakerChanged(uint64_t cycles, uint32_t divisor, bool on) {
  if (enabled && !deviceTried && on && !capturing.load()) {
    deviceTried = true;
    playing.store(true);
    firstCycles = cycles;
    // A program that ends while the device opens waits for it at its exit.
    static const bool joinedAtExit = atexit(JoinOpener) == 0;
    if (joinedAtExit && pthread_create(&opener, nullptr, Open, nullptr) == 0) {
      openerRunning = true;
    } else {
      Open(nullptr);
    }
  }
  if (playing.load() || capturing.load()) queue.Push(SpeakerChange{cycles, divisor, on});
}

bool CaptureStart(int sampleRate, uint64_t fromCycles) {
  if (playing.load()) return false;
  queue.Clear();
  mixer = Mixer{};
  mixer.Reset(sampleRate, fromCycles);
  capturing.store(true);
  return true;
}

void CaptureRender(int16_t* out, size_t samples) {
  mixer.Render(queue, out, samples);
}

void CaptureStop() {
  capturing.store(false);
  queue.Clear();
}

bool DeviceOpen() {
  return deviceOpen.load();
}

}  // namespace host::audio
