// TEMPORARY: stands in for the scan screens until they exist, and goes when they arrive.
#pragma once

#include <cstdint>

// Writes every path the walk yields to standard output, one a line, and answers 0, the exit
// status.  scanPath is the walker's output buffer (ScanPath).
int16_t ListPathsUntilScanScreensExist(char* scanPath);
