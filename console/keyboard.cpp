// Keyboard input over the BIOS keyboard services, and the wait on the tick clock.
#include "console/keyboard.h"

#include "platform/pc.h"

KeyCode LastKey = 0;
uint16_t ShiftState = 0;
void (*IdleHook)() = nullptr;

KeyCode GetKey() {
  uint16_t word = pc::BiosReadKey();
  ShiftState = pc::BiosShiftState();
  uint8_t character = uint8_t(word & 0xFF);
  // Character 0 leaves the scan code in the high byte to decide: word 4800h gives 256 + 72 = 328,
  // Up.
  KeyCode code = character != 0 ? character : KeyCode(kKeyExtended + (word >> 8));
  LastKey = code;
  return code;
}

uint32_t WaitTicks(uint32_t ticks) {
  uint32_t start = pc::TickClock();
  for (;;) {
    uint32_t latest = pc::TickClock();
    if (IdleHook != nullptr) IdleHook();
    // Unsigned subtraction stays right when the clock's 32 bits wrap: from FFFFFFFEh to 1 is 3
    // ticks.
    uint32_t elapsed = latest - start;
    if (int32_t(elapsed) >= int32_t(ticks)) return elapsed;
  }
}

void SetIdleHook(void (*hook)()) {
  IdleHook = hook;
}
