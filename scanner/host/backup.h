// The host's backups, restores and dry-run copies (see scanner/backup.h).
#pragma once

#include "scanner/backup.h"

extern const BackupServices kHostBackups;
