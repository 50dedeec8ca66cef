// The window engine: the TextWindow record, its life on the screen (init, show, close), frames
// and titles, screen copies, clearing, the monochrome attribute mapping, and text output with
// wrapping and scrolling.  Every cell goes straight to video memory at VideoBuffer
// (console/video.h) and into the window's own image.
//
// Windows are stacked: each is shown over what is on the screen and closed in the reverse
// order.  Positions are 16-bit signed; a window's rectangle is outer left, top, right, bottom,
// both ends included; text positions are inside coordinates (one cell in from a frame).
#pragma once

#include <cstddef>
#include <cstdint>

// One text-cell attribute byte: foreground with its intensity bit in bits 0-3, background in
// bits 4-6, blink in bit 7.
using CellAttr = uint8_t;

// TextWindow flags.
inline constexpr uint16_t AutoAdvance = 0x0008;
inline constexpr uint16_t Framed = 0x0020;
inline constexpr uint16_t UseCoverMask = 0x0040;
inline constexpr uint16_t SaveUnder = 0x0200;
inline constexpr uint16_t ScrollEnabled = 0x0400;
inline constexpr uint16_t DestructiveBackspace = 0x0800;
inline constexpr uint16_t WrapAtEdge = 0x1000;

struct TextWindow {
  int16_t left;
  int16_t right;
  int16_t top;
  int16_t bottom;
  int16_t height;
  int16_t width;
  int16_t cursorCol;
  int16_t cursorRow;
  int16_t colour;
  int16_t frameColour;
  int16_t frameStyle;
  int16_t titleColumn;
  const char* title;    // not owned; read each time the frame is drawn
  uint8_t* saveBuffer;  // width x height cells (+ width spare bytes)
  uint8_t* contents;    // width x height cells (+ width spare bytes)
  uint8_t* coverMask;   // width x (height + 1) bytes
  uint8_t* tabStops;    // width + 4 bytes
  int16_t scrollTop;
  int16_t scrollBottom;  // exclusive
  uint16_t flags;
  TextWindow* shadow;  // set and cleared by the shadow code only
  // 1 once saveBuffer holds the screen from under the window (WindowCopyScreen reading into
  // it, as WindowShow does): only then does WindowClose put it back.
  int16_t screenSaved;
};

// WindowInit's saveUnder: kWithSaveUnder makes a window that keeps the screen beneath it and
// puts it back when closed; any other value, one that does not.
inline constexpr int16_t kNoSaveUnder = 0;
inline constexpr int16_t kWithSaveUnder = 1;
// WindowCopyScreen's direction (other values copy nothing) and the buffer it copies.
inline constexpr int16_t kFromScreen = 0;
inline constexpr int16_t kToScreen = 1;
inline constexpr int16_t kUseContents = 0;
inline constexpr int16_t kUseSaveBuffer = 1;  // any value but kUseContents
// The dividers' line: kSingleLine, any other value a double line.
inline constexpr int16_t kDoubleLine = 0;
inline constexpr int16_t kSingleLine = 1;
// Which way WindowScroll and WindowShiftLines move lines (other values do nothing), and which
// way WindowShiftChars moves the cells right of the cursor.
inline constexpr int16_t kScrollUp = 0;
inline constexpr int16_t kScrollDown = 1;
inline constexpr int16_t kShiftRight = 0;
inline constexpr int16_t kShiftLeft = 1;
// Column codes of WindowPrintAt (and a window's titleColumn): centred in the inside, or ending
// at its right edge.
inline constexpr int16_t kCentred = -1;
inline constexpr int16_t kRightAligned = -3;

// The frame characters: one row per style 1-5 (row 0 unused), thirteen characters each: left,
// top, right, bottom, top-left, top-right, bottom-left, bottom-right, left tee, right tee, top
// tee, bottom tee, cross.
inline constexpr int kFrameStyles = 6;
inline constexpr int kFramePieces = 13;
extern const uint8_t FrameStyle[kFrameStyles][kFramePieces];

