// kestrum-scan --restore: the originals of a backup put back.
#pragma once

#include "scanner/scan_options.h"

// --restore DIR [PATH...]: puts the originals of the backup back, one line (or JSON record)
// for each file.  The exit status: 0 when every file is restored, 2 otherwise.
int RestoreBackup(const ScanOptions& options);
