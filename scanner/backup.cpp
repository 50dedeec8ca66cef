// Backups around a repair: the hooks that save the original before it and record the result.
#include "scanner/backup.h"

#include "scanner/scan_output.h"

namespace {

// Connects repairs to the backup services through tables of hooks that share the state below.
// SetBackupServices comes first, then OpenBackupDir to open at once or KeepBackupIn to open at the
// first save. A repair saves through SaveBeforeChange and notes its result through
// RecordAfterChange.
const BackupServices* services = nullptr;
const char* pendingDir = nullptr;  // KeepBackupIn's, until it is opened
bool opened = false;
bool savedLast = false;
int recordError = 0;

int SaveBeforeChange(const char* path, int writer, const dos::FileInfo& info,
                     const dos::FileStamp& stamp) {
  // A failed open leaves opened false, so the next save tries the directory again.
  if (!opened) {
    if (int error = OpenBackupDir(pendingDir); error != 0) return error;
  }
  int error = services->save(path, writer, info, stamp);
  savedLast = error == 0;
  return error;
}

void RecordAfterChange(const char*, int writer, const RepairReport& report, int16_t done) {
  char text[512];
  scanout::DescribeRepair(report, done, text, sizeof text);
  // The hook returns nothing, so the error waits here for BackupRecordError.
  recordError = services->record(writer, done != 0, report.layers, report.bytesAfterBody, text);
}

int MakeCopy(int reader) {
  return services->makeCopy(reader);
}

void DropCopy(int copy) {
  services->dropCopy(copy);
}

bool KeptCopy(const char* path, int handle) {
  // The dry-run hooks are handed out without a look at the services, so both nulls are tested here
  // and mean no kept copy.
  return services != nullptr && services->keptCopy != nullptr && services->keptCopy(path, handle);
}

constexpr RepairHooks kBackupHooks = {SaveBeforeChange, RecordAfterChange, nullptr, nullptr,
                                      KeptCopy};
constexpr RepairHooks kDryRunHooks = {nullptr, nullptr, MakeCopy, DropCopy, KeptCopy};
constexpr RepairHooks kPlainHooks = {nullptr, nullptr, nullptr, nullptr, KeptCopy};

}  // namespace

void SetBackupServices(const BackupServices* given) {
  services = given;
}

const BackupServices* Backups() {
  return services;
}

int OpenBackupDir(const char* dir) {
  int error = services->open(dir);
  opened = error == 0;
  return error;
}

void KeepBackupIn(const char* dir) {
  // Only the pointer is kept, so the string must last until the first save.
  pendingDir = dir;
}

const RepairHooks* ActiveBackupHooks() {
  return services != nullptr && (opened || pendingDir != nullptr) ? BackupRepairHooks()
                                                                  : PlainRepairHooks();
}

const RepairHooks* PlainRepairHooks() {
  return services != nullptr && services->keptCopy != nullptr ? &kPlainHooks : nullptr;
}

const RepairHooks* BackupRepairHooks() {
  // Fetch the hooks anew for each repair: when the open fails, SaveBeforeChange returns without
  // setting savedLast, and an earlier repair's true would remain.
  savedLast = false;
  recordError = 0;
  return &kBackupHooks;
}

const RepairHooks* DryRunRepairHooks() {
  return &kDryRunHooks;
}

bool BackupSavedLast() {
  return savedLast;
}

int BackupRecordError() {
  return recordError;
}
