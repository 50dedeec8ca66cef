// The scroll bar's thumb: single-precision rounding of the position, done in whole numbers.
#include "widgets/thumb.h"

#include <gtest/gtest.h>

namespace {

TEST(ScrollThumb, RowsOfTheViewerAndTheList) {
  // Nine rows, lineCount 9, top 2: p = 33.333332, n = 2 (exact thirds would give 3).
  EXPECT_EQ(ScrollThumbRow(9, 3, 9), 3);
  // Nine lines of text: lineCount 1, the thumb on the track's last row.
  EXPECT_EQ(ScrollThumbRow(9, 1, 1), 10);
  // Twenty lines: lineCount 12, from row 2 at the top to row 10 at top 11.
  EXPECT_EQ(ScrollThumbRow(9, 1, 12), 2);
  EXPECT_EQ(ScrollThumbRow(9, 12, 12), 10);
  // The list: selected 0 is row 2, the last item row rows + 1.
  EXPECT_EQ(ScrollThumbRow(10, 0, 29), 2);
  EXPECT_EQ(ScrollThumbRow(10, 29, 29), 11);
  EXPECT_EQ(ScrollThumbRow(10, 15, 29), 6);
}

TEST(ScrollThumb, SameAsSinglePrecisionArithmetic) {
  for (uint32_t whole = 1; whole <= 600; ++whole) {
    for (uint32_t part = 0; part <= whole; ++part) {
      float p = float(double(part) / whole * 100.0);
      if (part * 100 % whole == 0) p = float(part * 100 / whole);
      for (int16_t rows : {int16_t{9}, int16_t{10}, int16_t{17}}) {
        int n = int(double(rows) * double(p) / 100.0);
        ASSERT_EQ(ScrollThumbRow(rows, part, whole), n == 0 ? 2 : n + 1)
            << rows << " rows at " << part << "/" << whole;
      }
    }
  }
}

}  // namespace
