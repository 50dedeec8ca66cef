// File repair.
#include "scanner/repair.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "scanner/detect.h"
#include "scanner/reasons.h"
#include "scanner/virus.h"

namespace {

// Each repair's flush left to the caller (PutOffFlushes).
bool flushesPutOff = false;

// The body as read in an open file.
struct Body {
  uint32_t entry;
  int32_t length;  // bytes read
  uint8_t bytes[VirusBodyLength];
};
// 1.3 KB, not on the stack; one for each thread that plans repairs (kestrum-scan's workers).
KESTRUM_PER_THREAD Body body;

void Note(RepairReport* report, RepairStatus status, int error) {
  report->status = status;
  report->error = error;
}

bool IsExeHeader(const uint8_t* head, int32_t got) {
  return got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'));
}

// The file's first three bytes (fewer in a shorter file): the count read, or -1.
int32_t ReadHead(int fd, uint8_t* head) {
  if (dos::Seek(fd, 0, dos::kFromStart) != 0) return -1;
  return dos::Read(fd, head, SavedBytesCount);
}

// Finds the virus body in the open file of length bytes: at the entry point, or at the end of
// a file whose repair was interrupted (*interrupted then says so).  kRepairDone when the body
// can be used: it begins with the signature, reaches the saved bytes, and leaves room for the
// three bytes in front of it.
RepairStatus FindBody(const char* path, int fd, platform::FileOffset length, bool* interrupted,
                      RepairReport* report) {
  *interrupted = false;
  report->error = 0;
  if (dos::Seek(fd, 0, dos::kFromStart) != 0) {
    report->error = dos::LastError();
    return kRepairReadFailed;
  }
  report->locator = LocateEntryPoint(path, fd);
  if (report->locator.failure != nullptr) {
    report->error = report->locator.error;
    return kRepairLocatorFailed;
  }
  body.entry = report->locator.offset;
  body.length = dos::Read(fd, body.bytes, sizeof body.bytes);
  if (body.length < 0) {
    report->error = dos::LastError();
    return kRepairReadFailed;
  }
  if (body.length >= static_cast<int32_t>(SavedBytesOffset + SavedBytesCount) &&
      BytesDiffer(body.bytes, VirusSignature, kSignatureLength) == 0 &&
      body.entry >= SavedBytesCount) {
    return kRepairDone;
  }
  uint32_t at = 0;
  if (HasInterruptedRepair(fd, length, &at) != 0 &&
      dos::Seek(fd, platform::FileOffset(at), dos::kFromStart) == platform::FileOffset(at)) {
    body.entry = at;
    body.length = dos::Read(fd, body.bytes, sizeof body.bytes);
    if (body.length == static_cast<int32_t>(VirusBodyLength)) {
      *interrupted = true;
      return kRepairDone;
    }
  }
  return kRepairNoBody;
}

// What the file shows, read back through the system: its size and its first bytes.  A system
// can answer success to a write or a cut that never reaches the file (DOSBox on a FAT image
// ignores the zero-byte write that cuts), so each step is checked by what the file shows
// afterwards.
struct Shown {
  platform::FileOffset size;
  int32_t count;  // first bytes read
  uint8_t head[SavedBytesCount];
};

// False when the file cannot be read back; a read back that fails is tried once more.  A small
// file is read back whole (on a host), so that the look for a further layer that follows a cut
// costs no further system call.
bool ReadBack(int fd, Shown* shown) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    shown->size = dos::Seek(fd, 0, dos::kFromEnd);
    if (shown->size < 0) continue;
    dos::ReadAhead(fd, shown->size);
    if ((shown->count = ReadHead(fd, shown->head)) >= 0) return true;
  }
  return false;
}

bool Shows(const Shown& shown, const uint8_t* head, int32_t count, platform::FileOffset size) {
  return shown.size == size && shown.count == count &&
         BytesDiffer(shown.head, head, static_cast<int16_t>(count)) == 0;
}