// The engine's shared stack for saving flags, cursor and colour around its own drawing.
inline constexpr int kFlagStackSize = 64;
extern uint16_t FlagStack[kFlagStackSize];
extern int16_t FlagStackDepth;
// Words pushed on the full stack: they are lost, and their pops answer 0, so that the words
// below are still popped by their own pops.
extern int16_t FlagStackLost;
// Pushes a word (lost when the stack is full).
void FlagPush(uint16_t word);
// Pops the last word pushed: 0 for a lost one, and 0 from an empty stack (the depth stays 0).
uint16_t FlagPop();

// Where the engine's buffers come from: calloc, unless a test puts an allocator that fails in
// its place.  A window whose WindowInit failed has no buffers, and every operation on it (or
// on a zeroed record) does nothing.
extern void* (*WindowAllocate)(size_t count, size_t size);

// Window life.
int16_t WindowInit(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t frameStyle,
                   int16_t saveUnder, TextWindow* win);
void WindowShow(TextWindow* win);
int16_t WindowClose(TextWindow* win);
void WindowCopyScreen(int16_t toScreen, int16_t useSaveBuffer, TextWindow* win);
void WindowFrame(TextWindow* win);
void WindowClear(TextWindow* win);
CellAttr MapAttr(CellAttr attr);
CellAttr InverseAttr(CellAttr attr);
void WindowMove(int16_t left, int16_t top, TextWindow* win);
void WindowRepaintRow(int16_t row, TextWindow* win);
void WindowRepaintColumn(int16_t col, TextWindow* win);
void WindowHDivider(int16_t row, int16_t single, TextWindow* win);
void WindowVDivider(int16_t col, int16_t single, TextWindow* win);

// Text output and the cursor.
void WindowPutChar(uint8_t ch, TextWindow* win);
void WindowRepeatChar(int16_t count, uint8_t ch, TextWindow* win);
void WindowPutString(const char* text, TextWindow* win);
void WindowPutText(const char* text, int16_t limit, TextWindow* win);
void WindowPrintAt(int16_t col, int16_t row, const char* text, TextWindow* win);
void WindowWrite(const char* text, TextWindow* win);
void WindowRepeatDown(int16_t count, uint8_t ch, TextWindow* win);
int16_t WindowAdvance(TextWindow* win);
void WindowScroll(int16_t direction, TextWindow* win);
void WindowLineFeed(int16_t count, TextWindow* win);
void WindowTab(int16_t count, TextWindow* win);
void WindowCursorLeft(int16_t count, TextWindow* win);
void WindowPutCharKeepBg(uint8_t ch, TextWindow* win);
uint8_t WindowCharAt(TextWindow* win);
CellAttr WindowAttrAt(TextWindow* win);
void WindowClearLine(TextWindow* win);
void WindowClearToEol(TextWindow* win);
void WindowClearToBol(TextWindow* win);
void WindowClearToEnd(TextWindow* win);
void WindowClearToTop(TextWindow* win);
void WindowClearRegion(TextWindow* win);
void WindowBlank(int16_t count, TextWindow* win);
void TabsClear(TextWindow* win);
void TabsEvery(int16_t n, TextWindow* win);
void TabSet(TextWindow* win);
void TabClear(TextWindow* win);
void WindowBackTab(int16_t count, TextWindow* win);
void WindowShiftChars(int16_t dir, uint8_t ch, int16_t count, TextWindow* win);
void WindowShiftLines(int16_t dir, uint8_t ch, int16_t count, TextWindow* win);
void WindowReverseLineFeed(int16_t count, TextWindow* win);
void WindowCursorRight(int16_t count, TextWindow* win);
void WindowSetCursor(int16_t row, int16_t col, TextWindow* win);
void WindowSetScrollRegion(int16_t first, int16_t last, TextWindow* win);
void WindowBackspace(int16_t count, TextWindow* win);
void CursorShow(TextWindow* win);
