// Signature detection: does one file carry TarnVirus.1303 at its entry point.
#pragma once

#include <cstdint>

#include "entrypoint/entrypoint.h"
#include "platform/dos.h"

// 1 as soon as data and pattern differ at an index below count, 0 when the first count bytes
// are equal (and for a count of 0 or less).
int16_t BytesDiffer(const uint8_t* data, const uint8_t* pattern, int16_t count);

// The bytes read at the entry point for the test.
inline constexpr uint16_t kEntryReadSize = 200;

enum FileVerdict : uint8_t {
  kVerdictClean,
  kVerdictInfected,
  kVerdictCannotOpen,     // error: the system's error number
  kVerdictLocatorFailed,  // locator: the failed step and its error
  kVerdictReadFailed,     // the read at the entry point failed; error as above
  kVerdictChanged,        // the name no longer holds a regular file: it became a symbolic
                          // link, a directory or a device since the walk found it
};

struct FileTest {
  FileVerdict verdict;
  int error;
  EntryPointResult locator;  // the entry offset found, or the locator's failure
  // A clean verdict for a file that holds what an interrupted repair leaves (see
  // HasInterruptedRepair): the head put back, the body still at the end.
  bool interruptedRepair;
  uint32_t bodyOffset;  // where the body begins, for an infected file or an interrupted repair
  dos::FileInfo file;   // which file was tested, for an infected file or an interrupted repair
  bool identified;      // file holds it (the system answered)
};

// 1 when the open file of length bytes holds the state that a repair interrupted between
// writing the head and cutting the body off leaves behind: the virus body (its signature)
// exactly at the end of the file, and the file's first three bytes equal to the bytes the body
// keeps; *bodyOffset is then where the body begins.  The file's position is left anywhere.
int16_t HasInterruptedRepair(int fd, platform::FileOffset length, uint32_t* bodyOffset);

// What a scan that repairs what it finds asks of TestFile besides the verdict (kestrum-scan):
// every file opened is identified (test->file, test->identified), whatever its verdict, and when
// whileOpen is given it is called, with the file still open for reading at fd, for a file found
// infected or holding an interrupted repair.
struct TestFollowUp {
  void (*whileOpen)(void* context, const char* path, int fd, const FileTest& test);
  void* context;
};

// Tests one file and reports what happened; the file is left unchanged and closed.  The name is
// opened as a regular file, never through a symbolic link (kVerdictChanged otherwise).  A file
// shorter than the virus body is clean without a look at its entry point; a read at the entry
// point that delivers fewer bytes than the signature counts as clean.  With
// lookForInterruptedRepair, a file that is not infected but whose format has an entry rule is
// also looked at for an interrupted repair (a seek and a read more).
FileVerdict TestFile(const char* path, FileTest* test, bool lookForInterruptedRepair = false,
                     const TestFollowUp* followUp = nullptr);

// The program's test: 1 when the file carries the signature at its entry point, else 0.  A
// file that cannot be opened, or whose entry point cannot be read, gives the error beep and
// counts as clean; a failure of the locator ends the program.
int16_t IsInfected(const char* path);