// Puts the file's first bytes back as this round found them (head, length bytes long), after a
// step that failed or did not take effect, while the file has that length: true when the file,
// read back, then shows them.  Bytes it still shows are not written again.
bool PutHeadBack(int fd, const uint8_t* head, int32_t count, platform::FileOffset length) {
  Shown shown;
  if (ReadBack(fd, &shown) && Shows(shown, head, count, length)) return true;
  return dos::Seek(fd, 0, dos::kFromStart) == 0 &&
         dos::Write(fd, head, static_cast<uint16_t>(count)) == count && ReadBack(fd, &shown) &&
         Shows(shown, head, count, length);
}

// Removes the layers of the virus through fd (open for reading and writing) while the file
// carries one.  The report says how far it came.
void RemoveLayers(const char* path, int fd, platform::FileOffset length, RepairReport* report) {
  for (;;) {
    uint8_t head[SavedBytesCount];
    int32_t headLength = ReadHead(fd, head);
    if (headLength < 0) {
      Note(report, report->layers > 0 ? kRepairNotRetested : kRepairReadFailed, dos::LastError());
      return;
    }
    bool interrupted = false;
    RepairStatus found = FindBody(path, fd, length, &interrupted, report);
    if (found == kRepairNoBody && report->layers > 0) {
      // Clean now, unless the entry point still holds the signature of a body that cannot be
      // used (cut short, or too close to the start).
      if (body.length >= static_cast<int32_t>(kSignatureLength) &&
          BytesDiffer(body.bytes, VirusSignature, kSignatureLength) == 0) {
        Note(report, kRepairStillInfected, 0);
      }
      return;
    }
    if (found != kRepairDone && report->layers > 0) {
      report->status = kRepairNotRetested;
      return;
    }
    if (found != kRepairDone) {
      // Nothing was written in this round: the file is as the last one left it.
      report->status = found == kRepairNoBody ? kRepairChanged : found;
      return;
    }
    if (IsExeHeader(head, headLength)) {
      Note(report, report->layers > 0 ? kRepairStillInfected : kRepairExeHeader, 0);
      return;
    }
    // The program's own first bytes (after an interrupted repair the file begins with them).
    const uint8_t* saved = body.bytes + SavedBytesOffset;
    Shown shown;
    if (!interrupted) {
      int32_t written = -2;
      if (dos::Seek(fd, 0, dos::kFromStart) == 0) written = dos::Write(fd, saved, SavedBytesCount);
      if (written != static_cast<int32_t>(SavedBytesCount)) {
        // A failed or short write: the head goes back, the file is as this round found it.
        Note(report, kRepairWriteFailed, written == -1 || written == -2 ? dos::LastError() : 0);
        report->headLost = !PutHeadBack(fd, head, headLength, length);
        return;
      }
      // Checked before the cut, so that a write that did not take effect never leaves the
      // virus's jump in a file cut short of its body.
      if (!ReadBack(fd, &shown)) {
        Note(report, kRepairCheckFailed, dos::LastError());
        report->headLost = !PutHeadBack(fd, head, headLength, length);
        return;
      }
      if (!Shows(shown, saved, SavedBytesCount, length)) {
        Note(report, kRepairNoEffect, 0);
        report->headLost = !PutHeadBack(fd, head, headLength, length);
        return;
      }
    } else if (report->layers == 0) {
      report->completed = true;
    }
    bool cut = dos::ChangeSize(fd, static_cast<platform::FileOffset>(body.entry)) == 0;
    int cutError = cut ? 0 : dos::LastError();
    bool readable = ReadBack(fd, &shown);
    if (!readable ||
        !Shows(shown, saved, SavedBytesCount, static_cast<platform::FileOffset>(body.entry))) {
      if (!cut) {
        Note(report, kRepairCutFailed, cutError);
      } else {
        Note(report, readable ? kRepairNoEffect : kRepairCheckFailed,
             readable ? 0 : dos::LastError());
      }
      // The head goes back while the file shows its whole length; one whose length cannot be
      // read, or that was cut only in part, is left as it is.
      report->headLost =
          !readable || shown.size != length || !PutHeadBack(fd, head, headLength, length);
      return;
    }
    platform::FileOffset bodyEnd = static_cast<platform::FileOffset>(body.entry) +
                                   static_cast<platform::FileOffset>(VirusBodyLength);
    if (length > bodyEnd) report->bytesAfterBody += static_cast<uint32_t>(length - bodyEnd);
    ++report->layers;
    length = static_cast<platform::FileOffset>(body.entry);
  }
}

