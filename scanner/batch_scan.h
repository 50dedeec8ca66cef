// kestrum-scan: the unattended scanner.  Walks each path argument as the program walks its
// argument, tests every file found, optionally repairs the infected ones, and prints one
// line (or one JSON object) per file; nothing is asked and no screen is opened.
#pragma once

// Runs the scanner with its command line (argv[0] unused) and answers the exit status:
// 0 nothing found, 1 an infection found, 2 an error occurred (a usage error included).
int BatchScan(int argc, char** argv, const char* version);

// Lets the scan test files on worker threads (platform/workers.h) while the walk goes on;
// kestrum-scan's entry allows them.  Without, and where none can be started, every file is
// tested in turn.
void UseTestWorkers();
