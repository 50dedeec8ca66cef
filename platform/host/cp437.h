// Code page 437 to Unicode and UTF-8, for everything the host shows on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The Unicode code point that a code page 437 byte shows as on the host.
uint16_t Cp437ToUnicode(uint8_t byte);

// Writes the UTF-8 form of one code page 437 byte into out and returns its length (1 to 3).
size_t Cp437ToUtf8(uint8_t byte, char out[3]);

}  // namespace host
