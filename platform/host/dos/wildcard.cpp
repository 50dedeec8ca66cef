#include "platform/host/dos/wildcard.h"

#include <cstring>

namespace host {

namespace {

inline char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// One part (base or extension), as DOS matches it: '?' takes exactly one character, and a '*'
// ends the part's pattern there, taking whatever follows in the name (so "A*B" is "A*").
int MatchPart(const char* p, size_t pn, const char* s, size_t sn) {
  size_t i = 0;
  for (; i < pn; ++i) {
    if (p[i] == '*') return 1;
    if (i == sn) return 0;
    if (p[i] != '?' && Fold(p[i]) != Fold(s[i])) return 0;
  }
  return i == sn ? 1 : 0;
}

// The position of the last point, or length when there is none.
size_t LastPoint(const char* text, size_t length) {
  for (size_t i = length; i > 0; --i) {
    if (text[i - 1] == '.') return i - 1;
  }
  return length;
}

}  // namespace

int WildcardMatch(const char* pattern, size_t patternLength, const char* name, size_t nameLength) {
  size_t pp = LastPoint(pattern, patternLength);
  size_t np = LastPoint(name, nameLength);
  const char* pExt = pattern + (pp < patternLength ? pp + 1 : patternLength);
  const char* nExt = name + (np < nameLength ? np + 1 : nameLength);
  size_t pExtLength = static_cast<size_t>(pattern + patternLength - pExt);
  size_t nExtLength = static_cast<size_t>(name + nameLength - nExt);
  return MatchPart(pattern, pp, name, np) && MatchPart(pExt, pExtLength, nExt, nExtLength);
}

int WildcardMatch(const char* pattern, const char* name) {
  return WildcardMatch(pattern, strlen(pattern), name, strlen(name));
}

}  // namespace host