// A dry run: what the repair of the file verified at reader would do, worked out on a copy of
// it.  The file itself is opened for writing only to learn whether it can be.
int16_t PredictRepair(const char* path, int reader, const dos::FileInfo& info,
                      const RepairHooks& hooks, RepairReport* report) {
  int writer = dos::OpenNoLink(path, dos::kReadWrite);
  int error = dos::LastError();
  if (writer >= 0) {
    dos::Close(writer);
  } else if (dos::RefusesChanges(error)) {
    // As the repair says it: the drive's own reason, whatever the file's attributes.
    Note(report, kRepairVolumeRefused, error);
    dos::Close(reader);
    return 0;
  } else if ((info.attributes & dos::kAttrReadOnly) == 0 ||
             !dos::CouldLiftProtection(path, reader)) {
    // The repair would lift a write protection only where it can, and otherwise fail with
    // the open's own error.
    Note(report, kRepairCannotOpenWrite, error);
    dos::Close(reader);
    return 0;
  }
  int copy = hooks.makeCopy(reader);
  error = dos::LastError();
  dos::Close(reader);
  if (copy < 0) {
    Note(report, kRepairNoCopy, error);
    return 0;
  }
  RemoveLayers(path, copy, info.length, report);
  hooks.dropCopy(copy);
  report->contentClean =
      report->layers > 0 && (report->status == kRepairDone || report->status == kRepairNotRetested);
  return report->contentClean ? 1 : 0;
}

void ResetReport(RepairReport* report) {
  report->status = kRepairDone;
  report->error = 0;
  report->locator = EntryPointResult{0, nullptr, 0};
  report->layers = 0;
  report->bytesAfterBody = 0;
  report->completed = false;
  report->contentClean = false;
  report->headLost = false;
  report->protectionLost = false;
  report->modeSaved = report->modeShown = 0;
  report->stampSaved = report->stampShown = dos::FileStamp{0, 0, 0, 0};
}

// The same date and time, to the host's full modification time.
bool SameStamp(const dos::FileStamp& a, const dos::FileStamp& b) {
  return a.time == b.time && a.date == b.date && a.hostSeconds == b.hostSeconds &&
         a.hostNanos == b.hostNanos;
}

// The file's first bytes as a look found them.
struct Head {
  int32_t length;
  uint8_t bytes[SavedBytesCount];
};

// The look through a handle for reading (fd) that comes before any change: which file it is
// (when tested is given, it must be that one), its attributes, date and time, its head and its
// body (in body).  kRepairDone when the body can be used; otherwise the status to report, with
// report->error set.
RepairStatus LookAtFile(const char* path, int fd, const dos::FileInfo* tested, dos::FileInfo* info,
                        dos::FileStamp* stamp, Head* head, bool* interrupted,
                        RepairReport* report) {
  *interrupted = false;
  RepairStatus looked = kRepairDone;
  if (dos::GetFileInfo(path, fd, info) != 0) {
    report->error = dos::LastError();
    return kRepairNoAttributes;
  }
  // A small file is read in one go (on a host): its head, its entry point and its body then
  // cost no further system call.
  dos::ReadAhead(fd, info->length);
  if (tested != nullptr && !dos::SameFile(*info, *tested)) {
    looked = kRepairReplaced;
  } else if (dos::GetFileStamp(fd, stamp) != 0) {
    looked = kRepairNoStamp;
  } else if ((head->length = ReadHead(fd, head->bytes)) < 0) {
    looked = kRepairReadFailed;
  } else if (IsExeHeader(head->bytes, head->length)) {
    looked = kRepairExeHeader;
  } else {
    return FindBody(path, fd, info->length, interrupted, report);
  }
  report->error = looked == kRepairNoStamp || looked == kRepairReadFailed ? dos::LastError() : 0;
  return looked;
}

