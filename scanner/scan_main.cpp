// kestrum-scan's entry.
#include "platform/program.h"
#include "scanner/batch_scan.h"
#if defined(KESTRUM_DOS)
#include "scanner/list_backup.h"
#else
#include "scanner/host/backup.h"
#endif

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "0.1.0"
#endif

int ProgramMain(int argc, char** argv) {
  // Files are tested on several threads where the platform has them (a host; DOS has one).
  UseTestWorkers();
#if defined(KESTRUM_DOS)
  // KSCAN.EXE keeps backups as a list beside 8.3 copies; restores and dry runs are a host's.
  SetBackupServices(&kListBackups);
#else
  SetBackupServices(&kHostBackups);
#endif
  return BatchScan(argc, argv, KESTRUM_VERSION);
}
