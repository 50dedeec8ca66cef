// TEMPORARY stand-in until the timer and sound module lands: only the error beep's
// declaration, so that detection builds.  Replaced by the real header on merge.
#pragma once

// The three-tone error beep.
void BeepError();