// Removes the layers through writer, the handle for reading and writing on the file whose
// attributes and stamp were found before any change (cleared: its read-only protection has been
// lifted for the repair), then puts the date and time and the attributes back, flushes the file
// (or puts the flush off), reads all of it back and closes writer.  RepairFile's answer.
int16_t FinishRepair(const char* path, int writer, platform::FileOffset length,
                     const dos::FileInfo& info, const dos::FileStamp& stamp, bool cleared,
                     const RepairHooks* hooks, RepairReport* report) {
  RemoveLayers(path, writer, length, report);
  bool wrote = report->layers > 0 || report->status == kRepairWriteFailed ||
               report->status == kRepairCutFailed || report->status == kRepairNoEffect ||
               report->status == kRepairCheckFailed || report->status == kRepairStillInfected;
  report->contentClean =
      report->layers > 0 && (report->status == kRepairDone || report->status == kRepairNotRetested);

  // The date and time, then every permission bit (writing clears set-user-ID and set-group-ID),
  // then the flush, all through the handle that wrote.
  bool stamped = !wrote || dos::SetFileStamp(writer, &stamp) == 0;
  int stampError = stamped ? 0 : dos::LastError();
  bool restored = (!wrote && !cleared) || dos::RestoreFileInfo(path, writer, &info) == 0;
  int restoreError = restored ? 0 : dos::LastError();
  const bool putOff = flushesPutOff && (hooks == nullptr || hooks->afterChange == nullptr);
  bool flushed = (putOff ? dos::DeferCommit(writer) : dos::Commit(writer)) == 0;
  int flushError = flushed ? 0 : dos::LastError();
  // Both read back: a system can answer success to a change it did not make (a set-group-ID
  // bit for a group the user is not in is dropped silently), and only what the file shows
  // counts.
  bool modeKept = true;
  bool stampKept = true;
  if (restored && (wrote || cleared)) {
    dos::FileInfo shown;
    if (dos::GetFileInfo(path, writer, &shown) != 0) {
      restored = false;
      restoreError = dos::LastError();
    } else if (shown.hostMode != info.hostMode || shown.attributes != info.attributes) {
      modeKept = false;
      report->modeSaved = platform::kHostRules ? info.hostMode : info.attributes;
      report->modeShown = platform::kHostRules ? shown.hostMode : shown.attributes;
    }
  }
  if (stamped && wrote) {
    dos::FileStamp shown;
    if (dos::GetFileStamp(writer, &shown) != 0) {
      stamped = false;
      stampError = dos::LastError();
    } else if (!SameStamp(shown, stamp)) {
      stampKept = false;
      report->stampSaved = stamp;
      report->stampShown = shown;
    }
  }
  // What a repair that changed the file ended with: the first step that did not hold.
  auto settle = [&](RepairReport* r) {
    if (r->status != kRepairDone) return;
    if (!flushed) {
      Note(r, kRepairFlushFailed, flushError);
    } else if (!stamped) {
      Note(r, kRepairStampNotRestored, stampError);
    } else if (!stampKept) {
      Note(r, kRepairStampNotKept, 0);
    } else if (!restored) {
      Note(r, kRepairAttrNotRestored, restoreError);
    } else if (!modeKept) {
      Note(r, kRepairModeNotKept, 0);
    }
  };
  if (hooks != nullptr && hooks->afterChange != nullptr) {
    RepairReport after = *report;
    settle(&after);
    hooks->afterChange(path, writer, after, after.contentClean && flushed ? 1 : 0);
  }
  if (dos::Close(writer) != 0 && flushed) {
    flushed = false;
    flushError = dos::LastError();
  }
  settle(report);
  return report->contentClean && flushed ? 1 : 0;
}

