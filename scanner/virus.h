// TarnVirus.1303 as detection and repair know it: the layout of the body it appends to a
// file, whose first byte is the file's entry point, and the signature it begins with.
#pragma once

#include <cstddef>
#include <cstdint>

// The body's length: the virus appends this many bytes, and a shorter file cannot carry it.
inline constexpr uint32_t VirusBodyLength = 1303;
// Where the body keeps the three bytes that the infection took from the start of the file.
inline constexpr uint32_t SavedBytesOffset = 989;
inline constexpr uint32_t SavedBytesCount = 3;

// The 46 bytes the body begins with, compared byte for byte.
inline constexpr size_t kSignatureLength = 46;
inline constexpr uint8_t VirusSignature[kSignatureLength] = {
    0xE8, 0x00, 0x00, 0x5D, 0x81, 0xED, 0x06, 0x01, 0xE9, 0xA9, 0x01,  // 0-10
    0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,  // 11-41: 31 NOPs
    0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,  //
    0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90,              //
    0x57, 0xE9, 0xE2, 0x03,                                            // 42-45
};

// The name scanners report.
inline constexpr const char kVirusName[] = "TarnVirus.1303";
