// Backups of the originals that repairs change, their restore, and the copies a dry run works
// on.  A host keeps them (the programs' entries there hand their services in at start-up);
// DOS has none, and there every option that needs them is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "scanner/repair.h"

// What --restore did with one file of a backup.
enum RestoreState : uint8_t {
  kRestored,         // the original's bytes, permissions and times are back
  kAlreadyRestored,  // the file is the original already; its permissions and times are put back
  kNotRestored,      // left as it is (reason)
};

struct RestoreResult {
  RestoreState state;
  const char* path;    // the file's path
  const char* backup;  // the saved original's path, or null
  char reason[256];
};

struct BackupServices {
  // Opens the backup directory dir (made when missing) for a run that adds to it: 0, or an
  // error number.
  int (*open)(const char* dir);
  // Saves the original of the file open at handle, found at path, before its repair: its bytes
  // in the backup's tree and the manifest's record of it, both written through to the disk.
  // 0, or an error number (nothing of this copy is left then).
  int (*save)(const char* path, int handle, const dos::FileInfo& info, const dos::FileStamp& stamp);
  // The path of the copy the last save made.
  const char* (*lastCopy)();
  // Records in the manifest what the repair of the file last saved did, the file as the repair
  // left it open at handle; result is the repair's line after the path.  0, or an error number.
  int (*record)(int handle, bool disinfected, uint16_t layers, uint32_t bytesAfterBody,
                const char* result);
  // Closes the backup.
  void (*close)();

  // Starts the restore of the backup in dir: of every file in it, or with count paths of
  // those at or below them.  0, or an error number.
  int (*openRestore)(const char* dir, int count, const char* const* paths);
  // Restores the next file: 0 with its result, 1 when none is left.
  int (*nextRestore)(RestoreResult* result);

  // A dry run's copy of the file open at handle, open for reading and writing: a handle, or -1
  // (dos::LastError says why).
  int (*makeCopy)(int handle);
  void (*dropCopy)(int copy);

  // The time of the run and the host's name, for a log's header ("2026-12-25T17:12:11Z on
  // HOST").
  void (*describeRun)(char* text, size_t size);

  // Whether the file at path, open at handle (for reading), is a copy a backup keeps: below the
  // files/ or images/ of a directory that holds a backup's manifest, whichever run made it.
  // Null: none is looked for.
  bool (*keptCopy)(const char* path, int handle);
};

// Hands the host's services in; without them (DOS) there are none.
void SetBackupServices(const BackupServices* services);
const BackupServices* Backups();

// Opens the backup in dir now (kestrum-scan: an error at the start): 0, or an error number.
int OpenBackupDir(const char* dir);
// Keeps the backup in dir, opened when the first original is saved (kestrum: a backup that
// cannot be opened fails that repair, on the screen the repair's failures have).
void KeepBackupIn(const char* dir);
// The backup's hooks (BackupRepairHooks) when a backup is kept, else null.
const RepairHooks* ActiveBackupHooks();
// The hooks of a repair without a backup or a dry run: they only keep the repair off a copy a
// backup keeps (BackupServices::keptCopy); null when there is nothing to look for (DOS).
const RepairHooks* PlainRepairHooks();

// The hooks that make a repair keep a backup through the open backup (see BackupServices),
// and those of a dry run.  The backup's hooks note how the last repair went: whether the
// original was saved, and the error number of a record that could not be written (0: none).
const RepairHooks* BackupRepairHooks();
const RepairHooks* DryRunRepairHooks();
bool BackupSavedLast();
int BackupRecordError();
