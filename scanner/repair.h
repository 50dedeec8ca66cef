// File repair: restores a file infected by TarnVirus.1303 in place.
#pragma once

#include <cstdint>

#include "entrypoint/entrypoint.h"

enum RepairStatus : uint8_t {
  kRepairDone,
  // Nothing was changed:
  kRepairNoAttributes,     // the attributes could not be read
  kRepairCannotOpen,       // the file could not be opened for reading
  kRepairNoStamp,          // its date and time could not be read
  kRepairLocatorFailed,    // the entry point could not be located (see locator)
  kRepairReadFailed,       // the read at the entry point failed
  kRepairNoBody,           // no complete virus body at the entry point
  kRepairCannotClear,      // the attributes could not be cleared
  kRepairCannotOpenWrite,  // the file could not be opened for writing
  kRepairChanged,          // the file no longer carries the body it carried a moment ago
  // The file was changed, then its date, time and attributes put back:
  kRepairWriteFailed,  // the three saved bytes could not be written
  kRepairCutFailed,    // the file could not be cut at the entry point
  kRepairFlushFailed,  // the file could not be written through to the disk
  // The file is disinfected, but:
  kRepairStampNotRestored,  // its date and time could not be put back
  kRepairAttrNotRestored,   // its attributes could not be put back
};

struct RepairReport {
  RepairStatus status;
  int error;                 // the system's error number of the failed step, 0 if none
  EntryPointResult locator;  // the entry offset, or the locator's failure
};

// Restores the file at path: the three bytes the virus body keeps at SavedBytesOffset go
// back to offsets 0-2, the file is cut at the entry point, and its attributes and date and
// time are put back.  Before anything is changed, the body at the entry point must begin
// with the signature and be readable up to the saved bytes, and the entry offset must be at
// least 3; otherwise the file is left exactly as it was.  Answers 1 when the file is
// disinfected (written through to the disk), 0 when it is not; report, when given, tells why.
int16_t RepairFile(const char* path, RepairReport* report = nullptr);

// A short English text for a status ("cannot open for writing").
const char* RepairStatusText(RepairStatus status);
