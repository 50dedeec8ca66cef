/*
 * Advances a CRC register over a buffer, one table lookup per byte.
 */
#include "selfcheck/crc32.h"

constinit Crc32Table CrcTable = MakeCrc32Table();

uint32_t Crc32Update(uint32_t crc, const void* buffer, uint16_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  for (uint16_t i = 0; i < length; ++i) {
    // The mask keeps the index within the 256 entries.
    crc = (crc >> 8) ^ CrcTable.entry[(crc ^ bytes[i]) & 0xFFu];
  }
  return crc;
}
