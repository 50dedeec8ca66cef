// Golden screens: the text format, the emulated PC's screen, and the comparison for tests.
#include "tests/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/machine/emulator.h"

namespace golden {

namespace {

// The index of the character of screen cell (col, row) in a cell image.
size_t CellAt(int row, int col) {
  // Row comes first in the arguments. Row 3, column 2 gives (3 * 80 + 2) * 2 = 484; the attribute
  // is the byte after it, so callers add 1.
  return size_t(row * kColumns + col) * 2;
}

// The glyph's code point: the host's table, except for the four characters that the host
// keeps as controls for the console; on the screen they have glyphs like the others.
uint32_t CodePoint(uint8_t byte) {
  switch (byte) {
    case 0x07:
      return 0x2022;  // •
    case 0x08:
      return 0x25D8;  // ◘
    case 0x0A:
      return 0x25D9;  // ◙
    case 0x0D:
      return 0x266A;  // ♪
    default:
      return host::Cp437ToUnicode(byte);
  }
}

// Three bytes are the longest form, enough for code points up to FFFFh: 2022h becomes E2 80 A2.
std::string Utf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
  return out;
}

// Decodes one UTF-8 character of text at *at, moving *at past it; false on a malformed one.
bool DecodeUtf8(const std::string& text, size_t* at, uint32_t* cp) {
  // Through uint8_t, because a plain char may be signed and bytes from 80h up would then compare
  // as negative.
  auto byte = [&](size_t i) { return uint8_t(text[i]); };
  uint8_t lead = byte(*at);
  // The lead byte's top bits give the number of bytes that follow: none, one or two. A stray
  // continuation byte or the lead of a four-byte form gives -1 and is refused.
  int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : -1;
  // The last byte needed is at *at + extra, so a line that ends inside a character is refused
  // before anything past its end is read.
  if (extra < 0 || *at + size_t(extra) >= text.size()) return false;
  uint32_t value = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : (lead & 0x0F);
  for (int i = 1; i <= extra; ++i) {
    uint8_t next = byte(*at + size_t(i));
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  *at += size_t(extra) + 1;
  *cp = value;
  return true;
}

const char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// getline drops each '\n', and the newline that ends the text adds no empty line, so what Format
// writes comes back as exactly 77 lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool UpdateRequested() {
  const char* update = getenv("KESTRUM_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

}  // namespace

std::string Glyph(uint8_t byte) {
  return Utf8(CodePoint(byte));
}

// The inverse of CodePoint by search. The space is settled first and 00h is never tried, so a
// blank reads back as 20h.
bool ByteOfGlyph(uint32_t cp, uint8_t* byte) {
  if (cp == 0x20) {
    *byte = 0x20;
    return true;
  }
  for (int b = 1; b < 256; ++b) {
    if (CodePoint(uint8_t(b)) == cp) {
      *byte = uint8_t(b);
      return true;
    }
  }
  return false;
}

std::string Format(const Cells& cells) {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) out += Glyph(cells[CellAt(row, col)]);
    out += '\n';
  }
  // One pass for each hex digit of the attribute: 4Eh puts '4' in the first block and 'E' in the
  // second. The newline that opens a pass makes the empty line before its block.
  for (int shift : {4, 0}) {
    out += '\n';
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kColumns; ++col) {
        out += kHex[(cells[CellAt(row, col) + 1] >> shift) & 0x0F];
      }
      out += '\n';
    }
  }
  return out;
}

// The cells are filled while the text is checked, so after a false answer they may hold part of a
// screen. After true every byte has been set, whatever was there before.
bool Parse(const std::string& text, Cells* cells, std::string* error) {
  std::vector<std::string> lines = Lines(text);
  if (lines.size() != size_t(3 * kRows + 2)) {
    *error = "a screen has " + std::to_string(3 * kRows + 2) + " lines, this text has " +
             std::to_string(lines.size());
    return false;
  }
  // Indexes 25 and 51 counted from 0; the messages count lines from 1.
  for (int gap : {kRows, 2 * kRows + 1}) {
    if (!lines[size_t(gap)].empty()) {
      *error = "line " + std::to_string(gap + 1) + " must be empty";
      return false;
    }
  }
  for (int row = 0; row < kRows; ++row) {
    const std::string& line = lines[size_t(row)];
    size_t at = 0;
    int col = 0;
    // col counts cells while at counts bytes, since a glyph takes one to three. col outlives the
    // loop because the padding below goes on from it.
    for (; col < kColumns && at < line.size(); ++col) {
      uint32_t cp = 0;
      uint8_t byte = 0;
      if (!DecodeUtf8(line, &at, &cp) || !ByteOfGlyph(cp, &byte)) {
        *error = "line " + std::to_string(row + 1) + ", column " + std::to_string(col + 1) +
                 ": not a code page 437 glyph";
        return false;
      }
      (*cells)[CellAt(row, col)] = byte;
    }
    if (at < line.size()) {
      *error = "line " + std::to_string(row + 1) + " has more than 80 characters";
      return false;
    }
    for (; col < kColumns; ++col) (*cells)[CellAt(row, col)] = 0x20;
  }
  for (int block = 0; block < 2; ++block) {
    for (int row = 0; row < kRows; ++row) {
      // Row 3 is at index 29 in the first hex block and 55 in the second.
      int number = kRows + 1 + block * (kRows + 1) + row;
      const std::string& line = lines[size_t(number)];
      // Digit lines are not padded as glyph lines are: a short one is an error.
      if (line.size() != size_t(kColumns)) {
        *error = "line " + std::to_string(number + 1) + " must have 80 hex digits";
        return false;
      }
      for (int col = 0; col < kColumns; ++col) {
        int digit = HexValue(line[size_t(col)]);
        if (digit < 0) {
          *error = "line " + std::to_string(number + 1) + ", column " + std::to_string(col + 1) +
                   ": not a hex digit";
          return false;
        }
        uint8_t& attr = (*cells)[CellAt(row, col) + 1];
        // Each block replaces its own half of the attribute and keeps the other: '4' and then 'E'
        // turn 00h into 40h and then 4Eh.
        attr = block == 0 ? uint8_t((attr & 0x0F) | (digit << 4)) : uint8_t((attr & 0xF0) | digit);
      }
    }
  }
  return true;
}

