// The emulated PC's state, shared by the files that implement its parts.  Not for use outside
// platform/host: the rest of the host sees the machine through machine/emulator.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/host/machine/emulator.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace host::emu {

inline constexpr uint64_t kNever = ~uint64_t{0};

// One channel of the 8253/8254 interval timer.
struct TimerChannel {
  uint8_t access;     // 1 low byte, 2 high byte, 3 low then high
  uint8_t mode;       // 0-5
  bool highNext;      // the next data byte is the high byte (access 3)
  uint8_t lowByte;    // the low byte written, waiting for its high byte
  bool counting;      // a count has been loaded since the control word
  uint32_t divisor;   // the count loaded, 1 to 65536
  uint64_t loadedAt;  // when it was loaded
  bool latched;       // a counter latch command holds a value for reading
  uint16_t latchValue;
  bool readHighNext;
};

// A key on its way from the keyboard to the type-ahead buffer: its press, and then its
// release, each of which raises the keyboard interrupt.
struct KeyInTransit {
  uint64_t due;
  pc::KeyStroke key;
  bool release;
};

inline constexpr int kMouseButtons = 3;
inline constexpr uint16_t kMouseDefaultScreenMask = 0x77FF;
inline constexpr uint16_t kMouseDefaultPointerMask = 0x7700;

// The mouse driver of interrupt 33h (mouse.cpp).
struct MouseButtonCount {
  uint16_t count;
  uint16_t x;
  uint16_t y;
};

struct MouseDriver {
  bool attached = false;
  int16_t showLevel = -1;  // shown at 0
  uint16_t x = 0, y = 0;
  uint16_t buttons = 0;
  uint16_t minX = 0, maxX = 639, minY = 0, maxY = 199;
  MouseButtonCount presses[kMouseButtons] = {};
  MouseButtonCount releases[kMouseButtons] = {};
  // Pixels moved since the last motion read, kept in eighths of a mickey's pixel step.
  int32_t moveX = 0, moveY = 0;
  uint16_t ratioX = 8, ratioY = 16;
  uint16_t pointerKind = 0;
  uint16_t screenMask = kMouseDefaultScreenMask, pointerMask = kMouseDefaultPointerMask;
  bool lightPen = true;
  uint16_t eventMask = 0;
  pc::RegisterHandler eventRoutine = nullptr;
  uint64_t serial = 0;
};

// A routine at a far address.  The BIOS's routines have their fixed places in the ROM; the
// program's handlers get places in a code segment of their own as they are first asked for.
// A routine is of one of two kinds: one that works without registers, and one that receives
// the registers of the interrupt and may answer in them (vectors.cpp).
inline constexpr int kMaxCode = 64;
inline constexpr uint16_t kProgramCodeStart = 0x0100;
struct CodeEntry {
  pc::FarAddress address;
  pc::Handler routine;                  // null for a register handler
  pc::RegisterHandler registerRoutine;  // null for a plain handler
};

// DOS's internals as the stealth bypass sees them: far memory, the resident devices and their
// handles, the compressed-disk drivers and the trace of a handler chain (dos/internals.cpp).
inline constexpr int kDosMaxDevices = 4;
inline constexpr int kDosMaxDeviceHandles = 8;
inline constexpr int kDosMaxTrace = 64;
struct DosDevice {
  char name[9];
  pc::FarAddress header;
};

struct DosDeviceHandle {
  int fd;
  uint8_t sft;
};

struct DosInternals {
  std::vector<uint8_t> memory;
  DosDevice devices[kDosMaxDevices];
  int deviceCount = 0;
  DosDeviceHandle handles[kDosMaxDeviceHandles];
  int handleCount = 0;
  uint8_t nextSft = 5;
  bool doubleSpace = false;
  bool stacker = false;
  pc::FarAddress stackerDriver = {};
  pc::FarAddress trace[kDosMaxTrace];
  int traceCount = -1;
};

// A program that looks at something over and over (the tick clock, the key buffer) and finds it
// unchanged is waiting for it to change.  Its looks count when they come one after the other:
// always with the virtual clock; with the real clock only when no other platform call came in
// between, so that a program at work is never held up.
struct PollWatch {
  uint64_t lastSerial = 0;  // the machine's callSerial at the end of the last look
  int unchangedLooks = 0;   // looks in a row that found nothing new
};

struct Machine {
  bool started = false;
  Clock clock = Clock::kVirtual;
  bool audio = false;
  uint64_t now = 0;         // timer cycles since Start
  int64_t epochNanos = 0;   // real clock: the monotonic time at cycle 0
  uint64_t callSerial = 0;  // counts platform calls, to tell a tight poll loop
  // The real clock runs and the machine is quiet (see NoteQuiet): Service only counts the call.
  bool quietRealClock = false;

  // Processor.
  bool interruptsEnabled = true;

