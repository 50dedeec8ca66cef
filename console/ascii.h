// ASCII character classes and case conversion, independent of any locale: only a-z and A-Z
// change case; every other byte, the accented letters of code page 437 included, stays.
#pragma once

#include <cstddef>
#include <cstdint>

// c upper-cased or lower-cased when it is an ASCII letter, else c itself.
inline constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
inline constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Upper-cases a zero-terminated text in place.
void AsciiUpperInPlace(char* text);

// 1 when the two zero-terminated texts are equal but for the case of ASCII letters.
int AsciiEqualNoCase(const char* a, const char* b);
