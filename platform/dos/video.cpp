// The display adapter of platform/video.h: the BIOS video services (interrupt 10h) and the
// text video memory as far memory.
#include "platform/video.h"

#include "platform/dos/machine.h"

namespace pc {

namespace {

// Some video BIOSes change BP and other registers they do not answer in: the call through
// the register record saves and restores all of them.
Registers VideoCall(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r = dosm::CallRegisters(ax, bx, cx, dx);
  dosm::Interrupt(kIntVideo, &r);
  return r;
}

}  // namespace

void BiosSetVideoMode(uint8_t mode) {
  VideoCall(mode);
}

void BiosSetCursorShape(uint8_t firstLine, uint8_t lastLine) {
  VideoCall(0x0100, 0, Word(firstLine, lastLine));
}

void BiosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  VideoCall(0x0200, Word(page, 0), 0, Word(row, column));
}

CursorState BiosReadCursor(uint8_t page) {
  Registers r = VideoCall(0x0300, Word(page, 0));
  return CursorState{High(r.dx), Low(r.dx), r.cx};
}

VideoState BiosGetVideoMode() {
  Registers r = VideoCall(0x0F00);
  return VideoState{Low(r.ax), High(r.ax), High(r.bx)};
}

void BiosLoadRom8x8Font(uint8_t block) {
  VideoCall(0x1112, block);
}

uint8_t BiosFontInfoLastRow(uint8_t selector, uint8_t dl) {
  Registers r = VideoCall(0x1130, Word(selector, 0), 0, dl);
  return Low(r.dx);
}

FarAddress BiosShadowVideoBuffer(FarAddress hardware) {
  Registers r = {};
  r.ax = 0xFE00;
  r.di = hardware.offset;
  r.es = hardware.segment;
  r.ds = dosm::DataSegment();
  dosm::Interrupt(kIntVideo, &r);
  return FarAddress{r.es, r.di};
}

void WriteCell(FarAddress at, uint16_t cell) {
  dosm::PokeWord(at.segment, at.offset, cell);
}

uint16_t ReadCell(FarAddress at) {
  return dosm::PeekWord(at.segment, at.offset);
}

void WriteCells(FarAddress at, const uint8_t* cells, uint16_t count) {
  dosm::CopyToFar(at.segment, at.offset, cells, static_cast<uint16_t>(count * 2));
}

void ReadCells(FarAddress at, uint8_t* cells, uint16_t count) {
  dosm::CopyFromFar(cells, at.segment, at.offset, static_cast<uint16_t>(count * 2));
}

// One string move a row.  A block that moves down goes from its last row up, and each row from
// its last cell down, so that no cell is overwritten before it has been moved.
void MoveCellBlock(FarAddress to, FarAddress from, uint16_t count, uint16_t rows, uint16_t pitch) {
  if (count == 0 || rows == 0) return;
  uint32_t linearTo = (uint32_t(to.segment) << 4) + to.offset;
  uint32_t linearFrom = (uint32_t(from.segment) << 4) + from.offset;
  uint16_t step = static_cast<uint16_t>(pitch * 2);
  if (linearTo <= linearFrom) {
    for (uint16_t r = 0; r < rows; ++r) {
      uint16_t bytes = static_cast<uint16_t>(r * step);
      dosm::MoveFarWords(to.segment, static_cast<uint16_t>(to.offset + bytes), from.segment,
                         static_cast<uint16_t>(from.offset + bytes), count, false);
    }
  } else {
    for (uint16_t r = rows; r-- > 0;) {
      uint16_t bytes = static_cast<uint16_t>(r * step);
      dosm::MoveFarWords(to.segment, static_cast<uint16_t>(to.offset + bytes), from.segment,
                         static_cast<uint16_t>(from.offset + bytes), count, true);
    }
  }
}

}  // namespace pc
