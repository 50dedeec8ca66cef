// The emulated PC's interrupt vectors, the code that far addresses lead to, and the BIOS's and
// DOS's own handlers installed at start.
#include "platform/dos.h"
#include "platform/host/machine/machine.h"

namespace host::emu {

namespace {

constexpr uint16_t kProgramCodeSegment = 0x1000;
constexpr uint16_t kProgramCodeStep = 0x0010;

// Where DOS keeps its default Ctrl-C and critical-error handlers.
constexpr pc::FarAddress kDosCtrlCHandler = {0x0A5B, 0x0150};
constexpr pc::FarAddress kDosCriticalErrorHandler = {0x0A5B, 0x0155};
// The BIOS and DOS services that the program reaches through the typed operations of pc.h and
// dos.h; called as an interrupt without registers they have nothing to do.
constexpr pc::FarAddress kBiosVideoService = {0xF000, 0xF065};
constexpr pc::FarAddress kBiosDiskService = {0xF000, 0xEC59};
constexpr pc::FarAddress kBiosKeyboardService = {0xF000, 0xE82E};
constexpr pc::FarAddress kBiosTimeService = {0xF000, 0xFE6E};
constexpr pc::FarAddress kDosService = {0x0070, 0x0E2C};

void PlaceEntry(CodeEntry entry) {
  for (int i = 0; i < M().codeCount; ++i) {
    if (M().code[i].address == entry.address) {
      M().code[i] = entry;
      return;
    }
  }
  if (M().codeCount == kMaxCode) Fatal("no room for more handler routines");
  M().code[M().codeCount++] = entry;
}

void Place(pc::FarAddress address, pc::Handler routine) {
  PlaceEntry({address, routine, nullptr});
}

void Place(pc::FarAddress address, pc::RegisterHandler routine) {
  PlaceEntry({address, nullptr, routine});
}

// The next free place in the program's code segment.
pc::FarAddress NextProgramAddress() {
  pc::FarAddress address = {kProgramCodeSegment, M().nextProgramOffset};
  M().nextProgramOffset = uint16_t(M().nextProgramOffset + kProgramCodeStep);
  return address;
}

// Interrupt 08h: counts the tick in the BIOS data area (wrapping at midnight), calls the user
// timer interrupt 1Ch, and acknowledges the interrupt controller.
void BiosTimerHandler() {
  Machine& m = M();
  uint32_t ticks = BiosTicks() + 1;
  if (ticks >= pc::kTicksPerDay) {
    ticks = 0;
    m.bios[pc::kBiosMidnight] = 1;
  }
  SetBiosWord(pc::kBiosTickCount, uint16_t(ticks));
  SetBiosWord(pc::kBiosTickCount + 2, uint16_t(ticks >> 16));
  RunInterrupt(0x1C);
  PortWrite(pc::kPortPicCommand, pc::kEndOfInterrupt);
}

// Interrupt 09h: takes the key from the keyboard controller, records the shift keys held with
// it, and stores its word in the type-ahead buffer (a full buffer drops it).  Ctrl+Break
// empties the buffer, sets the break flag, calls interrupt 1Bh and leaves the word 0000h.  A
// key let go changes nothing.
void BiosKeyboardHandler() {
  Machine& m = M();
  pc::KeyStroke key;
  bool release = false;
  if (TakeLatchedKey(&key, &release) && !release) {
    m.bios[pc::kBiosShiftFlags] =
        uint8_t((m.bios[pc::kBiosShiftFlags] & 0xF0) | (key.shift & 0x0F));
    if (key.word == pc::kKeyCtrlBreak) {
      BufferClear();
      m.bios[pc::kBiosBreakFlag] |= 0x80;
      RunInterrupt(pc::kIntCtrlBreak);
    }
    BufferPut(key.word);
  }
  PortWrite(pc::kPortPicCommand, pc::kEndOfInterrupt);
}

// An interrupt return and nothing else: the BIOS's handler for every vector without a use.
void DummyHandler() {}

// DOS's defaults, made harmless: Ctrl-C does not end the program, and a critical error is
// answered fail without a prompt (there is nobody to answer "Abort, Retry, Fail?").
void DosCtrlCHandler() {}
void DosCriticalErrorHandler(pc::Registers* registers) {
  registers->ax = pc::Word(pc::High(registers->ax), dos::kFail);
}

void ServiceWithoutRegisters() {}

}  // namespace

void ResetVectors() {
  Machine& m = M();
  Place(kBiosTimerHandler, BiosTimerHandler);
  Place(kBiosKeyboardHandler, BiosKeyboardHandler);
  Place(kBiosDummyHandler, DummyHandler);
  Place(kDosCtrlCHandler, DosCtrlCHandler);
  Place(kDosCriticalErrorHandler, DosCriticalErrorHandler);
  Place(kBiosVideoService, ServiceWithoutRegisters);
  Place(kBiosDiskService, ServiceWithoutRegisters);
  Place(kBiosKeyboardService, ServiceWithoutRegisters);
  Place(kBiosTimeService, ServiceWithoutRegisters);
  Place(kDosService, ServiceWithoutRegisters);
  for (pc::FarAddress& v : m.vectors) v = kBiosDummyHandler;
  m.vectors[pc::kIntTimer] = kBiosTimerHandler;
  m.vectors[pc::kIntKeyboard] = kBiosKeyboardHandler;
  m.vectors[0x10] = kBiosVideoService;
  m.vectors[0x13] = kBiosDiskService;
  m.vectors[pc::kIntBiosKeyboard] = kBiosKeyboardService;
  m.vectors[0x1A] = kBiosTimeService;
  m.vectors[0x21] = kDosService;
  m.vectors[pc::kIntCtrlC] = kDosCtrlCHandler;
  m.vectors[pc::kIntCriticalError] = kDosCriticalErrorHandler;
  m.timerHooked = false;
  NoteQuiet();
}

void NoteTimerVectors(Machine& m) {
  m.timerHooked =
      !(m.vectors[pc::kIntTimer] == kBiosTimerHandler && m.vectors[0x1C] == kBiosDummyHandler);
  NoteQuiet();
}

size_t VectorChangeCount() {
  return M().vectorChanges.size();
}

VectorChange VectorChangeAt(size_t index) {
  Machine& m = M();
  return index < m.vectorChanges.size() ? m.vectorChanges[index] : VectorChange{0, {0, 0}};
}

void CallAt(pc::FarAddress address, pc::Registers* registers) {
  for (int i = 0; i < M().codeCount; ++i) {
    if (M().code[i].address == address) {
      if (M().code[i].routine != nullptr) {
        M().code[i].routine();
      } else {
        // A caller without registers hands in a scratch set whose answers go nowhere.
        pc::Registers scratch = {};
        M().code[i].registerRoutine(registers != nullptr ? registers : &scratch);
      }
      return;
    }
  }
  Fatal("far call to %04X:%04X, where there is no code", address.segment, address.offset);
}

}  // namespace host::emu

