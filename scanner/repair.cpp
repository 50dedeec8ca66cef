// File repair.
#include "scanner/repair.h"

#include "platform/dos.h"
#include "scanner/detect.h"
#include "scanner/virus.h"

namespace {

// The body as read at the entry point of an open file (at offset 0).
struct Body {
  uint32_t entry;
  int32_t length;  // bytes read
  uint8_t bytes[VirusBodyLength];
};

void Note(RepairReport* report, RepairStatus status, int error) {
  report->status = status;
  report->error = error;
}

// Locates the entry point and reads the body there.  kRepairDone when the body can be used:
// it begins with the signature, reaches the saved bytes, and the entry leaves room for the
// three bytes in front of it.
RepairStatus ReadBody(const char* path, int fd, Body* body, RepairReport* report) {
  report->locator = LocateEntryPoint(path, fd);
  if (report->locator.failure != nullptr) {
    report->error = report->locator.error;
    return kRepairLocatorFailed;
  }
  body->entry = report->locator.offset;
  body->length = dos::Read(fd, body->bytes, sizeof body->bytes);
  if (body->length < 0) {
    report->error = dos::LastError();
    return kRepairReadFailed;
  }
  report->error = 0;
  if (body->length < static_cast<int32_t>(SavedBytesOffset + SavedBytesCount) ||
      BytesDiffer(body->bytes, VirusSignature, kSignatureLength) != 0 ||
      body->entry < SavedBytesCount) {
    return kRepairNoBody;
  }
  return kRepairDone;
}

// Puts back the date and time through a handle opened for the purpose, then the attributes.
// The first failure is noted in report unless one is noted already.
void PutBack(const char* path, const dos::FileStamp* stamp, uint16_t attributes,
             RepairReport* report) {
  int fd = dos::Open(path, dos::kRead);
  bool stamped = fd >= 0 && dos::SetFileStamp(fd, stamp) == 0;
  int stampError = stamped ? 0 : dos::LastError();
  if (fd >= 0) dos::Close(fd);
  bool restored = dos::SetAttributes(path, attributes) == 0;
  if (report->status != kRepairDone) return;
  if (!stamped) {
    Note(report, kRepairStampNotRestored, stampError);
  } else if (!restored) {
    Note(report, kRepairAttrNotRestored, dos::LastError());
  }
}

int16_t Repair(const char* path, RepairReport* report) {
  report->status = kRepairDone;
  report->error = 0;
  report->locator = EntryPointResult{0, nullptr, 0};

  uint16_t attributes = 0;
  if (dos::GetAttributes(path, &attributes) != 0) {
    Note(report, kRepairNoAttributes, dos::LastError());
    return 0;
  }

  // First a look through a handle for reading only, which changes nothing.
  static Body body;  // 1.3 KB, not on the stack
  dos::FileStamp stamp;
  int fd = dos::Open(path, dos::kRead);
  if (fd < 0) {
    Note(report, kRepairCannotOpen, dos::LastError());
    return 0;
  }
  if (dos::GetFileStamp(fd, &stamp) != 0) {
    Note(report, kRepairNoStamp, dos::LastError());
    dos::Close(fd);
    return 0;
  }
  RepairStatus looked = ReadBody(path, fd, &body, report);
  dos::Close(fd);
  if (looked != kRepairDone) {
    report->status = looked;
    return 0;
  }

  // Then the repair itself, through a handle for reading and writing; the body is read
  // again through it, so what is written back is what this handle saw.
  if (dos::SetAttributes(path, 0) != 0) {
    Note(report, kRepairCannotClear, dos::LastError());
    dos::SetAttributes(path, attributes);
    return 0;
  }
  fd = dos::Open(path, dos::kReadWrite);
  if (fd < 0) {
    Note(report, kRepairCannotOpenWrite, dos::LastError());
    dos::SetAttributes(path, attributes);
    return 0;
  }
  RepairStatus seen = ReadBody(path, fd, &body, report);
  if (seen != kRepairDone) {
    dos::Close(fd);
    // Nothing was written: the date and time are as they were.
    dos::SetAttributes(path, attributes);
    report->status = seen == kRepairNoBody ? kRepairChanged : seen;
    return 0;
  }
  const uint8_t* saved = body.bytes + SavedBytesOffset;
  if (dos::Seek(fd, 0, dos::kFromStart) != 0 ||
      dos::Write(fd, saved, SavedBytesCount) != static_cast<int32_t>(SavedBytesCount)) {
    Note(report, kRepairWriteFailed, dos::LastError());
  } else if (dos::ChangeSize(fd, body.entry) != 0) {
    Note(report, kRepairCutFailed, dos::LastError());
  } else if (dos::Commit(fd) != 0) {
    Note(report, kRepairFlushFailed, dos::LastError());
  }
  bool written = report->status == kRepairDone;
  if (dos::Close(fd) != 0 && written) {
    Note(report, kRepairFlushFailed, dos::LastError());
    written = false;
  }
  PutBack(path, &stamp, attributes, report);
  return written ? 1 : 0;
}

}  // namespace

int16_t RepairFile(const char* path, RepairReport* report) {
  RepairReport own;
  return Repair(path, report != nullptr ? report : &own);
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
    case kRepairCannotClear:
      return "cannot clear attributes";
    case kRepairCannotOpenWrite:
      return "cannot open for writing";
    case kRepairChanged:
      return "file changed since it was tested";
    case kRepairWriteFailed:
      return "cannot write";
    case kRepairCutFailed:
      return "cannot cut the file";
    case kRepairFlushFailed:
      return "cannot write through to disk";
    case kRepairStampNotRestored:
      return "date and time not restored";
    case kRepairAttrNotRestored:
      return "attributes not restored";
  }
  return "unknown";
}
