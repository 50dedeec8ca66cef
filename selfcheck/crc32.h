// CRC-32 of the program file: the reflected CRC of the standard polynomial, table-driven.
//
// The register starts from kCrcStartValue and the finished register is the value stored in
// the program file's trailer, with no final step.  The build step that writes the trailer and
// the check that reads it both take the start value from here.
#pragma once

#include <cstddef>
#include <cstdint>

// The register's start value.  Shared by the self-check and the build step that seals the
// program file; changing it invalidates every sealed file.
inline constexpr uint32_t kCrcStartValue = 0xFFFFFFFFu;

// The standard CRC-32 polynomial 04C11DB7h in its reflected form.
inline constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;

struct Crc32Table {
  uint32_t entry[256];
};

// The standard table: entry n is the register after eight reflected shifts of n.
constexpr Crc32Table MakeCrc32Table() {
  Crc32Table table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t value = n;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 1u) ? (value >> 1) ^ kCrc32Polynomial : value >> 1;
    }
    table.entry[n] = value;
  }
  return table;
}

// The table Crc32Update looks bytes up in.  It is writable data, built at compile time (no
// code runs to fill it), so that the self-check can clear it from memory once it has run.
extern Crc32Table CrcTable;

// Runs length bytes of buffer through the register crc and answers the new register.  It
// applies no start value and no final step, so a CRC over many blocks is a chain of calls,
// the first given kCrcStartValue.  A length of 0 answers crc unchanged.  Once the self-check
// has been wiped the table is cleared and the answers mean nothing.
uint32_t Crc32Update(uint32_t crc, const void* buffer, uint16_t length);
