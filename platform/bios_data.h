// The BIOS data area at 0040:0000, as one typed layout: the host's emulated BIOS keeps its
// bytes in this arrangement, the DOS build reads and writes the real one at these offsets, and
// the core names the fields it reads through pc::ReadBiosByte/ReadBiosWord by the offsets
// below.  Every offset is checked against the PC's at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

inline constexpr uint16_t kBiosDataSegment = 0x0040;

#pragma pack(push, 1)
struct BiosDataArea {
  uint16_t serialPorts[4];      // 00h: base ports of COM1-COM4
  uint16_t parallelPorts[3];    // 08h: base ports of LPT1-LPT3
  uint16_t extendedSegment;     // 0Eh
  uint16_t equipment;           // 10h: equipment list
  uint8_t manufacturingTest;    // 12h
  uint16_t memoryKilobytes;     // 13h: conventional memory in KB
  uint8_t reserved15[2];        // 15h
  uint8_t shiftFlags;           // 17h: shift and lock flags
  uint8_t shiftFlags2;          // 18h
  uint8_t altKeypad;            // 19h
  uint16_t keyHead;             // 1Ah: offset of the oldest key
  uint16_t keyTail;             // 1Ch: offset where the next key goes
  uint16_t keyBuffer[16];       // 1Eh: the type-ahead buffer, to 3Dh
  uint8_t diskette[11];         // 3Eh: diskette state
  uint8_t videoMode;            // 49h: the current video mode
  uint16_t videoColumns;        // 4Ah: columns on the screen
  uint16_t videoPageSize;       // 4Ch: bytes of a video page
  uint16_t videoPageStart;      // 4Eh: offset of the active page
  uint16_t cursorPositions[8];  // 50h: per page, column in the low byte, row in the high
  uint16_t cursorShape;         // 60h: end line low, start line high
  uint8_t activePage;           // 62h
  uint16_t crtPort;             // 63h: CRT controller's index port
  uint8_t modeControl;          // 65h
  uint8_t palette;              // 66h
  uint8_t resetData[5];         // 67h
  uint32_t tickCount;           // 6Ch: ticks since midnight
  uint8_t midnight;             // 70h: set when the tick count wrapped
  uint8_t breakFlag;            // 71h: bit 7 set by Ctrl+Break
  uint16_t resetFlag;           // 72h
  uint8_t fixedDisk[4];         // 74h
  uint8_t timeouts[8];          // 78h: parallel and serial time-outs
  uint16_t keyBufferStart;      // 80h: first offset of the buffer
  uint16_t keyBufferEnd;        // 82h: offset just past the buffer
  uint8_t lastRow;              // 84h: rows on the screen - 1 (EGA and later)
  uint16_t characterHeight;     // 85h: scan lines of a character
  uint8_t videoControl;         // 87h: EGA/VGA video control
  uint8_t rest[0x100 - 0x88];   // 88h-FFh
};
#pragma pack(pop)

static_assert(sizeof(BiosDataArea) == 0x100);

// Offsets of the fields, for the byte and word operations.
inline constexpr uint16_t kBiosEquipment = offsetof(BiosDataArea, equipment);
inline constexpr uint16_t kBiosMemory = offsetof(BiosDataArea, memoryKilobytes);
inline constexpr uint16_t kBiosShiftFlags = offsetof(BiosDataArea, shiftFlags);
inline constexpr uint16_t kBiosKeyHead = offsetof(BiosDataArea, keyHead);
inline constexpr uint16_t kBiosKeyTail = offsetof(BiosDataArea, keyTail);
inline constexpr uint16_t kBiosKeyBuffer = offsetof(BiosDataArea, keyBuffer);
inline constexpr uint16_t kBiosVideoMode = offsetof(BiosDataArea, videoMode);
inline constexpr uint16_t kBiosColumns = offsetof(BiosDataArea, videoColumns);
inline constexpr uint16_t kBiosPageSize = offsetof(BiosDataArea, videoPageSize);
inline constexpr uint16_t kBiosPageStart = offsetof(BiosDataArea, videoPageStart);
inline constexpr uint16_t kBiosCursorPositions = offsetof(BiosDataArea, cursorPositions);
inline constexpr uint16_t kBiosCursorShape = offsetof(BiosDataArea, cursorShape);
inline constexpr uint16_t kBiosActivePage = offsetof(BiosDataArea, activePage);
inline constexpr uint16_t kBiosCrtPort = offsetof(BiosDataArea, crtPort);
inline constexpr uint16_t kBiosTickCount = offsetof(BiosDataArea, tickCount);
inline constexpr uint16_t kBiosMidnight = offsetof(BiosDataArea, midnight);
inline constexpr uint16_t kBiosBreakFlag = offsetof(BiosDataArea, breakFlag);
inline constexpr uint16_t kBiosKeyBufferStart = offsetof(BiosDataArea, keyBufferStart);
inline constexpr uint16_t kBiosKeyBufferEnd = offsetof(BiosDataArea, keyBufferEnd);
inline constexpr uint16_t kBiosLastRow = offsetof(BiosDataArea, lastRow);
inline constexpr uint16_t kBiosCharHeight = offsetof(BiosDataArea, characterHeight);
inline constexpr uint16_t kBiosVideoControl = offsetof(BiosDataArea, videoControl);

static_assert(kBiosEquipment == 0x10 && kBiosMemory == 0x13 && kBiosShiftFlags == 0x17);
static_assert(kBiosKeyHead == 0x1A && kBiosKeyTail == 0x1C && kBiosKeyBuffer == 0x1E);
static_assert(kBiosVideoMode == 0x49 && kBiosColumns == 0x4A && kBiosPageSize == 0x4C);
static_assert(kBiosPageStart == 0x4E && kBiosCursorPositions == 0x50);
static_assert(kBiosCursorShape == 0x60 && kBiosActivePage == 0x62 && kBiosCrtPort == 0x63);
static_assert(kBiosTickCount == 0x6C && kBiosMidnight == 0x70 && kBiosBreakFlag == 0x71);
static_assert(kBiosKeyBufferStart == 0x80 && kBiosKeyBufferEnd == 0x82);
static_assert(kBiosLastRow == 0x84 && kBiosCharHeight == 0x85 && kBiosVideoControl == 0x87);

// The length of the type-ahead buffer in bytes, as the BIOS sets it up.
inline constexpr uint16_t kBiosKeyBufferBytes = sizeof(BiosDataArea::keyBuffer);

}  // namespace pc
