// DOS wildcard matching for the host's find services.
#pragma once

#include <cstddef>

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

}  // namespace host
