// kestrum-scan's entry.
#include "platform/program.h"
#include "scanner/batch_scan.h"
#if !defined(KESTRUM_DOS)
#include "scanner/host/backup.h"
#endif

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.1.0"
#endif

int ProgramMain(int argc, char** argv) {
  // Files are tested on several threads where the platform has them (a host; DOS has one).
  UseTestWorkers();
#if !defined(KESTRUM_DOS)
  // Backups, restores and dry runs are a host's; KSCAN.EXE refuses their options.
  SetBackupServices(&kHostBackups);
#endif
  return BatchScan(argc, argv, KESTRUM_VERSION);
}
