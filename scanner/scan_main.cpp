// kestrum-scan's entry.
#include "platform/program.h"
#include "scanner/batch_scan.h"
#include "scanner/host/test_workers.h"

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.1.0"
#endif

int ProgramMain(int argc, char** argv) {
  SetTestWorkers(&kHostTestWorkers);
  return BatchScan(argc, argv, KESTRUM_VERSION);
}
