// The scroll bar's thumb rule, in whole numbers, and its cells.
#include "widgets/thumb.h"

int16_t ScrollThumbRow(int16_t rows, uint32_t part, uint32_t whole) {
  if (whole == 0) whole = 1;
  uint32_t numerator = part * 100u;
  uint32_t n = 0;
  if (numerator != 0 && rows > 0) {
    // The quotient rounded to 24 significant bits, as m / 2^shift, by long division.
    uint32_t m = numerator / whole;
    uint32_t rest = numerator % whole;
    int shift = 0;
    while (m < (1u << 24)) {
      rest *= 2;
      uint32_t bit = rest >= whole ? 1 : 0;
      if (bit != 0) rest -= whole;
      m = m * 2 + bit;
      ++shift;
    }
    bool half = (m & 1) != 0;
    m >>= 1;
    --shift;
    if (half && (rest != 0 || (m & 1) != 0)) ++m;
    if (m == (1u << 24)) {
      m >>= 1;
      --shift;
    }
    // rows x p / 100 truncated: no product of rows and p lies close enough to a whole number
    // for a 53-bit rounding to change it.
    n = shift >= 32 ? 0 : ((uint32_t(rows) * m) >> shift) / 100u;
  }
  return n == 0 ? 2 : int16_t(n + 1);
}

void ScrollBarPut(TextWindow* win, int16_t col, int16_t row, uint8_t ch) {
  win->cursorCol = col;
  win->cursorRow = row;
  WindowPutChar(ch, win);
}
