// Synthetic TarnVirus.1303 infections of clean programs, for the tests, the benchmark and the
// demo samples: the clean original stays computable, so a repair can be checked byte for byte.
//
// An infection appends the 1303-byte body to the program and replaces the program's first
// three bytes with a near jump (E9h) to it; the body keeps the replaced bytes at offset 989.
// An EXE file infected this way no longer starts with "MZ", so it is located by the COM rule,
// and its repair gives back the original header.
#pragma once

#include <cstdint>
#include <string>

#include "scanner/virus.h"

namespace infected {

// Deterministic filler bytes.
inline std::string Filler(size_t length, uint32_t seed) {
  std::string bytes(length, '\0');
  uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The virus body keeping saved (three bytes) at SavedBytesOffset.
inline std::string VirusBody(const std::string& saved, uint32_t seed = 0) {
  std::string body = Filler(VirusBodyLength, seed);
  body.replace(0, kSignatureLength, reinterpret_cast<const char*>(VirusSignature),
               kSignatureLength);
  body.replace(SavedBytesOffset, SavedBytesCount, saved.substr(0, SavedBytesCount));
  return body;
}

// The largest program a near jump can lead past: the entry is the displacement plus 3.
inline constexpr size_t kMaxInfectable = 0xFFFF + 3;

// The infected form of clean (3 to kMaxInfectable bytes): the entry offset is clean's length.
inline std::string Infect(const std::string& clean, uint32_t seed = 0) {
  std::string file = clean;
  uint32_t displacement = static_cast<uint32_t>(clean.size() - 3);
  file[0] = static_cast<char>(0xE9);
  file[1] = static_cast<char>(displacement & 0xFF);
  file[2] = static_cast<char>(displacement >> 8);
  return file + VirusBody(clean.substr(0, 3), seed);
}

// A clean COM program of length bytes: a short jump, then filler.
inline std::string CleanCom(size_t length, uint32_t seed = 0) {
  std::string bytes = Filler(length, seed + 1);
  if (length >= 2) {
    bytes[0] = static_cast<char>(0xEB);  // jmp short over 14 bytes
    bytes[1] = static_cast<char>(0x0E);
  }
  return bytes;
}

// A clean EXE program of length bytes (at least 32): an "MZ" header of two paragraphs whose
// entry is the start of the load image, then filler.
inline std::string CleanExe(size_t length, uint32_t seed = 0) {
  std::string bytes = Filler(length, seed + 2);
  std::string header(32, '\0');
  header[0] = 'M';
  header[1] = 'Z';
  header[2] = static_cast<char>(length % 512);
  header[4] = static_cast<char>((length + 511) / 512);
  header[5] = static_cast<char>(((length + 511) / 512) >> 8);
  header[8] = 2;  // header paragraphs
  bytes.replace(0, header.size(), header);
  return bytes;
}

// A clean EXE program (CleanExe) whose header leads to a virus body: its first bytes are the
// header's own, so the body's saved bytes cannot give back its entry point.
inline std::string HeaderInfected(const std::string& clean) {
  std::string file = clean;
  uint16_t ip = static_cast<uint16_t>(clean.size() - 32);  // the header is 2 paragraphs
  file[0x14] = static_cast<char>(ip & 0xFF);
  file[0x15] = static_cast<char>(ip >> 8);
  file[0x16] = file[0x17] = 0;
  return file + VirusBody(clean.substr(0, 3));
}

}  // namespace infected
