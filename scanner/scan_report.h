// kestrum-scan's report of one file tested: its line (or JSON record), and its repair when
// it is infected and that is asked; the counts of the run.
#pragma once

#include <cstdint>

#include "scanner/detect.h"
#include "scanner/repair.h"
#include "scanner/scan_options.h"

// What a run has counted so far.
struct Totals {
  unsigned long tested;
  unsigned long infected;
  unsigned long disinfected;
  unsigned long errors;
};

// Repairs made so far: a file whose test may have run before one of them is tested again
// before it is reported, when the repair may have changed it (RepairedSince).
extern uint32_t repairsMade;
// Counts the repair of the file tested (test), as it is made: repairsMade goes up, and the file
// it acts on (the one test identified; else any) is kept for RepairedSince.
void NoteRepair(const FileTest& test);
// True when a repair counted since repairsMade was before may have changed the file that test
// looked at: a repair of the same file or of a file not identified, any repair when test
// identified none, and any when more have been made since than are kept.
bool RepairedSince(uint32_t before, const FileTest& test);

// Where a file tested lies: on disk (container null), inside a container (container names it,
// inside is the file's name in it), or it is standard input.
struct FilePlace {
  const char* container;
  const char* inside;
  bool standardInput;
};
inline constexpr FilePlace kOnDisk = {nullptr, nullptr, false};

// A repair made before its file is reported, its flush put off to the group's.
struct PreparedRepair {
  RepairReport report;
  int16_t done;
};

// Reports the test of one file, and repairs it when it is infected and that is asked: file is
// the file tested, path the name it is reported under (the link named, for a file that a named
// link leads to).  A file that is not on disk (place) is never repaired: that is an error.
// prepared, when given, is the file's repair, made already.
void ReportFile(const char* path, const char* file, FileTest& test, const ScanOptions& options,
                Totals* totals, const FilePlace& place = kOnDisk,
                const PreparedRepair* prepared = nullptr);
