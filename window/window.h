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
// The dividers' line: kSingleLine, any other value a two-stroke line (kDoubleLine).
inline constexpr int16_t kDoubleLine = 0;
inline constexpr int16_t kSingleLine = 1;
// Which way WindowScroll and WindowShiftLines move lines (other values do nothing), and which
// way WindowShiftChars moves the cells right of the cursor.
inline constexpr int16_t kScrollUp = 0;
inline constexpr int16_t kScrollDown = 1;
inline constexpr int16_t kShiftRight = 0;
inline constexpr int16_t kShiftLeft = 1;
// Column codes of WindowPrintAt (and a window's titleColumn): centred in the inside, at its
// left edge, or ending at its right edge.
inline constexpr int16_t kCentred = -1;
inline constexpr int16_t kLeftAligned = -2;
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

// Window life.  Every operation below that draws or reads cells does nothing to a window
// without its buffers (a failed WindowInit, a closed window, a zeroed record), and none does
// anything to a null win.

// Fills win for the outer rectangle left, top, right, bottom, clamped onto the screen (a framed
// window is at least 3 x 3 cells, an unframed one at least 1 x 1), with no frame when
// frameStyle is 0, else the frame of that FrameStyle row (1 to 5), and keeping the screen
// beneath it when saveUnder is kWithSaveUnder.  The record starts zeroed: colour 4Eh, frame
// colour 4Fh, title centred and none, cursor (0, 0), the scroll region the whole inside,
// AutoAdvance and ScrollEnabled set.  Allocates the four buffers, zero-filled; draws nothing.
// Answers 0, or -1 (no buffers kept) when one could not be allocated or win is null.
int16_t WindowInit(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t frameStyle,
                   int16_t saveUnder, TextWindow* win);
// Puts the window on the screen: saves the screen beneath it (with SaveUnder), blanks the
// inside in its colour, draws the frame and title.  The cursor ends at (0, 0).
void WindowShow(TextWindow* win);
// Puts back the screen saved from beneath it (with SaveUnder, once it has been saved) and frees
// the buffers; the record's other fields stay, and it may be initialised again.  Answers 0.
int16_t WindowClose(TextWindow* win);
// Copies the window's outer rectangle between the screen and one of its buffers: the screen
// into the buffer (kFromScreen) or the buffer onto the screen (kToScreen); the buffer is
// saveBuffer (kUseSaveBuffer) or contents (kUseContents).  Cells move as they are, without
// MapAttr; covered cells (UseCoverMask) are passed over.  Reading into saveBuffer marks the
// screen as saved for WindowClose.
void WindowCopyScreen(int16_t toScreen, int16_t useSaveBuffer, TextWindow* win);
// Draws the frame in frameColour and, when it fits in width - 2 cells, the title at
// titleColumn (a column code over the outer width, see WindowPrintAt); a longer title is not
// drawn.  Nothing for frame style 0 (or one beyond the table).  Cursor, colour and flags are
// left as they were.
void WindowFrame(TextWindow* win);
// Blanks the whole inside in the window's colour (the scroll region does not limit it) and
// puts the cursor at (0, 0).
void WindowClear(TextWindow* win);
// The attribute written for attr in VideoMode: attr itself in colour mode 3; in modes 2 and 7
// light grey on black (07h), or black on light grey (70h) for a light grey background, keeping
// attr's intensity and blink bits.
CellAttr MapAttr(CellAttr attr);
// attr with foreground and background swapped: the high half (background and blink) becomes
// the foreground, the foreground's colour bits 0-2 the background; its intensity is dropped.
CellAttr InverseAttr(CellAttr attr);
// Moves the window to outer top-left corner (left, top), keeping its size, unclamped: puts the
// saved screen back and saves the screen at the new place (with SaveUnder), then copies
// contents onto the screen there.
void WindowMove(int16_t left, int16_t top, TextWindow* win);
// Copies outer row row, or outer column col, of contents onto the screen, passing over covered
// cells; a row or column outside the window does nothing.
void WindowRepaintRow(int16_t row, TextWindow* win);
void WindowRepaintColumn(int16_t col, TextWindow* win);
// Draws a line across the window at inside row row (WindowHDivider, from the left frame column
// to the right one) or down it at inside column col (WindowVDivider, from the top frame row to
// the bottom one), in frameColour: single with kSingleLine, else two-stroke.  Each cell's piece
// joins what contents holds there (the frame, a line it crosses) into a tee or a cross; a row
// or column outside the outer rectangle draws nothing.  The cursor is left as it was.
void WindowHDivider(int16_t row, int16_t single, TextWindow* win);
void WindowVDivider(int16_t col, int16_t single, TextWindow* win);

