// kestrum-scan's entry.
#include "platform/program.h"
#include "scanner/batch_scan.h"

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.1.0"
#endif

int ProgramMain(int argc, char** argv) {
  // Files are tested on several threads where the platform has them (a host; DOS has one).
  UseTestWorkers();
  return BatchScan(argc, argv, KESTRUM_VERSION);
}
