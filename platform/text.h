// Text that comes from outside the program, made fit for the screen.
#pragma once

#include <cstddef>

namespace platform {

// What stands for a character that the screen cannot show, or must not receive.
inline constexpr char kDisplayStandIn = '?';

// Turns a path, in the system's own bytes, into code page 437 text for the screen: a character
// that code page 437 has becomes that character; every other character, every control
// character and every byte that is no character of the system's encoding becomes one
// kDisplayStandIn.  The text never holds a byte below 20h or 7Fh, so it cannot ring the bell,
// move the cursor or break a line.  out receives at most size - 1 characters and a terminator
// (a size of 0 writes nothing); the answer is the length written.
size_t PathForDisplay(const char* path, char* out, size_t size);

}  // namespace platform
