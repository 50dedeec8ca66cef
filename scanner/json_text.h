// Host bytes as JSON string contents, losslessly.
//
// Valid UTF-8 passes unchanged; '"' and '\' are escaped with a backslash; control characters
// (00h-1Fh, 7Fh, and U+0080-U+009F written in UTF-8) become \u00XX, so that none reaches a
// terminal the lines are shown on; every byte that is not part of a valid UTF-8 sequence becomes
// the lone surrogate \udcXX (U+DC80-U+DCFF, the "surrogateescape" convention of PEP 383).
// Since valid UTF-8 never encodes a surrogate, the original bytes come back by decoding the
// string and encoding it as UTF-8 with surrogateescape (Python: os.fsencode).
#pragma once

#include <cstddef>

// The most characters one input byte can take in the escaped form.
inline constexpr size_t kJsonEscapeMax = 6;

// Writes the escaped form of the length bytes at text to out, which must hold
// kJsonEscapeMax * length characters; answers the number written (no terminator).
size_t JsonEscape(const char* text, size_t length, char* out);

// The length of the valid UTF-8 sequence at text (1 to 4, of the left bytes there), or 0 when
// the byte there does not begin one: overlong forms, surrogates and code points above U+10FFFF
// are not valid.
size_t Utf8SequenceLength(const char* text, size_t left);

// Writes text to out as it may go to a terminal: every control character shows as '?' (C0
// 00h-1Fh, DEL, C1 U+0080-U+009F encoded in UTF-8, and a byte 80h-9Fh that is not part of a
// valid UTF-8 character); valid UTF-8 characters and every other byte pass unchanged.  out
// must hold length characters; answers the number written (no terminator).
size_t TerminalSafe(const char* text, size_t length, char* out);
