// The scan screens: the About window, the status window that lists every path the walk
// yields, the infection dialog with its repair on consent, the pause question and the closing
// prompt; and, once the screen is closed, the record of the run on standard output.
#pragma once

#include <cstdint>

#include "window/window.h"

// The window that lists the paths; it is open from before the About window to the end.
extern TextWindow StatusWindow;

// Runs the scan of the walk already prepared with path (ScanPath), which the walker overwrites
// with each path.  Answers the exit status, 0.
int16_t RunScan(char* path);

// The dialog for one infected file: it asks whether to disinfect it and, on consent, repairs
// it and reports the result.
void InfectionDialog(const char* path);

// The run's record: what was tested, found and disinfected, and every file that could not be
// tested or repaired and every place the walk could not search, with the reason.
struct ScanTotals {
  uint32_t tested;
  uint32_t infected;
  uint32_t disinfected;
  uint32_t failed;      // could not be tested or repaired
  uint32_t unsearched;  // directories and files the walk passed over
};
extern ScanTotals ScanRecordTotals;
// Starts an empty record (RunScan does, before the walk).
void ScanRecordReset();
// Notes one line of the record: path (the host's own bytes), what happened ("error", "not
// disinfected", "disinfected") and the reason.  Answers nothing; a line that finds no memory
// is counted and named in the record's end.
void ScanRecordNote(const char* path, const char* what, const char* reason);
// Writes the record to standard output: the noted lines in the order they were noted, then the
// summary line; and lets go of its memory.
void ScanRecordWrite();
