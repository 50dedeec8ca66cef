// DOS wildcard matching for the host's find services.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// 1 when name matches the DOS pattern, 0 otherwise.  Both are split at their last point into
// a base and an extension, and each part is matched on its own, as DOS does: '*' matches the
// rest of the part (none included) and ends its pattern, so "A*B.COM" matches what "A*.COM"
// does; '?' matches exactly one character, every other character itself, ASCII letters
// regardless of case.  So "*.*" matches every name, a name without a point included; "*"
// only the names without an extension; "*.COM" the names whose extension is COM.
int WildcardMatch(const char* pattern, const char* name);

// The same with the lengths given (neither needs a terminator).
int WildcardMatch(const char* pattern, size_t patternLength, const char* name, size_t nameLength);

// The first length characters of text (at most four) packed into a word, the first in the
// lowest byte, ASCII letters in upper case: how the host's services compare a name's short
// extension with known ones in one comparison (two texts of at most four characters pack alike
// when they are equal regardless of case).
constexpr uint32_t PackedName(const char* text, size_t length) {
  uint32_t word = 0;
  for (size_t i = 0; i < length && i < 4; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    word |= static_cast<uint32_t>(static_cast<unsigned char>(c)) << (8 * i);
  }
  return word;
}

// PackedName at run time, on a text that may be read up to its length: the characters loaded at
// once, the lower-case ASCII letters among them turned upper case together.
inline uint32_t PackedNameAt(const char* text, size_t length) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  uint32_t word;
  switch (length) {
    case 0:
      return 0;
    case 1:
      word = t[0];
      break;
    case 2:
      word = t[0] | uint32_t(t[1]) << 8;
      break;
    case 3:
      word = t[0] | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16;
      break;
    default:
      word = t[0] | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
      break;
  }
  // In each byte below 80h: bit 7 of low set from 'a' on, of high from past 'z' on.
  const uint32_t seven = word & 0x7F7F7F7Fu;
  const uint32_t low = seven + 0x1F1F1F1Fu;
  const uint32_t high = seven + 0x05050505u;
  const uint32_t lower = low & ~high & ~word & 0x80808080u;
  return word ^ (lower >> 2);
}

// A set of packed names that answers in a few instructions: an open-addressed table of Slots
// words, built at compile time from the keys (0, the empty slot, is never a member).
template <size_t Slots>
struct PackedNameSet {
  static_assert((Slots & (Slots - 1)) == 0, "a power of two");
  uint32_t slots[Slots];

  static constexpr size_t Home(uint32_t key) {
    return static_cast<size_t>((key * 0x9E3779B1u) >> 16) & (Slots - 1);
  }
  template <size_t N>
  static constexpr PackedNameSet Of(const uint32_t (&keys)[N]) {
    static_assert(N < Slots, "room for every key and an empty slot");
    PackedNameSet set{};
    for (uint32_t key : keys) {
      if (key == 0) continue;
      size_t at = Home(key);
      while (set.slots[at] != 0 && set.slots[at] != key) at = (at + 1) & (Slots - 1);
      set.slots[at] = key;
    }
    return set;
  }
  constexpr bool Has(uint32_t key) const {
    for (size_t at = Home(key);; at = (at + 1) & (Slots - 1)) {
      if (slots[at] == key) return key != 0;
      if (slots[at] == 0) return false;
    }
  }
};

}  // namespace host
