// File repair: restores a file infected by TarnVirus.1303 in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entrypoint/entrypoint.h"
#include "platform/dos.h"
#include "scanner/detect.h"
#include "scanner/virus.h"

enum RepairStatus : uint8_t {
  kRepairDone,
  // Nothing was changed:
  kRepairNoAttributes,     // the attributes could not be read
  kRepairCannotOpen,       // the file could not be opened for reading
  kRepairNoStamp,          // its date and time could not be read
  kRepairLocatorFailed,    // the entry point could not be located (see locator)
  kRepairReadFailed,       // a read of the file failed
  kRepairNoBody,           // no complete virus body at the entry point
  kRepairExeHeader,        // the file begins with an EXE header, which holds its entry point
  kRepairCannotOpenWrite,  // the file could not be opened for writing
  kRepairChanged,          // the file no longer carries the body it carried a moment ago
  kRepairReplaced,         // the path leads to another file than the one tested
  kRepairVolumeRefused,    // the drive refuses every change (error says why: a read-only
                           // image, a damaged volume)
  // The file was changed, then its first bytes put back, so that it is exactly as it was
  // (unless headLost):
  kRepairWriteFailed,  // the three saved bytes could not be written
  kRepairCutFailed,    // the file could not be cut at the entry point
  kRepairNoEffect,     // a write or the cut was reported done, but the file, read back, does
                       // not show it
  kRepairCheckFailed,  // the file could not be read back after a write or the cut
  // The file's content is disinfected, but:
  kRepairFlushFailed,       // it could not be written through to the disk
  kRepairStampNotRestored,  // its date and time could not be put back
  kRepairAttrNotRestored,   // its attributes could not be put back
  kRepairStampNotKept,      // its date and time, put back, read back otherwise (see stampShown)
  kRepairModeNotKept,       // its attributes or permissions, put back, read back otherwise
  kRepairStillInfected,     // another layer lies beneath that cannot be removed (an EXE header,
                            // a body cut short)
  kRepairNotRetested,       // it could not be tested again for a further layer
  // Nothing was changed (RepairHooks):
  kRepairBackupFailed,  // the original could not be saved before the repair (error: why)
  kRepairNoCopy,        // a dry run could not copy the file to work on (error: why)
  kRepairBackupCopy,    // the file is one of the backup's own copies, which is never repaired
};

struct RepairReport {
  RepairStatus status;
  int error;                 // the system's error number of the failed step, 0 if none
  EntryPointResult locator;  // the entry offset, or the locator's failure
  // What the repair did.
  uint16_t layers;          // layers of the virus removed (a file can be infected again)
  uint32_t bytesAfterBody;  // bytes that followed a virus body, cut off with it
  bool completed;           // the first layer was an interrupted repair, now completed
  bool contentClean;        // every layer found was removed: the bytes are the clean program's
                            // (unless kRepairNotRetested: a further layer could not be looked for)
  bool headLost;            // a failed step whose first bytes could not be put back either
  bool protectionLost;      // nothing was written, but the write protection lifted for the
                            // repair could not be put back
  // For kRepairModeNotKept and kRepairStampNotKept: what was put back and what the file showed
  // afterwards (a host's permission bits or DOS's attribute byte; the stamps).
  uint32_t modeSaved;
  uint32_t modeShown;
  dos::FileStamp stampSaved;
  dos::FileStamp stampShown;
};

// What a caller adds around a repair: a backup of the original before its first change and a
// record of what the repair did, or a dry run that changes nothing.
// What beforeChange answers for a file that is one of the backup's own copies.
inline constexpr int kBackupOwnCopy = -1;

struct RepairHooks {
  // Called once the body is verified and the file open for writing (writer, the file tested),
  // before anything of it changes; info and stamp are as the repair found them.  0 to go on,
  // or an error number: the repair then changes nothing and ends with kRepairBackupFailed
  // (kBackupOwnCopy: with kRepairBackupCopy).
  int (*beforeChange)(const char* path, int writer, const dos::FileInfo& info,
                      const dos::FileStamp& stamp);
  // Called when the repair is over (not in a dry run), with writer still open and flushed:
  // done is what RepairFile answers, unless the close that follows fails.
  void (*afterChange)(const char* path, int writer, const RepairReport& report, int16_t done);
  // A dry run when not null: the file itself is only read, and the layers are removed from a
  // copy that this makes of the file open at reader (a handle for reading and writing, or -1,
  // with the error in dos::LastError); dropCopy closes the copy afterwards.
  int (*makeCopy)(int reader);
  void (*dropCopy)(int copy);
  // When not null: called once the body is verified, before anything else, with the handle the
  // file is open at for reading; true when the file is a copy a backup keeps (found below a
  // backup's trees, whichever run made it).  The repair then changes nothing and ends with
  // kRepairBackupCopy, in a dry run as well.
  bool (*keptCopy)(const char* path, int handle);
};

