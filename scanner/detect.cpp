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

FileVerdict TestFile(const char* path, FileTest* test) {
  test->error = 0;
  test->locator = EntryPointResult{0, nullptr, 0};
  // The open and the length query in one step: a host learns the length as it opens.
  int64_t length;
  int fd = dos::OpenWithLength(path, dos::kRead, &length);
  if (fd < 0) {
    test->error = dos::LastError();
    return test->verdict = kVerdictCannotOpen;
  }
  test->verdict = kVerdictClean;
  if (length < VirusBodyLength) {  // a failed length query (-1) included
    dos::Close(fd);
    return test->verdict;
  }
  test->locator = LocateEntryPoint(path, fd);
  if (test->locator.failure != nullptr) {
    dos::Close(fd);
    return test->verdict = kVerdictLocatorFailed;
  }
  uint8_t buffer[kEntryReadSize];
  int32_t got = dos::Read(fd, buffer, sizeof buffer);
  if (got < 0) test->error = dos::LastError();
  dos::Close(fd);
  if (got < 0) return test->verdict = kVerdictReadFailed;
  if (got >= static_cast<int32_t>(kSignatureLength) &&
      BytesDiffer(buffer, VirusSignature, kSignatureLength) == 0) {
    test->verdict = kVerdictInfected;
  }
  return test->verdict;
}

int16_t IsInfected(const char* path) {
  FileTest test;
  switch (TestFile(path, &test)) {
    case kVerdictInfected:
      return 1;
    case kVerdictCannotOpen:
    case kVerdictReadFailed:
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
