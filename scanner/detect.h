// Signature detection: does one file carry TarnVirus.1303 at its entry point.
#pragma once

#include <cstdint>

#include "entrypoint/entrypoint.h"

// 1 as soon as data and pattern differ at an index below count, 0 when the first count bytes
// are equal (and for a count of 0 or less).
int16_t BytesDiffer(const uint8_t* data, const uint8_t* pattern, int16_t count);

// The bytes read at the entry point for the test.
inline constexpr uint16_t kEntryReadSize = 200;

enum FileVerdict : uint8_t {
  kVerdictClean,
  kVerdictInfected,
  kVerdictCannotOpen,     // error: the system's error number
  kVerdictLocatorFailed,  // locator: the failed step and its error
  kVerdictReadFailed,     // the read at the entry point failed; error as above
};

struct FileTest {
  FileVerdict verdict;
  int error;
  EntryPointResult locator;  // the entry offset found, or the locator's failure
};

// Tests one file and reports what happened; the file is left unchanged and closed.  A file
// shorter than the virus body is clean without a look at its entry point; a read at the entry
// point that delivers fewer bytes than the signature counts as clean.
FileVerdict TestFile(const char* path, FileTest* test);

// The program's test: 1 when the file carries the signature at its entry point, else 0.  A
// file that cannot be opened, or whose entry point cannot be read, gives the error beep and
// counts as clean; a failure of the locator ends the program.
int16_t IsInfected(const char* path);
