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

}  // namespace pc
