// Golden screens: a whole 80 x 25 text screen as a text file that reads well in a diff, the
// emulated PC's screen compared with one, and the file read back into cells (for comparing a
// real terminal's pane with the same files).
//
// A golden file has three blocks of 25 lines, one empty line between two blocks.  Every line
// has one character per screen cell, so a cell's column is the same in all three blocks:
//
//   1. The characters, in UTF-8: every code page 437 byte as the glyph a PC shows for it
//      (00h and 20h as a space, 01h-1Fh as ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼, 7Fh as ⌂, FFh as
//      a no-break space, the line drawing as ─│┌╔...).  Editors that strip trailing spaces do
//      no harm: a short line is read as padded with spaces.
//   2. The attributes' high hex digits: the background colour 0-7, plus 8 when blinking.
//   3. The attributes' low hex digits: the foreground colour 0-7, plus 8 when bright.
//
// So the cell in column c of row r has the character at column c of line r, and the
// attribute whose hex digits stand at column c of lines 27 + r and 53 + r.  A yellow-on-red
// window (4Eh) shows as a block of 4s above a block of Es; the colours are
//   0 black  1 blue  2 green  3 cyan  4 red  5 magenta  6 brown  7 light grey
//   8 dark grey ... F white (the bright foregrounds).
//
//   ExpectScreen("window_frame");   // in a test: the screen now equals
//   tests/golden/window_frame.txt
//
// With the environment variable KESTRUM_UPDATE_GOLDEN=1, ExpectScreen writes the file from the
// screen instead of comparing: make a golden file that way, then read it to check it is right.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string>

namespace golden {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
// A screen's cells: row after row, character then attribute.
using Cells = std::array<uint8_t, kColumns * kRows * 2>;

// The glyph of a code page 437 byte, in UTF-8.
std::string Glyph(uint8_t byte);
// The code page 437 byte whose glyph is the code point cp (a space gives 20h); false when no
// byte has that glyph.
bool ByteOfGlyph(uint32_t cp, uint8_t* byte);

// A screen in the golden format, and back.  Parse answers false with a reason in error when
// the text is not a screen.
std::string Format(const Cells& cells);
bool Parse(const std::string& text, Cells* cells, std::string* error);

// What the emulated PC's screen shows now (its active page, which must be 80 x 25).
Cells Display();

// The path of tests/golden/<name>.txt in the source tree, and the screen in that file (false
// with a reason in error when it cannot be read or is not a screen).
std::string GoldenPath(const char* name);
bool ReadGolden(const char* name, Cells* cells, std::string* error);

// A test failure, showing the lines that differ, unless the emulated PC's screen equals the
// golden file tests/golden/<name>.txt; with KESTRUM_UPDATE_GOLDEN=1 it writes the file.
void ExpectScreen(const char* name, std::source_location where = std::source_location::current());
// The same for any cells.
void ExpectCells(const Cells& cells, const char* name,
                 std::source_location where = std::source_location::current());

}  // namespace golden
