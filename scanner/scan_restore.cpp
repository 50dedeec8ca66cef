// kestrum-scan --restore: the originals of a backup put back, through the backup's hooks.
#include "scanner/scan_restore.h"

#include <cstdio>

#include "scanner/backup.h"
#include "scanner/reasons.h"
#include "scanner/scan_output.h"

using scanout::Diagnostic;
using scanout::kProgram;
using scanout::Put;
using scanout::PutJsonString;
using scanout::PutLine;

// Opens the backup, then takes one result at a time from nextRestore until it answers nonzero;
// each is counted and reported before the next is asked for. A backup that cannot be opened ends
// with 2, before any summary.
int RestoreBackup(const ScanOptions& options) {
  char text[512];
  int error = Backups()->openRestore(options.restoreDir, options.pathCount, options.paths);
  if (error != 0) {
    FormatReason(text, sizeof text, "cannot read the backup's manifest", nullptr, error);
    scanout::PutError(options.restoreDir, text, options.json);
    return 2;
  }
  // One object serves every turn of the loop, so a result has to be written out before the next
  // call.
  static RestoreResult result;
  unsigned long restored = 0;
  unsigned long notRestored = 0;
  while (Backups()->nextRestore(&result) == 0) {
    const char* words = result.state == kRestored          ? "restored"
                        : result.state == kAlreadyRestored ? "already restored"
                                                           : "not restored";
    // A file already restored counts as restored: 3 restored, 2 already restored and 1 not
    // restored give "5 files restored, 1 not restored" and exit status 2.
    if (result.state == kNotRestored) {
      ++notRestored;
    } else {
      ++restored;
    }
    if (options.json) {
      // The record stays open after this call: each member added below brings its own leading
      // comma, and the last Put closes it.
      scanout::PutJsonRecord("restore", result.path);
      Put(",\"result\":\"");
      Put(words);
      Put("\"");
      if (result.backup != nullptr) {
        Put(",\"backup\":");
        PutJsonString(result.backup);
      }
      if (result.reason[0] != '\0') {
        Put(",\"reason\":");
        PutJsonString(result.reason);
      }
      Put("}\n");
    }
    PutLine(result.path, words, result.reason[0] != '\0' ? result.reason : nullptr);
    scanout::FlushLog();
  }
  if (options.json) {
    snprintf(text, sizeof text, ",\"restored\":%lu,\"notRestored\":%lu}\n", restored, notRestored);
    scanout::PutJsonRecord("restoreSummary", nullptr);
    Put(text);
  }
  snprintf(text, sizeof text, "%s: %lu files restored, %lu not restored\n", kProgram, restored,
           notRestored);
  Diagnostic(text);
  // A run that yields no results also ends with 0.
  return notRestored > 0 ? 2 : 0;
}
