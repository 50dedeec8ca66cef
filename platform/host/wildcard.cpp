#include "platform/host/wildcard.h"

#include <cstring>

namespace host {

namespace {

inline char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// One part (base or extension): '*' any run, '?' one character.  The usual single-star
// backtracking: on a mismatch, the last '*' takes one more character.
int MatchPart(const char* p, size_t pn, const char* s, size_t sn) {
  size_t pi = 0, si = 0;
  size_t starP = static_cast<size_t>(-1), starS = 0;
  while (si < sn) {
    if (pi < pn && p[pi] == '*') {
      starP = pi++;
      starS = si;
    } else if (pi < pn && (p[pi] == '?' || Fold(p[pi]) == Fold(s[si]))) {
      ++pi;
      ++si;
    } else if (starP != static_cast<size_t>(-1)) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return 0;
    }
  }
  while (pi < pn && p[pi] == '*') ++pi;
  return pi == pn ? 1 : 0;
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
