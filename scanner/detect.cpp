// Signature detection.
#include "scanner/detect.h"

#include "console/sound.h"
#include "platform/dos.h"
#include "scanner/virus.h"

int16_t BytesDiffer(const uint8_t* data, const uint8_t* pattern, int16_t count) {
  for (int16_t i = 0; i < count; ++i) {
    if (data[i] != pattern[i]) return 1;
  }
  return 0;
}

int16_t HasInterruptedRepair(int fd, platform::FileOffset length, uint32_t* bodyOffset) {
  // The body up to its saved bytes.
  static KESTRUM_PER_THREAD uint8_t body[SavedBytesOffset + SavedBytesCount];
  uint8_t head[SavedBytesCount];
  // The body must leave room for the three bytes in front of it, and its offset is 32 bits.
  if (length < static_cast<platform::FileOffset>(VirusBodyLength + SavedBytesCount) ||
      static_cast<uint64_t>(length) - VirusBodyLength > 0xFFFFFFFF) {
    return 0;
  }
  platform::FileOffset at = length - static_cast<platform::FileOffset>(VirusBodyLength);
  if (dos::Seek(fd, at, dos::kFromStart) != at ||
      dos::Read(fd, body, sizeof body) != static_cast<int32_t>(sizeof body) ||
      BytesDiffer(body, VirusSignature, kSignatureLength) != 0 ||
      dos::Seek(fd, 0, dos::kFromStart) != 0 ||
      dos::Read(fd, head, sizeof head) != static_cast<int32_t>(sizeof head) ||
      BytesDiffer(head, body + SavedBytesOffset, SavedBytesCount) != 0) {
    return 0;
  }
  *bodyOffset = static_cast<uint32_t>(at);
  return 1;
}

namespace {

// The test of a file open as fd that is long enough to hold the virus (apart from TestFile, so
// that the many files too short for it are passed over at little cost).
[[gnu::noinline]] FileVerdict TestLongFile(const char* path, int fd, platform::FileOffset length,
                                           FileTest* test, bool lookForInterruptedRepair,
                                           const TestFollowUp* followUp) {
  // A small file is read in one go: its head, its entry point and its end (the look for an
  // interrupted repair) then cost no further system call.
  dos::ReadAhead(fd, length);
  test->locator = LocateEntryPoint(path, fd);
  if (test->locator.failure != nullptr) {
    dos::Close(fd);
    return test->verdict = kVerdictLocatorFailed;
  }
  uint8_t buffer[kEntryReadSize];
  int32_t got = dos::Read(fd, buffer, sizeof buffer);
  if (got < 0) {
    test->error = dos::LastError();
    dos::Close(fd);
    return test->verdict = kVerdictReadFailed;
  }
  if (got >= static_cast<int32_t>(kSignatureLength) &&
      BytesDiffer(buffer, VirusSignature, kSignatureLength) == 0) {
    test->verdict = kVerdictInfected;
    test->bodyOffset = test->locator.offset;
  } else if (lookForInterruptedRepair && EntryRuleFor(path) != kRuleNone &&
             HasInterruptedRepair(fd, length, &test->bodyOffset) != 0) {
    test->interruptedRepair = true;
  }
  if (test->verdict == kVerdictInfected || test->interruptedRepair) {
    // (With a follow-up the file was identified as it was opened.)
    if (followUp == nullptr) {
      test->identified = dos::GetFileInfo(path, fd, &test->file) == 0;
    } else if (followUp->whileOpen != nullptr) {
      followUp->whileOpen(followUp->context, path, fd, *test);
    }
  }
  dos::Close(fd);
  return test->verdict;
}

}  // namespace

FileVerdict TestFile(const char* path, FileTest* test, bool lookForInterruptedRepair,
                     const TestFollowUp* followUp) {
  test->error = 0;
  test->locator = EntryPointResult{0, nullptr, 0};
  test->interruptedRepair = false;
  test->bodyOffset = 0;
  test->file = dos::FileInfo{0, 0, 0, 0, 0, 0};
  test->identified = false;
  // The open and the length query in one step: a host learns the length as it opens.  The walk
  // found a regular file under this name; a link or anything else there now is another file,
  // whose verdict would be reported under this name.
  platform::FileOffset length;
  int fd = dos::OpenNoLink(path, dos::kRead, &length);
  if (fd < 0) {
    test->error = dos::LastError();
    if (platform::kHostRules && test->error == dos::kErrorNotAFile) {
      test->error = 0;
      return test->verdict = kVerdictChanged;
    }
    return test->verdict = kVerdictCannotOpen;
  }
  test->verdict = kVerdictClean;
  if (followUp != nullptr) test->identified = dos::GetFileInfo(path, fd, &test->file) == 0;
  if (length < platform::FileOffset{VirusBodyLength}) {  // a failed length query (-1) included
    dos::Close(fd);
    return test->verdict;
  }
  return TestLongFile(path, fd, length, test, lookForInterruptedRepair, followUp);
}

int16_t IsInfected(const char* path) {
  FileTest test;
  switch (TestFile(path, &test)) {
    case kVerdictInfected:
      return 1;
    case kVerdictCannotOpen:
    case kVerdictReadFailed:
    case kVerdictChanged:
      BeepError();
      return 0;
    case kVerdictLocatorFailed:
      // The file is closed already; the end is the locator's own.
      EntryPointFatal(test.locator.failure, test.locator.error, -1);
    case kVerdictClean:
      break;
  }
  return 0;
}