  // Interrupt vectors, the routines at their addresses, and the BIOS data area.
  pc::FarAddress vectors[256] = {};
  CodeEntry code[kMaxCode] = {};
  int codeCount = 0;
  uint16_t nextProgramOffset = kProgramCodeStart;
  std::vector<VectorChange> vectorChanges;  // SetVector's calls
  bool timerHooked = false;  // interrupt 08h or 1Ch leads to a handler other than the BIOS's
  uint8_t bios[sizeof(pc::BiosDataArea)] = {};  // laid out as pc::BiosDataArea

  // Interrupt controller (8259): request, in-service and mask registers.
  uint8_t irr = 0;
  uint8_t isr = 0;
  uint8_t imr = 0;
  uint64_t delivered[8] = {};
  uint64_t lost[8] = {};

  // Interval timer; the next interrupt 08h is due at nextTick.
  TimerChannel timer[3] = {};
  uint64_t nextTick = kNever;

  // Speaker.
  uint8_t port61 = 0;
  bool sounding = false;
  uint32_t soundDivisor = 0;
  std::vector<Tone> tones;

  // Keyboard: keys on their way, and the one in the controller's output buffer.
  std::deque<KeyInTransit> keys;
  uint64_t lastScriptedDue = 0;
  bool keyLatched = false;
  pc::KeyStroke latchedKey = {};
  bool latchedRelease = false;
  uint8_t lastScanCode = 0;
  int keySourceFd = -1;
  bool (*keySourceReadable)() = nullptr;
  void (*keyRequestHook)() = nullptr;
  // DOS console input (07h): the scan code of an extended key, answered at the next call after
  // its 0; -1 when none waits.
  int16_t dosPendingScanCode = -1;

  // Display adapter: text video memory B000:0000 to B000:FFFF (the monochrome screen at
  // B000h, the colour pages at B800h), the BIOS's mode, cursor and rows.  The memory is
  // allocated, blank, when something first looks at it (a program without a screen never
  // does): VideoMemory in video.cpp.
  std::vector<uint8_t> video;
  bool monochrome = false;  // the adapter is a monochrome one: mode 7 at start
  uint8_t videoMode = 3;
  uint8_t activePage = 0;
  uint8_t cursorRow[8] = {};
  uint8_t cursorCol[8] = {};
  uint16_t cursorShape = 0x0607;
  uint8_t textRows = 25;
  uint64_t videoSerial = 0;   // counts changes of what the screen shows
  bool displayTaken = false;  // the program has taken the screen (see emulator.h)

  // Mouse driver.
  MouseDriver mouse;

  // DOS's internals.
  DosInternals dosInternals;

  // DOS: Ctrl-Break checking (3300h/3301h), off as DOS starts without BREAK=ON, and the date
  // that 2Bh sets (the host's clock is never touched).
  uint8_t ctrlBreakCheck = 0;
  uint16_t dosYear = 1980;
  uint8_t dosMonth = 1;
  uint8_t dosDay = 1;

  // The tick clock's start and the detection of a program that polls in a loop.
  uint32_t tickClockStart = 0;
  uint32_t lastTickClock = 0;
  PollWatch tickClockReads;
  uint64_t tickClockUnchangedSince = 0;
  PollWatch keyPolls;
  uint64_t lastKeySourceLook = 0;  // when a keyboard service last looked at the key source
  uint64_t noKeySince = kNever;    // when the present search for a key began; kNever: none
};

// The machine; a platform call made before Start starts a virtual one.
extern Machine machine;
void StartOnFirstCall();
inline Machine& M() {
  if (!machine.started) [[unlikely]]
    StartOnFirstCall();
  return machine;
}

// Nothing but the BIOS's own tick count could change: the timer and its user interrupt lead to
// the BIOS's handlers, no key is on its way or in the controller, no key source is watched and
// nobody shows the display.  The count is brought up to date when something looks at it
// (ServiceNow).
bool Quiet(const Machine& m);
// Sets quietRealClock from the clock and Quiet: called by whatever changes one of them (the
// timer's vectors, the keys on their way or in the controller, the key source, the display
// listener, Start).
void NoteQuiet();

// Consecutive unchanged answers after which a polling program counts as waiting.
inline constexpr int kPollsBeforeIdle = 8;

// Timer cycles in an hour: a virtual machine that has waited so long with nothing left to come
// is stuck.
inline constexpr uint64_t kCyclesPerHour = uint64_t{pc::kTimerClockHz} * 3600;

// Whether this look follows the last one directly (see PollWatch).
inline bool LookInARow(const PollWatch& watch) {
  Machine& m = M();
  return m.clock == Clock::kVirtual || watch.lastSerial + 1 == m.callSerial;
}
// Counts a look; unchanged: it found nothing new.  Answers true when this look is the
// kPollsBeforeIdle-th unchanged one in a row: the program is waiting (the count starts again).
inline bool WaitingAfterLook(PollWatch* watch, bool unchanged) {
  if (!unchanged || !LookInARow(*watch)) {
    watch->unchangedLooks = 0;
    return false;
  }
  if (++watch->unchangedLooks < kPollsBeforeIdle) return false;
  watch->unchangedLooks = 0;
  return true;
}
// Ends a look, after whatever wait it led to.
inline void EndLook(PollWatch* watch) {
  watch->lastSerial = M().callSerial;
}

