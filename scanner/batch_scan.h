// kestrum-scan: the unattended scanner.  Walks each path argument as the program walks its
// argument, tests every file found, optionally repairs the infected ones, and prints one
// line (or one JSON object) per file; nothing is asked and no screen is opened.
#pragma once

// Runs the scanner with its command line (argv[0] unused) and answers the exit status:
// 0 nothing found, 1 an infection found, 2 an error occurred (a usage error included).
int BatchScan(int argc, char** argv, const char* version);
