/*
 * Folds ASCII case byte by byte; the comparison stops at the shorter text's end, so a mere prefix
 * counts as unequal.
 */
#include "console/ascii.h"

void AsciiUpperInPlace(char* text) {
  for (; *text != '\0'; ++text) *text = AsciiUpper(*text);
}

int AsciiEqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return 0;
  }
  return *a == *b ? 1 : 0;
}
