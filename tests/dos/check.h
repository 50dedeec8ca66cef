// The DOS check programs' report: one line per check on standard output, "ok NAME" or
// "FAILED NAME: DETAIL", which the DOSBox tests read back.
#pragma once

#include <cstdio>
#include <cstring>

#include "platform/dos.h"

namespace doscheck {

// Checks that failed so far.
inline int failures = 0;

inline void Say(const char* text) {
  dos::Write(dos::kStdout, text, static_cast<uint16_t>(strlen(text)));
}

inline void Check(const char* name, bool good, const char* detail = "") {
  char line[200];
  snprintf(line, sizeof line, good ? "ok %s\n" : "FAILED %s: %s\n", name, detail);
  Say(line);
  if (!good) ++failures;
}

}  // namespace doscheck
