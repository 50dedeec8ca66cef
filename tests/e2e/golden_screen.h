// Golden screens: a whole text screen as a text file, the rows of characters (UTF-8, as the
// screen shows code page 437) and then, after an empty line, the rows of attributes (two
// hexadecimal digits a cell), so that a difference reads well in a diff.
#pragma once

#include <cstdint>
#include <string>

#include "tests/e2e/tmux.h"

namespace e2e {

// The golden text of rows x columns cells (character, attribute) as video memory holds them.
std::string FormatCells(const uint8_t* cells, int rows, int columns);
std::string FormatScreen(const Screen& screen);
// Reads a golden text; false when it is malformed.
bool ParseGolden(const std::string& text, Screen* screen);
// The differences between an expected and a seen screen, one line a differing cell (at most a
// few), or "" when they are equal.  mono compares attributes as a monochrome terminal shows
// them.
std::string CompareScreens(const Screen& want, const Screen& got, bool mono);

}  // namespace e2e
