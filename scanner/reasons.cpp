/*
 * Builds one-line failure texts in the caller's buffer, cut to its size: WalkFailureReason picks
 * the words for a walk's failure and leaves a directory read error to FormatReason, which adds the
 * system's text.
 */
#include "scanner/reasons.h"

#include <cstdio>

#include "platform/dos.h"

void FormatReason(char* reason, size_t size, const char* what, const EntryFailure* failure,
                  int error) {
  const char* detail = error != 0 ? dos::ErrorText(error) : "unexpected end of file";
  if (failure != nullptr) {
    snprintf(reason, size, "%s: %s -> %s: %s", what, failure->module, failure->step, detail);
  } else if (error != 0 && what[0] == '\0') {
    // Without this case the text would begin with a bare colon.
    snprintf(reason, size, "%s", detail);
  } else if (error != 0) {
    snprintf(reason, size, "%s: %s", what, detail);
  } else {
    snprintf(reason, size, "%s", what);
  }
}

void WalkFailureReason(WalkFailureKind kind, int error, char* reason, size_t size) {
  switch (kind) {
    case kWalkCannotRead:
      FormatReason(reason, size, "cannot read directory", nullptr, error);
      return;
    case kWalkTooDeep:
      snprintf(reason, size, "not searched: more than %d directory levels below the start",
               kWalkMaxDepth - 1);
      return;
    case kWalkPathTooLong:
      snprintf(reason, size, "not searched: path too long");
      return;
  }
  // Only a kind the switch does not name gets here, so reason is filled in every case.
  snprintf(reason, size, "not searched");
}
