// kestrum-scan's entry.
#include "platform/program.h"
#include "scanner/batch_scan.h"
#if !defined(KESTRUM_DOS)
#include "scanner/host/test_workers.h"
#endif

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.1.0"
#endif

int ProgramMain(int argc, char** argv) {
#if !defined(KESTRUM_DOS)
  // On a host, files are tested on several threads; DOS has one.
  SetTestWorkers(&kHostTestWorkers);
#endif
  return BatchScan(argc, argv, KESTRUM_VERSION);
}
