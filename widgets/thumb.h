// The scroll bar of the text viewer and the list: where its thumb stands, and its cells.
#pragma once

#include <cstdint>

#include "window/window.h"

// The inside row of the outer window on which the scroll bar's thumb stands, for a text or
// list window of rows inside rows at the position part / whole: n = rows x p / 100 truncated,
// p being part / whole x 100 rounded to the nearest single-precision number; row n + 1, or 2
// when n is 0.  whole 0 counts as 1.
int16_t ScrollThumbRow(int16_t rows, uint32_t part, uint32_t whole);

// One cell of a scroll bar: ch at the inside position col, row of win, in win's colour (as
// WindowPutChar, so that the cursor ends after it with AutoAdvance).
void ScrollBarPut(TextWindow* win, int16_t col, int16_t row, uint8_t ch);