// Ends the process on something a PC could not do (a far call where there is no code, a wait
// on which nothing can follow): the display listener gives the terminal back, the message
// (printf's format) goes to standard error after "emulated PC: ", then abort.
[[noreturn]] void Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Clocks and delivery (clock.cpp).
// Service, with a look at the clock whatever the call: for the calls that observe or change
// what the time brings (the tick count, ports, vectors, the keyboard, the interrupt flag).
void ServiceNow();
// Service as the file and video services have it, but delivering what has fallen due by the
// machine's time as the clock was last read (a few platform calls ago at most): for a call that
// sees the time only through what it brings, such as a key check among other work.
void ServiceAsLastRead();
// The real clock's time in timer cycles since Start.
uint64_t RealNow();
// Moves the time on to target, firing each tick and loading each key that falls due on the
// way and delivering the interrupts they raise; no sleeping.
void ProcessUntil(uint64_t target);
// Runs the handler of each interrupt request pending and not masked, highest priority first,
// while interrupts are enabled and no request of higher priority is in service.
void DeliverPending();
// Marks an interrupt request (IRQ 0-7) pending; one already pending is counted as lost.
void RaiseIrq(int irq);
// The time of the next event (a timer interrupt or a key reaching the controller), kNever.
uint64_t NextEvent();
// Waits for the next event: jumps to it (virtual clock) or sleeps until it falls due or the
// key source has input (real clock), then delivers what is due.
void WaitForEvent();
// Lets the time run to target, delivering what falls due on the way (sleeping with the real
// clock).
void RunUntil(uint64_t target);
// Runs the handler of an interrupt as the processor does: flags pushed, interrupts disabled,
// restored by its return.  A register handler receives registers (a scratch set when null) and
// answers in them; a plain handler leaves them as they were.
void RunInterrupt(uint8_t number, pc::Registers* registers = nullptr);

// Vectors and code (vectors.cpp).
// Every vector back to the BIOS's and DOS's own handlers (the BIOS's dummy handler for the
// rest); the timer counts as not hooked.
void ResetVectors();
// Sets timerHooked from the vectors of interrupts 08h and 1Ch.
void NoteTimerVectors(Machine& m);
// Far-calls the program's or the BIOS's routine at address (a register routine gets registers,
// or a scratch set when null); Fatal when no routine lies there.
void CallAt(pc::FarAddress address, pc::Registers* registers = nullptr);

// Ports (ports.cpp).
// The interval timer, the interrupt controller and the speaker as the BIOS leaves them:
// channel 0 at the standard rate, IRQ 0, 1, 2 and 6 unmasked, nothing pending or in service,
// the speaker silent and its log empty.
void ResetPorts();
// in and out on the emulated ports (the timer, the interrupt controller, the keyboard
// controller, the speaker); a port that is not there reads FFh and takes writes without effect.
uint8_t PortRead(uint16_t port);
void PortWrite(uint16_t port, uint8_t value);
// Restarts the speaker's log and tells the sound output the speaker is silent.
void SilenceSpeaker();

// BIOS data area and type-ahead buffer (bios_data.cpp).
// The data area as the BIOS leaves it at boot (an 80 x 25 colour display, an empty type-ahead
// buffer at 001Eh-003Dh), with the tick count at ticksSinceMidnight.
void ResetBiosData(uint32_t ticksSinceMidnight);
// A word of the data area by offset (low byte first); 0, and no write, beyond its end.
uint16_t BiosWord(uint16_t offset);
void SetBiosWord(uint16_t offset, uint16_t value);
// The tick count since midnight (the double word at 006Ch).
uint32_t BiosTicks();
// Whether the type-ahead buffer holds no key.
bool BufferEmpty();
// Appends a key word; false when the buffer is full (the key is dropped).
bool BufferPut(uint16_t word);
// Removes the oldest key word and answers it; only for a buffer that is not empty.
uint16_t BufferTake();
// Empties the buffer.
void BufferClear();

// Display adapter (video.cpp).
// A colour adapter in mode 3 with blank video memory, the screen not taken.
void ResetVideo();
// Tells the display listener, when there is one.
void NotifyDisplay(DisplayEvent event);
// Whether there is one.
bool DisplayListened();

// Mouse driver (mouse.cpp): no mouse, the driver reset.
void ResetMouse();

// Keyboard controller and key source (keys.cpp).
// No keys on their way or in the controller, no key source.
void ResetKeys();
// Puts the next due key into the controller's output buffer and raises IRQ 1, when it is empty.
void LoadKeyLatch();
// The BIOS keyboard handler takes the key event waiting in the controller: a key struck, or
// with *release a key let go.  False when there is none.
bool TakeLatchedKey(pc::KeyStroke* key, bool* release);
// Reads the key source when it has input, waiting up to timeoutNanos (0: only a look; -1:
// until it has).  True when it had input.
bool PollKeySource(int64_t timeoutNanos);

}  // namespace host::emu
