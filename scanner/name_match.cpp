// Directory names against the patterns of kestrum-scan's --exclude-dir.
#include "scanner/name_match.h"

#include <cstddef>
#include <cstring>

namespace {

char Folded(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The set at pattern (just after its '['): whether c is in it, and where the pattern goes on
// (past the ']').  A '[' without its ']' is no set: *next is then null.
bool InSet(const char* pattern, char c, const char** next) {
  const char* p = pattern;
  bool negated = *p == '!' || *p == '^';
  if (negated) ++p;
  bool found = false;
  bool first = true;
  while (*p != '\0' && (*p != ']' || first)) {
    first = false;
    char low = *p == '\\' && p[1] != '\0' ? *++p : *p;
    char high = low;
    if (p[1] == '-' && p[2] != '\0' && p[2] != ']') {
      high = p[2] == '\\' && p[3] != '\0' ? p[3] : p[2];
      p += p[2] == '\\' && p[3] != '\0' ? 3 : 2;
    }
    unsigned char key = static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(low) <= key && key <= static_cast<unsigned char>(high)) {
      found = true;
    }
    ++p;
  }
  if (*p != ']') {
    *next = nullptr;
    return false;
  }
  *next = p + 1;
  return found != negated;
}

// One part of a DOS name: length characters of name against the part of pattern.
bool DosPartMatch(const char* pattern, size_t patternLength, const char* name, size_t nameLength) {
  size_t n = 0;
  for (size_t p = 0; p < patternLength; ++p) {
    if (pattern[p] == '*') return true;
    if (n == nameLength) return false;
    if (pattern[p] != '?' && Folded(pattern[p]) != Folded(name[n])) return false;
    ++n;
  }
  return n == nameLength;
}

}  // namespace

int ShellNameMatch(const char* pattern, const char* name) {
  // The usual walk with one point to come back to: the last '*' and the name where it began.
  const char* star = nullptr;
  const char* resume = nullptr;
  const char* p = pattern;
  const char* n = name;
  while (*n != '\0') {
    bool step = false;
    if (*p == '*') {
      star = ++p;
      resume = n;
      continue;
    }
    if (*p == '?') {
      step = true;
    } else if (*p == '[') {
      const char* next = nullptr;
      bool in = InSet(p + 1, *n, &next);
      if (next != nullptr) {
        if (in) {
          p = next;
          ++n;
          continue;
        }
      } else {
        step = '[' == *n;
      }
    } else if (*p == '\\' && p[1] != '\0') {
      if (p[1] == *n) {
        p += 2;
        ++n;
        continue;
      }
    } else if (*p != '\0') {
      step = *p == *n;
    }
    if (step) {
      ++p;
      ++n;
    } else if (star != nullptr) {
      p = star;
      n = ++resume;
    } else {
      return 0;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0' ? 1 : 0;
}

int DosNameMatch(const char* pattern, const char* name) {
  const char* patternPoint = strrchr(pattern, '.');
  const char* namePoint = strrchr(name, '.');
  size_t patternBase =
      patternPoint != nullptr ? static_cast<size_t>(patternPoint - pattern) : strlen(pattern);
  size_t nameBase = namePoint != nullptr ? static_cast<size_t>(namePoint - name) : strlen(name);
  const char* patternExtension = patternPoint != nullptr ? patternPoint + 1 : "";
  const char* nameExtension = namePoint != nullptr ? namePoint + 1 : "";
  return DosPartMatch(pattern, patternBase, name, nameBase) &&
                 DosPartMatch(patternExtension, strlen(patternExtension), nameExtension,
                              strlen(nameExtension))
             ? 1
             : 0;
}
