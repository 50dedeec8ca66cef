// kestrum-scan's progress line: on standard error when it is a terminal, one line that is
// redrawn in place with the counts so far, the rate and the directory being searched.
#pragma once

namespace scanprogress {

// Starts a run: the line is shown only when on (standard error is a terminal and the line was
// not turned off); the rate counts from now.
void Start(bool on);

// Redraws the line, at most ten times a second: "N files tested, N found, N errors, N files/s,
// in DIRECTORY", cut to the terminal's width.  Standard output is flushed first, so that what
// the scan printed there comes before the line on a shared terminal.
void Update(unsigned long tested, unsigned long found, unsigned long errors, const char* directory);

// Takes the line off the terminal, before anything else is written to it; the next Update
// draws it again.
void Clear();

}  // namespace scanprogress
