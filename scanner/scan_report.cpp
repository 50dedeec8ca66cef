// kestrum-scan's report of one file tested, and its repair.
#include "scanner/scan_report.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "scanner/backup.h"
#include "scanner/reasons.h"
#include "scanner/repair.h"
#include "scanner/scan_output.h"
#include "scanner/virus.h"

using scanout::Put;
using scanout::PutJsonString;
using scanout::PutLine;

uint32_t repairsMade = 0;

namespace {

// Which file each of the last repairs acted on: repair n at n % kRepairLog.  A host keeps more
// than kestrum-scan's slots can see made while they wait; DOS, whose scan reports each file
// before the next is tested, keeps one.
constexpr uint32_t kRepairLog = platform::kHostRules ? 1024 : 1;
struct RepairedFile {
  uint64_t device;
  uint64_t inode;
  bool known;
};
RepairedFile repairLog[kRepairLog];

constexpr const char kFoundText[] = "TarnVirus.1303 FOUND";
constexpr const char kInterruptedText[] =
    "interrupted repair (first bytes put back, virus body still at the end)";

// Why such a file is not repaired.
constexpr const char kInsideArchive[] =
    "inside an archive (extract it, repair the file, pack it again)";
constexpr const char kStandardInput[] = "standard input (save it to a file, then repair that)";

}  // namespace

void NoteRepair(const FileTest& test) {
  RepairedFile& entry = repairLog[repairsMade % kRepairLog];
  entry.known = test.identified;
  entry.device = test.file.device;
  entry.inode = test.file.inode;
  ++repairsMade;
}

bool RepairedSince(uint32_t before, const FileTest& test) {
  const uint32_t since = repairsMade - before;
  if (since == 0) return false;
  if (!test.identified || since > kRepairLog) return true;
  for (uint32_t n = before; n != repairsMade; ++n) {
    const RepairedFile& entry = repairLog[n % kRepairLog];
    if (!entry.known || (entry.device == test.file.device && entry.inode == test.file.inode)) {
      return true;
    }
  }
  return false;
}

