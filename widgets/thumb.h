// Where the scroll bar's thumb stands, for the text viewer and the list.
#pragma once

#include <cstdint>

// The inside row of the outer window on which the scroll bar's thumb stands, for a text or
// list window of rows inside rows at the position part / whole: n = rows x p / 100 truncated,
// p being part / whole x 100 rounded to the nearest single-precision number; row n + 1, or 2
// when n is 0.  whole 0 counts as 1.
int16_t ScrollThumbRow(int16_t rows, uint32_t part, uint32_t whole);