// Text output and the cursor.  Characters are code page 437 bytes written in MapAttr(colour),
// into contents and onto the screen (but not into covered cells).  A character whose cell lies
// outside the inside is not written.  With AutoAdvance the cursor moves on after each one;
// without it, it stays.  Counts and positions are inside coordinates unless said otherwise.

// Writes ch at the cursor, then WindowAdvance with AutoAdvance.  Nothing when the cursor is
// outside the inside.
void WindowPutChar(uint8_t ch, TextWindow* win);
// Writes ch count times from the cursor, as WindowPutText writes a text (nothing for count
// below 1).
void WindowRepeatChar(int16_t count, uint8_t ch, TextWindow* win);
// WindowPutText with a limit of 32000 characters.
void WindowPutString(const char* text, TextWindow* win);
// Writes text's characters up to its zero byte, at most limit of them, from the cursor.  With
// AutoAdvance a text always wraps at the right edge (column 0 of the next line, the scroll
// region scrolling up at its bottom) and stops at a cursor outside the window; without it the
// characters go to the cells right of the cursor, cut at the right edge.  Control characters
// are written as characters.
void WindowPutText(const char* text, int16_t limit, TextWindow* win);
// Puts the cursor at column col, row row and writes text (WindowPutString).  col is a column
// code: kCentred ((inside width - length) / 2, rounded down), kRightAligned (the last character
// in the last column), kLeftAligned or any other negative value (0), or the column itself; a
// computed column below 0 is 0.  The row is not checked.
void WindowPrintAt(int16_t col, int16_t row, const char* text, TextWindow* win);
// Writes text as WindowPutChar writes each of its characters, acting on its controls: 07h
// sounds a 1024 Hz tone of 10 ticks (console/sound.h) without waiting, 08h (with AutoAdvance)
// blanks the cell left of the cursor and stands on it (at column 0 the cell under it), 09h is
// WindowTab(1), 0Ah WindowLineFeed(1), 0Dh goes to column 0.  So a line wraps only in a window
// with WrapAtEdge; elsewhere its rest piles up in the last column.
void WindowWrite(const char* text, TextWindow* win);
// Writes ch count times downwards from the cursor, one row at a time in the cursor's column;
// the cursor ends on the last cell written (moved on by WindowAdvance with AutoAdvance).
void WindowRepeatDown(int16_t count, uint8_t ch, TextWindow* win);
// Moves the cursor one cell on.  With WrapAtEdge it goes to column 0 of the next line after
// the last column (NextLine: the scroll region scrolls up at its bottom) and answers 1, else
// 0; without it, it stops at the last column, so that further characters overwrite that cell,
// and answers 0 (also for a null win).
int16_t WindowAdvance(TextWindow* win);
// Scrolls the scroll region one line up (kScrollUp: the bottom line becomes blank) or down
// (kScrollDown: the top line does), with blanks in the window's colour, then repaints the
// whole window from contents.  Nothing without ScrollEnabled, for another direction or for a
// scroll region that is empty or not inside the window.  The cursor does not move.
void WindowScroll(int16_t direction, TextWindow* win);
// Moves the cursor down count lines (at least 1), keeping its column; at the bottom of the
// scroll region the region scrolls up instead.
void WindowLineFeed(int16_t count, TextWindow* win);
// count times: one column right, then on to the next tab stop or the last column.  A new
// window has no tab stops, so a tab goes to the last column.
void WindowTab(int16_t count, TextWindow* win);
// Moves the cursor count cells left (at least 1), not past column 0.
void WindowCursorLeft(int16_t count, TextWindow* win);
// Writes ch at the cursor in black on the background of the cell under it (in contents); the
// cursor does not move.
void WindowPutCharKeepBg(uint8_t ch, TextWindow* win);
// The character and the attribute of the contents cell at the cursor; 0 when the cursor is
// outside the inside or the window has no buffers.
uint8_t WindowCharAt(TextWindow* win);
CellAttr WindowAttrAt(TextWindow* win);
// The clear operations blank in the window's colour, never scroll, and leave the cursor where
// it was: the cursor's whole line; from the cursor to the end of its line; from column 0 to
// the cell before the cursor; from the cursor to the end of the scroll region; from the start
// of the scroll region to the cell before the cursor; the whole scroll region.
void WindowClearLine(TextWindow* win);
void WindowClearToEol(TextWindow* win);
void WindowClearToBol(TextWindow* win);
void WindowClearToEnd(TextWindow* win);
void WindowClearToTop(TextWindow* win);
void WindowClearRegion(TextWindow* win);
// Writes count blanks from the cursor (as WindowRepeatChar); the cursor stays.
void WindowBlank(int16_t count, TextWindow* win);
// Tab stops: none at all; exactly at the columns that are multiples of n (column 0 included;
// for n = 0 only column 0); one at the cursor's column; none at the cursor's column.
void TabsClear(TextWindow* win);
void TabsEvery(int16_t n, TextWindow* win);
void TabSet(TextWindow* win);
void TabClear(TextWindow* win);
// count times: one column left, then on to the previous tab stop or column 0.
void WindowBackTab(int16_t count, TextWindow* win);
// On the cursor's line: kShiftLeft deletes count cells at the cursor (the rest of the line
// moves left, ch fills the freed cells at its end), kShiftRight inserts count cells there (the
// rest moves right, ch fills the cells from the cursor).  Only the characters of the filled
// cells are set.  Nothing when fewer than count cells lie from the cursor to the end of the
// line, or for a cursor outside the inside.  The line is then repainted.
void WindowShiftChars(int16_t dir, uint8_t ch, int16_t count, TextWindow* win);
// In the scroll region, from the cursor's row: kScrollDown inserts count lines there (the rows
// below move down), kScrollUp deletes count lines (the rows below move up); the freed lines
// are filled with ch in the window's colour.  Nothing when the cursor's row is outside the
// region or fewer than count rows lie from it to the region's end.  The window is then
// repainted.
void WindowShiftLines(int16_t dir, uint8_t ch, int16_t count, TextWindow* win);
// Moves the cursor up count lines (at least 1); at the top of the scroll region the region
// scrolls down instead.
void WindowReverseLineFeed(int16_t count, TextWindow* win);
// Moves the cursor count cells right (at least 1), not past the last column.
void WindowCursorRight(int16_t count, TextWindow* win);
// Puts the cursor at 1-based row and col (values below 1 count as 1); nothing when either lies
// beyond the inside.
void WindowSetCursor(int16_t row, int16_t col, TextWindow* win);
// Makes 1-based rows first to last the scroll region and puts the cursor at its first row,
// column 0; nothing unless 1 <= first <= last <= inside height.
void WindowSetScrollRegion(int16_t first, int16_t last, TextWindow* win);
// count times: when the cursor is right of column 0, one cell left; with DestructiveBackspace
// that cell is blanked too, the cursor staying on it.
void WindowBackspace(int16_t count, TextWindow* win);
// Puts the hardware cursor on the window's cursor (WindowGotoXY, console/video.h).
void CursorShow(TextWindow* win);