void ReportFile(const char* path, const char* file, FileTest& test, const ScanOptions& options,
                Totals* totals, const FilePlace& place, const PreparedRepair* prepared) {
  ++totals->tested;
  char reason[256];
  const char* error = nullptr;
  switch (test.verdict) {
    case kVerdictClean:
      if (test.interruptedRepair) break;  // the body is still there, reported as found
      if (options.json) {
        scanout::PutJsonRecord("file", path, place.container, place.inside);
        Put(",\"result\":\"clean\"}\n");
      }
      return;
    case kVerdictCannotOpen:
      FormatReason(reason, sizeof reason, "cannot open", nullptr, test.error);
      error = reason;
      break;
    case kVerdictLocatorFailed:
      if (test.locator.error == 0) {
        // The format's structure runs past the end of the file (an .OBJ that is no object
        // module of this kind, a header cut short): there is no entry point, so nothing there
        // can carry the virus.  A read or seek that the system refused stays an error.
        if (options.json) {
          snprintf(reason, sizeof reason,
                   "no entry point: %s -> %s: structure runs past the end of the file",
                   test.locator.failure->module, test.locator.failure->step);
          scanout::PutJsonRecord("file", path, place.container, place.inside);
          Put(",\"result\":\"clean\",\"reason\":");
          PutJsonString(reason);
          Put("}\n");
        }
        return;
      }
      FormatReason(reason, sizeof reason, "cannot locate entry point", test.locator.failure,
                   test.locator.error);
      error = reason;
      break;
    case kVerdictReadFailed:
      FormatReason(reason, sizeof reason, "cannot read at entry point", nullptr, test.error);
      error = reason;
      break;
    case kVerdictChanged:
      error = kChangedText;
      break;
    case kVerdictInfected:
      break;
  }
  if (error != nullptr) {
    ++totals->errors;
    scanout::PutError(path, error, options.json, true, place.container, place.inside);
    return;
  }

  ++totals->infected;
  if (options.json) {
    scanout::PutJsonRecord("file", path, place.container, place.inside);
    Put(",\"result\":\"infected\",\"virus\":\"");
    Put(kVirusName);
    Put("\"");
    if (test.interruptedRepair) Put(",\"interruptedRepair\":true");
  }
  PutLine(path, kFoundText, test.interruptedRepair ? kInterruptedText : nullptr);
  if (options.disinfect && (place.container != nullptr || place.standardInput)) {
    // Nothing that is not a file on disk is repaired: an error.
    ++totals->errors;
    const char* why = place.container != nullptr ? kInsideArchive : kStandardInput;
    const char* first = options.dryRun ? "would refuse" : "not disinfected";
    if (options.json) {
      Put(options.dryRun ? ",\"dryRun\":true,\"wouldDisinfect\":false" : ",\"disinfected\":false");
      Put(",\"problem\":true,\"reason\":");
      PutJsonString(why);
      Put("}\n");
    }
    PutLine(path, first, why);
    return;
  }
  if (options.disinfect) {
    RepairReport report;
    int16_t done;
    if (prepared != nullptr) {
      report = prepared->report;
      done = prepared->done;
    } else {
      const RepairHooks* hooks = options.dryRun                 ? DryRunRepairHooks()
                                 : options.backupDir != nullptr ? BackupRepairHooks()
                                                                : PlainRepairHooks();
      done = RepairFile(file, &report, test.identified ? &test.file : nullptr, hooks);
      if (!options.dryRun) NoteRepair(test);
    }
    char text[512];
    if (options.dryRun) {
      scanout::DescribeDryRun(report, done, text, sizeof text);
    } else {
      scanout::DescribeRepair(report, done, text, sizeof text);
    }
    if (done) ++totals->disinfected;
    // A repair that did not end exactly as it should is an error, even when the content is
    // clean (the date and time or the attributes not put back, the flush failed).
    if (!done || report.status != kRepairDone) ++totals->errors;
    const bool saved = options.backupDir != nullptr && BackupSavedLast();
    if (options.json) {
      if (options.dryRun) {
        Put(done ? ",\"dryRun\":true,\"wouldDisinfect\":true"
                 : ",\"dryRun\":true,\"wouldDisinfect\":false");
      } else {
        Put(done ? ",\"disinfected\":true" : ",\"disinfected\":false");
      }
      // A repair that is an error (see above) says so, whatever its content became.
      if (!done || report.status != kRepairDone) Put(",\"problem\":true");
      char numbers[96];
      if (report.layers > 1) {
        snprintf(numbers, sizeof numbers, ",\"layers\":%u", static_cast<unsigned>(report.layers));
        Put(numbers);
      }
      if (report.bytesAfterBody > 0) {
        snprintf(numbers, sizeof numbers, ",\"bytesAfterBody\":%lu",
                 static_cast<unsigned long>(report.bytesAfterBody));
        Put(numbers);
      }
      if (saved) {
        Put(",\"backup\":");
        PutJsonString(Backups()->lastCopy());
      }
      // The text line's words after its first words ("disinfected", "not disinfected",
      // "would disinfect", "would refuse") and their ": " or "; ", when there are any.
      const char* first = options.dryRun ? (done ? "would disinfect" : "would refuse")
                                         : (done ? "disinfected" : "not disinfected");
      const char* rest = text + strlen(first);
      if (*rest != '\0') {
        Put(",\"reason\":");
        PutJsonString(rest + 2);
      }
      Put("}\n");
    }
    PutLine(path, text, nullptr);
    if (saved && BackupRecordError() != 0) {
      ++totals->errors;
      FormatReason(reason, sizeof reason, "the backup's record of the repair not written", nullptr,
                   BackupRecordError());
      scanout::PutError(path, reason, options.json, true);
    }
    return;
  }
  if (options.json) Put("}\n");
}