Cells Display() {
  Cells cells{};
  host::emu::Display d = host::emu::PeekDisplay();
  // The copy below takes a fixed 4000 bytes, so the size is checked first. On a mismatch the
  // failure is recorded and the caller goes on with cells that are all zero.
  if (d.columns != kColumns || d.rows != kRows) {
    ADD_FAILURE() << "the screen is " << int(d.columns) << " x " << int(d.rows) << ", not 80 x 25";
    return cells;
  }
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = d.cells[i];
  return cells;
}

std::string GoldenPath(const char* name) {
  return std::string(KESTRUM_SOURCE_DIR) + "/tests/golden/" + name + ".txt";
}

bool ReadGolden(const char* name, Cells* cells, std::string* error) {
  std::string path = GoldenPath(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "no golden screen " + path + " (run with KESTRUM_UPDATE_GOLDEN=1 to make it)";
    return false;
  }
  std::stringstream content;
  content << in.rdbuf();
  if (!Parse(content.str(), cells, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

void ExpectScreen(const char* name, std::source_location where) {
  ExpectCells(Display(), name, where);
}

// Failures are reported at where, the calling test's line, and do not stop the test.
void ExpectCells(const Cells& cells, const char* name, std::source_location where) {
  std::string path = GoldenPath(name);
  std::string actual = Format(cells);
  // Comes before the golden file is read, so that a file that does not exist yet can be made.
  if (UpdateRequested()) {
    std::ofstream out(path, std::ios::binary);
    out << actual;
    if (!out) ADD_FAILURE_AT(where.file_name(), int(where.line())) << "cannot write " << path;
    return;
  }
  Cells expected{};
  std::string error;
  if (!ReadGolden(name, &expected, &error)) {
    ADD_FAILURE_AT(where.file_name(), int(where.line())) << error;
    return;
  }
  // Cells are compared, not text, so stripped spaces or lower-case digits in the file make no
  // difference.
  if (expected == cells) return;

  // The lines that differ, block by block, with a caret under each differing cell.
  std::vector<std::string> want = Lines(Format(expected));
  // Both sides come from Format, the expected cells too, so their lines match in width and digit
  // case and only real differences show.
  std::vector<std::string> got = Lines(actual);
  const char* blocks[] = {"characters", "background", "foreground"};
  std::ostringstream message;
  message << "the screen differs from " << name << ".txt:\n";
  for (int block = 0; block < 3; ++block) {
    for (int row = 0; row < kRows; ++row) {
      size_t line = size_t(block * (kRows + 1) + row);
      if (want[line] == got[line]) continue;
      std::string marks;
      // The carets come from the cells, because byte positions in a UTF-8 line are not columns.
      // Blocks 1 and 2 look at the same attribute byte, each at its own half.
      for (int col = 0; col < kColumns; ++col) {
        uint8_t a = expected[CellAt(row, col) + (block == 0 ? 0 : 1)];
        uint8_t b = cells[CellAt(row, col) + (block == 0 ? 0 : 1)];
        if (block == 1) a >>= 4, b >>= 4;
        if (block == 2) a &= 0x0F, b &= 0x0F;
        marks += a == b ? ' ' : '^';
      }
      while (!marks.empty() && marks.back() == ' ') marks.pop_back();
      // The eight spaces before the carets are as wide as "  want |" and "  got  |", which puts
      // each caret under its cell.
      message << blocks[block] << " row " << row << ":\n  want |" << want[line] << "|\n  got  |"
              << got[line] << "|\n        " << marks << "\n";
    }
  }
  message << "(run with KESTRUM_UPDATE_GOLDEN=1 to rewrite the file)";
  ADD_FAILURE_AT(where.file_name(), int(where.line())) << message.str();
}

}  // namespace golden
