// The emulated PC's display adapter: text video memory, the BIOS video services of interrupt
// 10h, and the BIOS data area's video fields kept in step with them.  A colour adapter (VGA)
// by default, a monochrome one (MDA) when the host's terminal has no colours.
#include <cstring>

#include "platform/host/machine/machine.h"
#include "platform/video.h"

namespace host::emu {

namespace {

void (*displayListener)(DisplayEvent) = nullptr;

constexpr uint32_t kVideoBase = 0xB0000;
constexpr uint32_t kVideoSize = 0x10000;
constexpr uint16_t kPageBytes = 0x1000;  // the BIOS's page size in 80-column text modes
constexpr uint16_t kBlank = 0x0720;

// BIOS data area video fields.

bool TextMode(uint8_t mode) {
  return mode <= 3 || mode == 7;
}

uint8_t Columns(uint8_t mode) {
  return (mode == 0 || mode == 1 || mode == 4 || mode == 5 || mode == 0x0D) ? 40 : 80;
}

uint32_t ScreenStart(const Machine& m) {
  uint32_t base = m.videoMode == 7 ? 0 : 0x8000;
  return base + uint32_t(m.activePage) * kPageBytes;
}

// The index into video memory of a real-mode address, or a fatal end for memory that is not
// video memory: the program has no business anywhere else.
uint32_t VideoIndex(pc::FarAddress at, uint32_t bytes) {
  uint32_t linear = (uint32_t(at.segment) << 4) + at.offset;
  if (linear < kVideoBase || linear + bytes > kVideoBase + kVideoSize) {
    Fatal("cell access at %04X:%04X, which is not video memory", at.segment, at.offset);
  }
  return linear - kVideoBase;
}

void SyncBiosCursor(Machine& m) {
  for (int page = 0; page < 8; ++page) {
    SetBiosWord(uint16_t(pc::kBiosCursorPositions + 2 * page),
                uint16_t(m.cursorRow[page] << 8 | m.cursorCol[page]));
  }
  SetBiosWord(pc::kBiosCursorShape, m.cursorShape);
}

void Changed(Machine& m) {
  m.videoSerial++;
  if (!m.displayTaken) {
    m.displayTaken = true;
    NotifyDisplay(DisplayEvent::kTaken);
  }
}

void ClearMemoryOf(Machine& m, uint8_t mode) {
  if (m.video.empty()) return;  // blank when it is allocated
  uint32_t start = mode == 7 ? 0 : 0x8000;
  // The first cell blank, then each copy twice as long as the last.
  uint8_t* memory = m.video.data() + start;
  memory[0] = uint8_t(kBlank);
  memory[1] = uint8_t(kBlank >> 8);
  for (uint32_t done = 2; done < 0x8000; done *= 2) memcpy(memory + done, memory, done);
}

// The adapter's memory, allocated blank on first use.
uint8_t* VideoMemory(Machine& m) {
  if (m.video.empty()) {
    m.video.resize(kVideoSize);
    ClearMemoryOf(m, 3);
    ClearMemoryOf(m, 7);
  }
  return m.video.data();
}

void SetMode(Machine& m, uint8_t request) {
  uint8_t mode = request & 0x7F;
  m.videoMode = mode;
  m.activePage = 0;
  m.textRows = 25;
  for (int page = 0; page < 8; ++page) m.cursorRow[page] = m.cursorCol[page] = 0;
  m.cursorShape = mode == 7 ? 0x0B0C : 0x0607;
  if ((request & 0x80) == 0) ClearMemoryOf(m, mode);
  m.bios[pc::kBiosVideoMode] = mode;
  SetBiosWord(pc::kBiosColumns, Columns(mode));
  SetBiosWord(pc::kBiosPageSize,
              TextMode(mode) ? (Columns(mode) == 40 ? 0x0800 : kPageBytes) : 0x4000);
  SetBiosWord(pc::kBiosPageStart, 0);
  m.bios[pc::kBiosActivePage] = 0;
  SetBiosWord(pc::kBiosCrtPort, mode == 7 ? 0x3B4 : 0x3D4);
  m.bios[pc::kBiosLastRow] = 24;
  m.bios[pc::kBiosCharHeight] = mode == 7 ? 14 : 16;
  SyncBiosCursor(m);
}

// The adapter's power-on state: its memory blank, its start mode set, the screen not taken.
void ResetAdapter() {
  Machine& m = M();
  ClearMemoryOf(m, 3);
  ClearMemoryOf(m, 7);
  SetMode(m, m.monochrome ? 7 : 3);
  m.videoSerial++;
  m.displayTaken = false;
}

}  // namespace

void SetMonochrome(bool monochrome) {
  M().monochrome = monochrome;
  ResetAdapter();
}

// A fresh machine has a colour adapter until SetMonochrome says otherwise.
void ResetVideo() {
  M().monochrome = false;
  ResetAdapter();
}

Display PeekDisplay() {
  Machine& m = M();
  Display d;
  d.mode = m.videoMode;
  d.rows = m.textRows;
  d.columns = Columns(m.videoMode);
  d.cells = VideoMemory(m) + ScreenStart(m);
  d.cursorRow = m.cursorRow[m.activePage];
  d.cursorCol = m.cursorCol[m.activePage];
  d.cursorVisible = d.cursorRow < d.rows && d.cursorCol < d.columns &&
                    (m.cursorShape & 0x2000) == 0 && TextMode(m.videoMode);
  d.serial = m.videoSerial;
  return d;
}

bool DisplayTaken() {
  return M().displayTaken;
}

void SetDisplayListener(void (*listener)(DisplayEvent event)) {
  displayListener = listener;
  NoteQuiet();
}

bool DisplayListened() {
  return displayListener != nullptr;
}

void NotifyDisplay(DisplayEvent event) {
  if (displayListener != nullptr) displayListener(event);
}

}  // namespace host::emu

