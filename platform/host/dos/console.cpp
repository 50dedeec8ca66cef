// The DOS console input services (0Bh, 07h) of the emulated PC, over the BIOS keyboard
// services and their type-ahead buffer, as DOS's console driver reads it.
#include "platform/dos.h"
#include "platform/host/machine/machine.h"
#include "platform/pc.h"

namespace dos {

// A key without a character answered its 0 at the last 07h: its scan code waits, and counts as
// a character waiting.  Otherwise the BIOS's key check decides, with its rules for a program
// that polls (its service is this call's: a loop on this check polls as one on the BIOS's).
uint8_t InputStatus() {
  if (host::emu::M().dosPendingScanCode >= 0) {
    host::emu::Service();
    return 0xFF;
  }
  return pc::BiosKeyAvailable(nullptr) != 0 ? 0xFF : 0x00;
}

// Waits for a key as the BIOS's key read does.  A key without a character (its low byte 0)
// answers 0 now and its scan code at the next call.
uint8_t ConsoleInputNoEcho() {
  host::emu::ServiceNow();
  host::emu::Machine& m = host::emu::M();
  if (m.dosPendingScanCode >= 0) {
    uint8_t scan = uint8_t(m.dosPendingScanCode);
    m.dosPendingScanCode = -1;
    return scan;
  }
  uint16_t word = pc::BiosReadKey();
  uint8_t character = pc::Low(word);
  if (character == 0) m.dosPendingScanCode = pc::High(word);
  return character;
}

}  // namespace dos
