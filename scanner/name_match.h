// Directory names against the patterns of kestrum-scan's --exclude-dir: the shell's rules on a
// host, DOS's on DOS.
#pragma once

// 1 when name matches pattern by the shell's rules, as find -name matches: '*' any run of
// characters, '?' one character, "[...]" one character of a set (ranges such as "a-z"; '!' or
// '^' first: one not in it), '\' the next character as itself, every other character itself
// (a point included, and case counts).
int ShellNameMatch(const char* pattern, const char* name);

// 1 when name matches pattern by DOS's rules, as the masks do: both are split at their last
// point and each part is matched on its own; '*' matches the rest of its part and ends its
// pattern, '?' one character, ASCII letters regardless of case.  So "*.*" matches every name,
// "*" the names without an extension.
int DosNameMatch(const char* pattern, const char* name);