namespace pc {

using host::emu::M;
using host::emu::Machine;

void BiosSetVideoMode(uint8_t mode) {
  host::emu::Service();
  Machine& m = M();
  bool taken = m.displayTaken;
  host::emu::SetMode(m, mode);
  m.videoSerial++;
  m.displayTaken = !taken;
  host::emu::NotifyDisplay(taken ? host::emu::DisplayEvent::kGivenBack
                                 : host::emu::DisplayEvent::kTaken);
}

void BiosSetCursorShape(uint8_t firstLine, uint8_t lastLine) {
  host::emu::Service();
  Machine& m = M();
  m.cursorShape = uint16_t(firstLine << 8 | lastLine);
  host::emu::SyncBiosCursor(m);
  host::emu::Changed(m);
}

void BiosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  host::emu::Service();
  Machine& m = M();
  page &= 7;
  m.cursorRow[page] = row;
  m.cursorCol[page] = column;
  host::emu::SyncBiosCursor(m);
  host::emu::Changed(m);
}

CursorState BiosReadCursor(uint8_t page) {
  host::emu::Service();
  Machine& m = M();
  page &= 7;
  return CursorState{m.cursorRow[page], m.cursorCol[page], m.cursorShape};
}

VideoState BiosGetVideoMode() {
  host::emu::Service();
  Machine& m = M();
  return VideoState{m.videoMode, host::emu::Columns(m.videoMode), m.activePage};
}

void BiosLoadRom8x8Font(uint8_t) {
  host::emu::Service();
  Machine& m = M();
  // A VGA: 400 scan lines of 8-line characters.  A monochrome adapter has no such service.
  if (m.monochrome || !host::emu::TextMode(m.videoMode)) return;
  m.textRows = 50;
  m.bios[pc::kBiosLastRow] = 49;
  m.bios[pc::kBiosCharHeight] = 8;
  host::emu::Changed(m);
}

uint8_t BiosFontInfoLastRow(uint8_t, uint8_t dl) {
  host::emu::Service();
  Machine& m = M();
  return m.monochrome ? dl : m.bios[pc::kBiosLastRow];
}

FarAddress BiosShadowVideoBuffer(FarAddress hardware) {
  host::emu::Service();
  return hardware;  // no multitasker
}

void WriteCell(FarAddress at, uint16_t cell) {
  host::emu::Service();
  Machine& m = M();
  uint32_t i = host::emu::VideoIndex(at, 2);
  uint8_t* video = host::emu::VideoMemory(m);
  video[i] = uint8_t(cell);
  video[i + 1] = uint8_t(cell >> 8);
  host::emu::Changed(m);
}

uint16_t ReadCell(FarAddress at) {
  host::emu::Service();
  Machine& m = M();
  uint32_t i = host::emu::VideoIndex(at, 2);
  const uint8_t* video = host::emu::VideoMemory(m);
  return uint16_t(video[i] | video[i + 1] << 8);
}

void WriteCells(FarAddress at, const uint8_t* cells, uint16_t count) {
  host::emu::Service();
  Machine& m = M();
  uint32_t bytes = uint32_t(count) * 2;
  uint32_t i = host::emu::VideoIndex(at, bytes);
  memcpy(host::emu::VideoMemory(m) + i, cells, bytes);
  host::emu::Changed(m);
}

void ReadCells(FarAddress at, uint8_t* cells, uint16_t count) {
  host::emu::Service();
  Machine& m = M();
  uint32_t bytes = uint32_t(count) * 2;
  uint32_t i = host::emu::VideoIndex(at, bytes);
  memcpy(cells, host::emu::VideoMemory(m) + i, bytes);
}

// Rows in the order that reads every source row before a target row covers it: from the top
// when the block moves up (or stays), from the bottom when it moves down.  Rows a whole screen
// row wide are one span.
void MoveCellBlock(FarAddress to, FarAddress from, uint16_t count, uint16_t rows, uint16_t pitch) {
  host::emu::Service();
  if (count == 0 || rows == 0) return;
  Machine& m = M();
  uint32_t rowBytes = uint32_t(count) * 2;
  uint32_t step = uint32_t(pitch) * 2;
  uint32_t span = uint32_t(rows - 1) * step + rowBytes;
  uint32_t target = host::emu::VideoIndex(to, span);
  uint32_t source = host::emu::VideoIndex(from, span);
  uint8_t* video = host::emu::VideoMemory(m);
  if (step == rowBytes) {
    memmove(video + target, video + source, span);
  } else if (target <= source) {
    for (uint32_t r = 0; r < rows; ++r)
      memmove(video + target + r * step, video + source + r * step, rowBytes);
  } else {
    for (uint32_t r = rows; r-- > 0;)
      memmove(video + target + r * step, video + source + r * step, rowBytes);
  }
  host::emu::Changed(m);
}

}  // namespace pc