namespace pc {

FarAddress GetVector(uint8_t number) {
  host::emu::ServiceNow();
  return host::emu::M().vectors[number];
}

void SetVector(uint8_t number, FarAddress handler) {
  host::emu::ServiceNow();
  host::emu::Machine& m = host::emu::M();
  m.vectors[number] = handler;
  m.vectorChanges.push_back({number, handler});
  host::emu::NoteTimerVectors(m);
}

FarAddress HandlerAddress(Handler routine) {
  using namespace host::emu;
  for (int i = 0; i < M().codeCount; ++i) {
    if (M().code[i].routine == routine && M().code[i].address.segment == kProgramCodeSegment) {
      return M().code[i].address;
    }
  }
  FarAddress address = NextProgramAddress();
  Place(address, routine);
  return address;
}

FarAddress HandlerAddress(RegisterHandler routine) {
  using namespace host::emu;
  for (int i = 0; i < M().codeCount; ++i) {
    if (M().code[i].registerRoutine == routine &&
        M().code[i].address.segment == kProgramCodeSegment) {
      return M().code[i].address;
    }
  }
  FarAddress address = NextProgramAddress();
  Place(address, routine);
  return address;
}

void CallAsInterrupt(FarAddress handler) {
  CallAsInterrupt(handler, nullptr);
}

void CallAsInterrupt(FarAddress handler, Registers* registers) {
  using namespace host::emu;
  Machine& m = M();
  ServiceNow();
  // pushf; call far: the handler runs with the flags as they are, and its iret pops them.
  bool flags = m.interruptsEnabled;
  CallAt(handler, registers);
  m.interruptsEnabled = flags;
}

}  // namespace pc