int16_t Repair(const char* path, RepairReport* report, const dos::FileInfo* tested,
               const RepairHooks* hooks) {
  ResetReport(report);

  // First a look through a handle for reading only, which changes nothing.
  int fd = dos::OpenNoLink(path, dos::kRead);
  if (fd < 0) {
    // A link or no regular file under the name: not the file tested, nor one to repair.
    int error = dos::LastError();
    if (platform::kHostRules && error == dos::kErrorNotAFile) {
      Note(report, kRepairReplaced, 0);
    } else {
      Note(report, kRepairCannotOpen, error);
    }
    return 0;
  }
  dos::FileInfo info;
  dos::FileStamp stamp;
  Head head;
  bool interrupted = false;
  RepairStatus looked = LookAtFile(path, fd, tested, &info, &stamp, &head, &interrupted, report);
  if (looked != kRepairDone) {
    report->status = looked;
    dos::Close(fd);
    return 0;
  }

  if (hooks != nullptr && hooks->keptCopy != nullptr && hooks->keptCopy(path, fd)) {
    Note(report, kRepairBackupCopy, 0);
    dos::Close(fd);
    return 0;
  }
  if (hooks != nullptr && hooks->makeCopy != nullptr) {
    return PredictRepair(path, fd, info, *hooks, report);
  }

  // Then the repair itself, through a handle for reading and writing.  The read-only bit is
  // cleared only when the file cannot be opened for writing with it; when it cannot be cleared
  // either (a read-only file system, a CD-ROM), the open's own failure is the reason.
  bool cleared = false;
  int writer = dos::OpenNoLink(path, dos::kReadWrite);
  if (writer < 0 && dos::RefusesChanges(dos::LastError())) {
    Note(report, kRepairVolumeRefused, dos::LastError());
    dos::Close(fd);
    return 0;
  }
  if (writer < 0 && (info.attributes & dos::kAttrReadOnly) != 0) {
    int openError = dos::LastError();
    if (dos::SetHandleAttributes(
            path, fd, static_cast<uint16_t>(info.attributes & ~dos::kAttrReadOnly)) != 0) {
      Note(report, kRepairCannotOpenWrite, openError);
      dos::Close(fd);
      return 0;
    }
    cleared = true;
    writer = dos::OpenNoLink(path, dos::kReadWrite);
  }
  dos::FileInfo now;
  RepairStatus opened = kRepairDone;
  int error = 0;
  if (writer < 0) {
    error = dos::LastError();
    opened = platform::kHostRules && error == dos::kErrorNotAFile ? kRepairReplaced
                                                                  : kRepairCannotOpenWrite;
    if (opened == kRepairReplaced) error = 0;
  } else if (dos::GetFileInfo(path, writer, &now) != 0) {
    opened = kRepairNoAttributes;
    error = dos::LastError();
  } else if (!dos::SameFile(now, info)) {
    opened = kRepairReplaced;  // the other file is left alone: nothing more is done through it
  } else if (hooks != nullptr && hooks->beforeChange != nullptr &&
             (error = hooks->beforeChange(path, writer, info, stamp)) != 0) {
    opened = error == kBackupOwnCopy ? kRepairBackupCopy : kRepairBackupFailed;
    if (error == kBackupOwnCopy) error = 0;
  }
  if (opened != kRepairDone) {
    if (writer >= 0) dos::Close(writer);
    if (cleared) {
      // The protection goes back, and is read back: only then is the file as it was.
      dos::FileInfo shown;
      report->protectionLost =
          dos::RestoreFileInfo(path, fd, &info) != 0 || dos::GetFileInfo(path, fd, &shown) != 0 ||
          shown.hostMode != info.hostMode || shown.attributes != info.attributes;
    }
    dos::Close(fd);
    Note(report, opened, error);
    return 0;
  }
  dos::Close(fd);
  dos::ReadAhead(writer, now.length);
  return FinishRepair(path, writer, now.length, info, stamp, cleared, hooks, report);
}

