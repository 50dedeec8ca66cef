// The emulated PC behind platform/pc.h on a host: starting and stopping it, its two clocks, the
// door through which keys arrive, the speaker's log, and a look at its state without touching
// it.  Used by the host's program entry, the test rig, the benchmarks and the terminal's key
// decoder.
//
// The machine is single-threaded and deterministic.  Its time is counted in cycles of the
// interval timer's input clock (pc::kTimerClockHz).  With the real clock its time follows the
// host's monotonic clock; with the virtual clock it stands still while the program works and
// jumps ahead only while the program waits: a key wait to the next scripted key, a delay by
// its length, and a loop that keeps reading an unchanged tick clock or finding no key to the
// next timer interrupt or key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keys.h"
#include "platform/pc.h"

namespace host::emu {

enum class Clock { kReal, kVirtual };

// Starts a fresh machine: the vectors with the BIOS's and DOS's handlers, the BIOS data area,
// the timer at its standard rate (divisor 65536), an empty type-ahead buffer, a silent
// speaker.  With audio, tones are played on the host's sound device once one is needed, when
// there is one; without one the machine stays silent and says nothing.  A machine already
// running is stopped first.  Any platform call made before Start starts a virtual machine.
void Start(Clock clock, bool audio);
// Silences the speaker and lets go of the sound device.
void Stop();

// The machine's time, in timer cycles since Start.
uint64_t Now();
// Lets the time run on by cycles, as if the program spent them in a platform call: the
// interrupts that fall due are delivered (when interrupts are enabled) at their moment.  With
// the real clock it sleeps that long.
void Advance(uint64_t cycles);
// Timer cycles per millisecond, rounded up.
inline constexpr uint64_t CyclesForMilliseconds(uint64_t ms) {
  return (ms * pc::kTimerClockHz + 999) / 1000;
}

// Keys.  A key arrives at the keyboard controller and raises interrupt 09h, whose BIOS handler
// puts its word into the type-ahead buffer (the word 0000h stands for Ctrl+Break, which the
// BIOS handles as such: it empties the buffer, calls interrupt 1Bh and stores 0000h).  Keys
// wait in the controller in the order they arrived while earlier ones are being taken.
//
// The door for a key source: a key struck now.
void KeyArrived(pc::KeyStroke key);
// A scripted key: it arrives delayMilliseconds after the previous scripted key arrives (after
// now, when none is waiting).
void ScriptKey(pc::KeyStroke key, uint32_t delayMilliseconds);
// A routine called each time the program asks the BIOS for a key (16h/00h), before the key is
// taken: for tests that look at what the screen shows while the program waits.  It calls no
// platform operation.  Null removes it; Start removes it too.
void SetKeyRequestHook(void (*hook)());
// Keys scripted or handed in that have not yet reached the type-ahead buffer.
size_t KeysInTransit();

// A key source that is read when it has input: the machine watches fd while the program waits
// (and now and then while it runs) and calls readable when there is something to read; the
// routine reads it and hands each key to KeyArrived, and calls no platform operation.  It
// answers false when the source has ended (it is then forgotten).  fd -1 removes the source.
void SetKeySource(int fd, bool (*readable)());

// The speaker's log: one record for each stretch during which it sounded a steady tone.
struct Tone {
  uint64_t start;    // timer cycles
  uint64_t end;      // timer cycles; kStillSounding while it sounds
  uint32_t divisor;  // channel 2's divisor (1 to 65536); the tone is kTimerClockHz / divisor
  double Hz() const { return double(pc::kTimerClockHz) / divisor; }
};
inline constexpr uint64_t kStillSounding = ~uint64_t{0};
// The number of tones logged since Start, and one of them in order (a zero record beyond the
// last).
size_t ToneCount();
Tone ToneAt(size_t index);
// Whether the speaker sounds now.
bool SpeakerSounding();

// A look at the machine that delivers nothing and changes nothing.
pc::FarAddress PeekVector(uint8_t number);
uint8_t PeekBiosByte(uint16_t offset);
uint16_t PeekBiosWord(uint16_t offset);
bool InterruptsEnabled();
// The divisor last loaded into a timer channel (0, 1 or 2), 1 to 65536.
uint32_t TimerDivisor(int channel);
// Interrupt requests delivered and lost (raised again while still pending) so far, by IRQ line.
uint64_t InterruptsDelivered(int irq);
uint64_t InterruptsLost(int irq);

// The program's vector changes (DOS 25h) since Start, in order: which vector, and the handler
// it was given.
struct VectorChange {
  uint8_t number;
  pc::FarAddress handler;
};
// How many there are, and one of them in order (a zero record beyond the last).
size_t VectorChangeCount();
VectorChange VectorChangeAt(size_t index);

// The far addresses of the BIOS's own handlers.
inline constexpr pc::FarAddress kBiosTimerHandler = {0xF000, 0xFEA5};
inline constexpr pc::FarAddress kBiosKeyboardHandler = {0xF000, 0xE987};
inline constexpr pc::FarAddress kBiosDummyHandler = {0xF000, 0xFF53};

// The display adapter.  A colour adapter (modes 2 and 3 at B800h) unless SetMonochrome made it
// a monochrome one (mode 7 at B000h); the choice holds until the next Start.
void SetMonochrome(bool monochrome);
// What the screen shows now: the mode, the active page's 80 x rows cells (character, then
// attribute), the cursor and whether it is visible (its row on the screen and its shape not
// hidden), and a number that changes whenever any of it does.
struct Display {
  uint8_t mode;
  uint8_t rows;
  uint8_t columns;
  const uint8_t* cells;  // rows x columns x 2 bytes
  uint8_t cursorRow;
  uint8_t cursorCol;
  bool cursorVisible;
  uint64_t serial;
};
// The display now.  cells points into video memory, so it shows later writes too; it holds
// until the mode or the active page changes.
Display PeekDisplay();
// Whether the program has taken the screen: the first change it makes to the display (a mode
// set, a cursor move or shape, a cell written) takes it, and a mode set while it is taken gives
// it back, as the program's last mode set restores the screen it found.  The terminal presenter
// shows video memory only while the screen is taken.
bool DisplayTaken();

// The mouse.  The driver of interrupt 33h (platform/mouse.h) answers "installed" only while a
// mouse source is attached (none after Start); the source reports where the pointer is and
// which buttons are down (bits: 1 left, 2 right, 4 middle) whenever either changes, and the
// driver counts presses, releases and motion from the reports.
void SetMouseSource(bool attached);
bool MouseSourceAttached();
// A report in pixels of the driver's 640 x 200 screen, or in cells (8 x 8 pixels each, the
// cell's top left pixel).  The position is kept inside the driver's limits.
void MouseAtPixel(uint16_t x, uint16_t y, uint8_t buttons);
void MouseReported(uint16_t col, uint16_t row, uint8_t buttons);
// The pointer as the presenter draws it: shown or not, its cell, and the text pointer's kind
// (0 software: the cell becomes (cell AND screenMask) XOR pointerMask; 1 hardware: the
// cursor's scan lines), with a number that changes whenever any of it does.
struct MousePointer {
  bool shown;
  uint8_t col;
  uint8_t row;
  uint16_t kind;
  uint16_t screenMask;
  uint16_t pointerMask;
  uint64_t serial;
};
// The pointer now.
MousePointer PeekMousePointer();
// A cell (character low, attribute high) as it shows under the software text pointer.
inline uint16_t UnderTextPointer(const MousePointer& p, uint16_t cell) {
  return uint16_t((cell & p.screenMask) ^ p.pointerMask);
}

// Someone who shows the display on the host (the terminal presenter).  The machine tells it,
// at once and inside the call that did it, when the program takes the screen and when it gives
// it back; now and then while the program works (from Service: it must be cheap, and look at
// the display's serial before anything else); and before the machine waits for a key or for
// time, when whatever the display shows must be brought up to date.  It may look at the
// machine (PeekDisplay) and hand in keys, and calls no platform operation.  nullptr: none.
enum class DisplayEvent { kTaken, kGivenBack, kWorking, kWaiting };
void SetDisplayListener(void (*listener)(DisplayEvent event));

// Delivers what has fallen due.  Every platform call begins with it; the DOS services call it
// too, so that the timer goes on while the program works with files.
void Service();

}  // namespace host::emu
