// The display adapter as the program sees it: the BIOS video services (interrupt 10h) and the
// text video memory, reached by real-mode address through cell operations.
//
// A cell is two bytes, the character (code page 437) and then its attribute; in a 16-bit word
// the character is the low byte and the attribute the high byte, as in memory.  The
// interface carries no host types and no host pointer to video memory, so a real-mode DOS
// implementation can stand behind it as plain segment moves.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

// Where the text screens of the two adapters begin.
inline constexpr uint16_t kColourTextSegment = 0xB800;
inline constexpr uint16_t kMonoTextSegment = 0xB000;
// The BIOS video services' interrupt.
inline constexpr uint8_t kIntVideo = 0x10;

// Video modes the program deals with.
inline constexpr uint8_t kMode80x25Grey = 2;
inline constexpr uint8_t kMode80x25Colour = 3;
inline constexpr uint8_t kModeMono = 7;

// 00h: sets a video mode (the mode number's bit 7 asks to keep video memory); the screen is
// cleared, the cursor goes to the top left of page 0 with the mode's standard shape.
void BiosSetVideoMode(uint8_t mode);
// 01h: the cursor's first and last scan line (CH, CL); bit 5 of the first hides it.
void BiosSetCursorShape(uint8_t firstLine, uint8_t lastLine);
// 02h: the cursor position of a display page (BH, DH, DL).  A row beyond the last one hides
// the cursor.
void BiosSetCursorPosition(uint8_t page, uint8_t row, uint8_t column);
// 03h: the cursor of a display page: DH, DL and the shape in CX.
struct CursorState {
  uint8_t row;
  uint8_t column;
  uint16_t shape;  // first scan line in the high byte, last in the low byte
};
CursorState BiosReadCursor(uint8_t page);
// 0Fh: the current mode (AL), the number of columns (AH) and the active page (BH).
struct VideoState {
  uint8_t mode;
  uint8_t columns;
  uint8_t page;
};
VideoState BiosGetVideoMode();
// 1112h: loads the ROM's 8x8 character set into character block BL, giving 43 rows on an EGA
// and 50 on a VGA.
void BiosLoadRom8x8Font(uint8_t block);
// 1130h: character-generator information for pointer selector BH.  Answers DL, the number of
// the last text row; dl is the value DL held before the call, which an adapter without the
// service leaves as it was.
uint8_t BiosFontInfoLastRow(uint8_t selector, uint8_t dl);
// FEh (a multitasker's extension): the video buffer to write to in place of the hardware
// buffer given in ES:DI.  Without a multitasker ES:DI come back unchanged.
FarAddress BiosShadowVideoBuffer(FarAddress hardware);

// Text video memory.  at is the real-mode address of the first cell; consecutive cells lie at
// consecutive even offsets.
void WriteCell(FarAddress at, uint16_t cell);
uint16_t ReadCell(FarAddress at);
// count cells between memory at a real-mode address and the program's own memory (two bytes a
// cell, character then attribute).
void WriteCells(FarAddress at, const uint8_t* cells, uint16_t count);
void ReadCells(FarAddress at, uint8_t* cells, uint16_t count);
// A block move within text video memory (the string move, rep movsw, a BIOS scroll is built
// on): rows rows of count cells, consecutive rows pitch cells apart (a screen row), from the
// block whose first cell is at from to the one whose first cell is at to.  The two blocks may
// overlap, in any direction: every cell of the target ends holding what its source cell held
// before the move.  Cells of the source that the target does not cover keep their values.
void MoveCellBlock(FarAddress to, FarAddress from, uint16_t count, uint16_t rows, uint16_t pitch);

// A real-mode address moved on by bytes (the offset wraps within the segment, as in real mode).
inline constexpr FarAddress AddressPlus(FarAddress at, uint16_t bytes) {
  return FarAddress{at.segment, uint16_t(at.offset + bytes)};
}

}  // namespace pc