// The same file, as it was: the same identity, length, attributes and permissions, status
// change time, and date and time.
bool Unchanged(const dos::FileInfo& info, const dos::FileStamp& stamp, const RepairPlan& plan) {
  return dos::SameFile(info, plan.info) && info.length == plan.info.length &&
         info.attributes == plan.info.attributes && info.hostMode == plan.info.hostMode &&
         info.changed == plan.info.changed && SameStamp(stamp, plan.stamp);
}

}  // namespace

void PutOffFlushes(bool on) {
  flushesPutOff = on;
}

int16_t RepairFile(const char* path, RepairReport* report, const dos::FileInfo* tested,
                   const RepairHooks* hooks) {
  RepairReport own;
  return Repair(path, report != nullptr ? report : &own, tested, hooks);
}

void PlanRepair(const char* path, int fd, const FileTest& test, const RepairHooks* hooks,
                RepairPlan* plan) {
  plan->ready = false;
  RepairReport report;
  ResetReport(&report);
  Head head;
  bool interrupted = false;
  // A read-only file is left to RepairFile, which lifts its protection through a handle of
  // its own when it must.
  if (LookAtFile(path, fd, test.identified ? &test.file : nullptr, &plan->info, &plan->stamp, &head,
                 &interrupted, &report) != kRepairDone ||
      (plan->info.attributes & dos::kAttrReadOnly) != 0 ||
      (hooks != nullptr && hooks->keptCopy != nullptr && hooks->keptCopy(path, fd))) {
    return;
  }
  plan->interrupted = interrupted;
  plan->entry = body.entry;
  plan->headLength = static_cast<int8_t>(head.length);
  memcpy(plan->head, head.bytes, sizeof plan->head);
  memcpy(plan->saved, body.bytes + SavedBytesOffset, sizeof plan->saved);
  plan->ready = true;
}

int16_t CommitRepair(const char* path, const RepairPlan& plan, RepairReport* report) {
  RepairReport own;
  if (report == nullptr) report = &own;
  ResetReport(report);
  if (!plan.ready) return kRepairNotAsPlanned;
  // A refused open changes nothing, and is reported as RepairFile reports it (the plan holds no
  // read-only file, whose protection RepairFile would lift).
  int writer = dos::OpenNoLink(path, dos::kReadWrite);
  if (writer < 0) {
    int error = dos::LastError();
    if (platform::kHostRules && error == dos::kErrorNotAFile) {
      Note(report, kRepairReplaced, 0);
    } else {
      Note(report, dos::RefusesChanges(error) ? kRepairVolumeRefused : kRepairCannotOpenWrite,
           error);
    }
    return 0;
  }
  dos::FileInfo now;
  dos::FileStamp stamp;
  bool same = dos::GetFileInfo(path, writer, &now) == 0 && dos::GetFileStamp(writer, &stamp) == 0 &&
              Unchanged(now, stamp, plan);
  if (same) {
    // The bytes the plan rests on, read again through this handle: a change that left the
    // length and the times as they were (within the times' resolution) still shows here.
    dos::ReadAhead(writer, now.length);
    Head head;
    bool interrupted = false;
    same = (head.length = ReadHead(writer, head.bytes)) == plan.headLength &&
           memcmp(head.bytes, plan.head, static_cast<size_t>(head.length)) == 0 &&
           FindBody(path, writer, now.length, &interrupted, report) == kRepairDone &&
           interrupted == plan.interrupted && body.entry == plan.entry &&
           memcmp(body.bytes + SavedBytesOffset, plan.saved, sizeof plan.saved) == 0;
  }
  if (!same) {
    dos::Close(writer);
    ResetReport(report);
    return kRepairNotAsPlanned;
  }
  return FinishRepair(path, writer, now.length, plan.info, plan.stamp, false, nullptr, report);
}

