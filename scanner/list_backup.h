// KSCAN.EXE's backups (see scanner/backup.h): each original copied into the backup's directory
// under an 8.3 name of its own (the file's name, numbered where it is taken: PAC.COM, PAC1.COM,
// ...), and a line of the plain-text list KBACKUP.LST there for it, written through to the disk
// before the repair begins:
//
//   COPY<TAB>PATH<TAB>SIZE<TAB>ATTRIBUTES<TAB>DATE<TAB>TIME<CR><LF>
//
// (the copy's name, the file's path as the scan named it, its size in decimal, and its
// attribute byte and DOS date and time words in hexadecimal).  No hashes, no restore and no dry
// run: kestrum-scan --restore reads such a backup on a host.
#pragma once

#include "scanner/backup.h"

inline constexpr char kBackupListName[] = "KBACKUP.LST";

extern const BackupServices kListBackups;