// Restores the file at path: the three bytes the virus body keeps at SavedBytesOffset go back
// to offsets 0-2, the file is cut at the entry point, and its attributes (on a host every
// permission bit) and date and time are put back.  While the file is still infected after that
// it is repaired again, layer by layer.  A file in the state an interrupted repair leaves (see
// HasInterruptedRepair) is cut at its body.
//
// Before anything is changed, the body at the entry point must begin with the signature and be
// readable up to the saved bytes, the entry offset must be at least 3, and the file must not
// begin with an EXE header; otherwise the file is left exactly as it was.  Every step acts on
// the file first opened (never through a symbolic link, the file opened for writing checked to
// be the same one), and when tested is given, that must be the file tested.  The write of the
// first bytes and the cut are each read back (the first bytes and the size the file shows);
// when a step fails, or was reported done but does not show, the file's first bytes are put
// back and checked, so that it is exactly the infected original.  The read-only attribute is
// cleared only when the file cannot be opened for writing otherwise.
//
// Answers 1 when the file is disinfected and written through to the disk, 0 when it is not;
// report, when given, tells what happened (a 1 with a status other than kRepairDone: the date
// and time or the attributes were not put back).
//
// hooks, when given, are called around the change (see RepairHooks).  In a dry run the answer
// and the report say what the repair would do; the file is opened for writing only to learn
// whether it can be (a read-only file is taken to be writable once its protection is lifted).
int16_t RepairFile(const char* path, RepairReport* report = nullptr,
                   const dos::FileInfo* tested = nullptr, const RepairHooks* hooks = nullptr);

// A repair planned before it is made (kestrum-scan's test workers plan them while the first
// thread makes those before): what a look at the file through a handle for reading found, the
// file changed in nothing.
struct RepairPlan {
  bool ready;        // the look found a body to remove, the file is no copy a backup keeps
  bool interrupted;  // the body lies at the end of a file whose head is back already
  int8_t headLength;
  uint8_t head[SavedBytesCount];   // the file's first bytes
  uint8_t saved[SavedBytesCount];  // the body's saved bytes, which go back to the head
  uint32_t entry;                  // where the body begins, and the file is cut
  dos::FileInfo info;              // which file, its length, attributes and status change time
  dos::FileStamp stamp;            // its date and time
};

// Plans the repair of the file at path that TestFile has open at fd, for reading (test: its
// verdict so far, infected or an interrupted repair): the look RepairFile makes before its
// first change, the same file and the same checks (hooks: only keptCopy counts).  The file is
// only read; fd stays open, positioned anywhere.  plan->ready says whether the repair can be
// made as planned.
void PlanRepair(const char* path, int fd, const FileTest& test, const RepairHooks* hooks,
                RepairPlan* plan);

// What CommitRepair answers for a file that is not as planned.
inline constexpr int16_t kRepairNotAsPlanned = -1;

// Makes the repair planned, as RepairFile would make it with the plain hooks (PlainRepairHooks)
// and the flush put off as PutOffFlushes says, once the file opened for writing shows itself
// as planned: the same file with the same length, attributes, permissions, status change time,
// date and time, and, read again through that handle, the same head, the same body at the same
// entry point and the same saved bytes.  Otherwise nothing is changed and the answer is
// kRepairNotAsPlanned: the file is to be tested again and repaired from the start.  Else
// RepairFile's answer, and report as RepairFile fills it (an open for writing that is refused
// included).  A read-only file is never planned ready: RepairFile lifts its protection.
int16_t CommitRepair(const char* path, const RepairPlan& plan, RepairReport* report);

// With on, a repair without hooks that want the file flushed (afterChange) leaves its flush to
// the caller: the file goes through dos::DeferCommit, and an answer of 1 means disinfected once
// dos::CommitDeferred has succeeded; the caller says nothing of the file before that.  Off
// (each repair flushes its file itself) until called.
void PutOffFlushes(bool on);

// A short English text for a status ("cannot open for writing").
const char* RepairStatusText(RepairStatus status);

// Why a repair did not end as it should: the status's text with the system's error or the
// locator's failed step ("cannot open for writing: Read-only file system"), or with what was
// put back and what the file shows ("permissions not restored (was 2755, now 755)").
void FormatRepairReason(const RepairReport& report, char* reason, size_t size);
