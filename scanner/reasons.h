// The texts that say why a file or directory could not be looked at, shared by the program's
// record and kestrum-scan.
#pragma once

#include <cstddef>

#include "entrypoint/entrypoint.h"
#include "scanner/walker.h"

// A file whose name no longer held a regular file when it was opened for its test.
inline constexpr char kChangedText[] = "changed while it was being scanned";

// "WHAT", "WHAT: TEXT OF ERROR", or with the locator's failed step "WHAT: MODULE -> STEP:
// TEXT" (an error of 0 there reads "unexpected end of file"); an empty WHAT gives the error's
// text alone.
void FormatReason(char* reason, size_t size, const char* what, const EntryFailure* failure,
                  int error);

// Why the walk passed over a place: a failure's kind and, for kWalkCannotRead, the error.
void WalkFailureReason(WalkFailureKind kind, int error, char* reason, size_t size);