const char* RepairStatusText(RepairStatus status) {
  switch (status) {
    case kRepairDone:
      return "disinfected";
    case kRepairNoAttributes:
      return "cannot read attributes";
    case kRepairCannotOpen:
      return "cannot open";
    case kRepairNoStamp:
      return "cannot read date and time";
    case kRepairLocatorFailed:
      return "cannot locate entry point";
    case kRepairReadFailed:
      return "cannot read virus body";
    case kRepairNoBody:
      return "no complete virus body at entry point";
    case kRepairExeHeader:
      return "the entry point is in the EXE header";
    case kRepairCannotOpenWrite:
      return "cannot open for writing";
    case kRepairChanged:
      return "file changed since it was tested";
    case kRepairReplaced:
      return "file replaced since it was tested; neither file was changed";
    case kRepairVolumeRefused:
      return "";  // the error's own text says it all
    case kRepairWriteFailed:
      return "cannot write";
    case kRepairCutFailed:
      return "cannot cut the file";
    case kRepairNoEffect:
      return "the system reported the change but the file does not show it";
    case kRepairCheckFailed:
      return "cannot read the change back";
    case kRepairFlushFailed:
      return "cannot write through to disk";
    case kRepairStampNotRestored:
      return "date and time not restored";
    case kRepairAttrNotRestored:
      return "attributes not restored";
    case kRepairModeNotKept:
      return platform::kHostRules ? "permissions not restored" : "attributes not restored";
    case kRepairStampNotKept:
      return "date and time not restored";
    case kRepairNotRetested:
      return "not tested again for a further layer";
    case kRepairStillInfected:
      return "still infected by a layer that cannot be removed";
    case kRepairBackupFailed:
      return "backup failed";
    case kRepairBackupCopy:
      return "a copy the backup keeps, never repaired";
    case kRepairNoCopy:
      return "cannot copy the file to try the repair";
  }
  return "unknown";
}

namespace {

// A time stamp as a date and a time of day: on a host the modification time to the nanosecond,
// in UTC; on DOS its date and time words, as DOS keeps them (local time, in two seconds).
void FormatStamp(const dos::FileStamp& stamp, char* text, size_t size) {
  if (!platform::kHostRules) {
    const unsigned date = stamp.date;
    const unsigned time = stamp.time;
    snprintf(text, size, "%04u-%02u-%02u %02u:%02u:%02u", (date >> 9) + 1980u, (date >> 5) & 15u,
             date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
    return;
  }
  // Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
  int64_t seconds = stamp.hostSeconds;
  int64_t days = seconds / 86400;
  int64_t second = seconds % 86400;
  if (second < 0) {
    second += 86400;
    --days;
  }
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  snprintf(text, size, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld.%09ld UTC", static_cast<long>(year),
           static_cast<long>(month), static_cast<long>(day), static_cast<long>(second / 3600),
           static_cast<long>(second / 60 % 60), static_cast<long>(second % 60),
           static_cast<long>(stamp.hostNanos));
}

}  // namespace

void FormatRepairReason(const RepairReport& report, char* reason, size_t size) {
  const char* what = RepairStatusText(report.status);
  if (report.status == kRepairModeNotKept) {
    if (platform::kHostRules) {
      snprintf(reason, size, "%s (was %o, now %o)", what, static_cast<unsigned>(report.modeSaved),
               static_cast<unsigned>(report.modeShown));
    } else {
      snprintf(reason, size, "%s (was %02Xh, now %02Xh)", what,
               static_cast<unsigned>(report.modeSaved), static_cast<unsigned>(report.modeShown));
    }
    return;
  }
  if (report.status == kRepairStampNotKept) {
    char saved[96];
    char shown[96];
    FormatStamp(report.stampSaved, saved, sizeof saved);
    FormatStamp(report.stampShown, shown, sizeof shown);
    snprintf(reason, size, "%s (was %s, now %s)", what, saved, shown);
    return;
  }
  FormatReason(reason, size, what,
               report.status == kRepairLocatorFailed ? report.locator.failure : nullptr,
               report.error);
}
