// The scan screens and the record of the run.
#include "scanner/scan_screens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/appscreen.h"
#include "console/keyboard.h"
#include "console/sound.h"
#include "console/video.h"
#include "platform/config.h"
#include "platform/dos.h"
#include "platform/path.h"
#include "platform/text.h"
#include "scanner/backup.h"
#include "scanner/detect.h"
#include "scanner/json_text.h"
#include "scanner/reasons.h"
#include "scanner/repair.h"
#include "scanner/startup.h"
#include "scanner/walker.h"
#include "widgets/boxes.h"
#include "widgets/dialog.h"

TextWindow StatusWindow;
ScanTotals ScanRecordTotals;

namespace {

constexpr CellAttr kShadowAttr = 0x08;
constexpr char kContinue[] = " Continue ";
// A path for the screen has at most as many characters as the path has bytes.
constexpr size_t kShownPathSize = platform::kPathMax;

// The title row: a blank, the product name, the banner's credit and the tag line.
constexpr char kTitleStart[] = " Kestrum ";
constexpr char kTitleEnd[] = " - Detects & Desinfects the TarnVirus";
char Title[sizeof kTitleStart + sizeof kBannerCredit + sizeof kTitleEnd];

const char* AppTitle() {
  snprintf(Title, sizeof Title, "%s%s%s", kTitleStart, kBannerCredit, kTitleEnd);
  return Title;
}

// The About window's text; the contact values are placeholders that reach nobody.  Each label
// ends in column 31, each value begins in column 34.
const char* const kAboutText[] = {
    "\r\nThe author takes no responsability for any damage the\r\n",
    "program could cause even when it was succesfully tested.",
    " \r\n",
    "\r\n\r\nto contact the author:\r\n",
    "                        FidoNet  0:0/0.0\r\n",
    "                Internet e-mail  kestrum@example.org\r\n",
    "                       web site  http://www.example.org/kestrum/\r\n",
    "                            BBS  Kestrum BBS\r\n",
    "                                 +1 555 0100\r\n\r\n",
};

// The file found infected last, so that its repair acts on exactly that file and reports one
// that was replaced while the dialog waited.
dos::FileInfo testedFile;
bool testedKnown = false;

// The program's test of one file, as IsInfected makes it, noting in the record what it could
// not look at: a file that cannot be opened or read at its entry point beeps and counts as
// clean, a failure of the locator ends the program.
[[noreturn]] void LocatorEnd(const char* path, const FileTest& test);

int16_t TestForScan(const char* path) {
  FileTest test;
  testedKnown = false;
  char reason[256];
  ++ScanRecordTotals.tested;
  switch (TestFile(path, &test)) {
    case kVerdictInfected:
      ++ScanRecordTotals.infected;
      testedFile = test.file;
      testedKnown = test.identified;
      return 1;
    case kVerdictCannotOpen:
      FormatReason(reason, sizeof reason, "cannot open", nullptr, test.error);
      ++ScanRecordTotals.failed;
      ScanRecordNote(path, "error", reason);
      BeepError();
      return 0;
    case kVerdictReadFailed:
      FormatReason(reason, sizeof reason, "cannot read at entry point", nullptr, test.error);
      ++ScanRecordTotals.failed;
      ScanRecordNote(path, "error", reason);
      BeepError();
      return 0;
    case kVerdictChanged:
      ++ScanRecordTotals.failed;
      ScanRecordNote(path, "error", kChangedText);
      BeepError();
      return 0;
    case kVerdictLocatorFailed:
      LocatorEnd(path, test);
    case kVerdictClean:
      break;
  }
  return 0;
}

// The record's lines: each the path and the rest of the line, both zero-terminated, one after
// the other in one block that grows as it must.
struct Record {
  char* data;
  size_t used;
  size_t size;
  uint32_t notKept;  // lines for which there was no memory
};
Record record;

// The record never takes more than this.
constexpr size_t kRecordMax = platform::kHostRules ? size_t(64UL << 20) : size_t(16UL << 10);

bool RecordRoom(size_t more) {
  if (record.size - record.used >= more) return true;
  if (more > kRecordMax - record.used) return false;
  size_t size = record.size == 0 ? 4096 : record.size;
  while (size - record.used < more) size = size > kRecordMax / 2 ? kRecordMax : size * 2;
  char* data = static_cast<char*>(malloc(size));
  if (data == nullptr) return false;
  if (record.used > 0) memcpy(data, record.data, record.used);
  free(record.data);
  record.data = data;
  record.size = size;
  return true;
}

// The first failure of a write of the record, said on standard error once the record is over.
int recordWriteError = 0;

void Out(const char* bytes, size_t count) {
  if (dos::WriteRaw(dos::kStdout, bytes, count) < 0 && recordWriteError == 0) {
    recordWriteError = dos::LastError();
  }
}

// A path (or a text that can hold one) as kestrum-scan writes it: the host's own bytes, but on a
// terminal every control character (C0, DEL and C1) shows as '?', so that a name cannot move the
// cursor, change colours or split its line.
void OutPath(const char* path, bool console) {
  size_t length = strlen(path);
  if (!console) {
    Out(path, length);
    return;
  }
  static char safe[platform::kPathMax];
  if (length > sizeof safe) length = sizeof safe;
  Out(safe, TerminalSafe(path, length, safe));
}

}  // namespace

void ScanRecordReset() {
  free(record.data);
  record = Record{};
  ScanRecordTotals = ScanTotals{};
}

void ScanRecordNote(const char* path, const char* what, const char* reason) {
  size_t pathLength = strlen(path);
  size_t whatLength = strlen(what);
  size_t reasonLength = strlen(reason);
  size_t need = pathLength + 1 + whatLength + 2 + reasonLength + 1;
  if (!RecordRoom(need)) {
    ++record.notKept;
    return;
  }
  char* at = record.data + record.used;
  memcpy(at, path, pathLength + 1);
  at += pathLength + 1;
  memcpy(at, what, whatLength);
  at += whatLength;
  memcpy(at, ": ", 2);
  memcpy(at + 2, reason, reasonLength + 1);
  record.used += need;
}

void ScanRecordWrite() {
  bool console = dos::IsConsole(dos::kStdout) != 0;
  for (size_t at = 0; at < record.used;) {
    const char* path = record.data + at;
    const char* rest = path + strlen(path) + 1;
    OutPath(path, console);
    Out(": ", 2);
    OutPath(rest, console);  // a reason can hold a name (a file inside a disk image)
    Out("\n", 1);
    at = size_t(rest + strlen(rest) + 1 - record.data);
  }
  char line[224];
  if (record.notKept > 0) {
    int n = snprintf(line, sizeof line, "kestrum: %lu more lines not kept: out of memory\n",
                     static_cast<unsigned long>(record.notKept));
    Out(line, size_t(n));
  }
  const ScanTotals& t = ScanRecordTotals;
  char unsearched[48] = "";
  if (t.unsearched > 0) {
    snprintf(unsearched, sizeof unsearched, ", %lu places not searched",
             static_cast<unsigned long>(t.unsearched));
  }
  int n = snprintf(line, sizeof line,
                   "kestrum: %lu files tested, %lu infected, %lu disinfected, %lu could not be "
                   "tested or repaired%s\n",
                   static_cast<unsigned long>(t.tested), static_cast<unsigned long>(t.infected),
                   static_cast<unsigned long>(t.disinfected), static_cast<unsigned long>(t.failed),
                   unsearched);
  Out(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
  if (recordWriteError != 0) {
    // The record is lost, but not silently.
    n = snprintf(line, sizeof line, "kestrum: write error: %s\n", dos::ErrorText(recordWriteError));
    dos::WriteRaw(dos::kStderr, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
    recordWriteError = 0;
  }
  free(record.data);
  record = Record{};
}

namespace {

// A failure of the locator ends the program, but not before the record of the run so far has
// been written, with this file's line, once the screen is closed; the locator's own message
// follows it.
void LocatorEnd(const char* path, const FileTest& test) {
  char reason[256];
  FormatReason(reason, sizeof reason, "cannot locate entry point", test.locator.failure,
               test.locator.error);
  ++ScanRecordTotals.failed;
  ScanRecordNote(path, "error", reason);
  ScreenEmergencyClose();
  ScanRecordWrite();
  // The file is closed already.
  EntryPointFatal(test.locator.failure, test.locator.error, -1);
}

// The directory the walk starts in, with its separator, as the walker holds it before the
// walk; empty for the current directory.
char startDirectory[kWalkPathSize];
constexpr char kNoSuchDirectory[] = "no such directory";

// A starting directory that is not there gives an empty walk, as any directory without
// matching files does; the record says so.  A host's search takes a missing directory for one
// without matching names, so it is looked up here.  (DOS's own search fails with "path not
// found", which NoteWalkFailures words the same way.)
void NoteMissingStart() {
  if (!platform::kHostRules || startDirectory[0] == '\0') return;
  uint16_t attributes = 0;
  if (dos::GetAttributes(startDirectory, &attributes) == 0) return;
  if (dos::LastError() != dos::kErrorPathNotFound) return;  // the walk's search says why
  ++ScanRecordTotals.unsearched;
  ScanRecordNote(startDirectory, "error", kNoSuchDirectory);
}

// Notes in the record every place the walk has passed over since the last look.
void NoteWalkFailures() {
  static WalkFailure failure;
  char reason[256];
  while (NextWalkFailure(&failure) == 0) {
    ++ScanRecordTotals.unsearched;
    if (failure.kind == kWalkCannotRead && failure.error == dos::kErrorPathNotFound &&
        strcmp(failure.path, startDirectory) == 0) {
      snprintf(reason, sizeof reason, "%s", kNoSuchDirectory);
    } else {
      WalkFailureReason(failure.kind, failure.error, reason, sizeof reason);
    }
    ScanRecordNote(failure.path, "error", reason);
  }
  ScanRecordTotals.unsearched += TakeDroppedWalkFailures();
}

// The next path of the walk: of its tree, or of the next drive of a disk image once a drive's
// tree is over (what the walk passed over in the last is noted first).  0 with a path, 1 when
// the walk is over.
int16_t NextScanFile(char* path) {
  for (;;) {
    if (NextFile(path) == 0) return 0;
    NoteWalkFailures();
    if (NextScanRoot(path) == 0) return 1;
  }
}

// The infection dialog's client area: 49 columns; its Continue button stands on row 8.
constexpr int16_t kDialogColumns = 60 - 10 - 1;
constexpr int16_t kButtonRow = 8;
// The path and its point take at most two rows of the dialog, so that what follows ("Found
// TarnVirus.1303!", then "File desinfected!" or the reason of a failed repair on the rows
// left) still ends above the button.  A file name too long for two rows may take a third.
constexpr size_t kDialogPathLength = 2 * size_t(kDialogColumns) - 2;
constexpr size_t kDialogPathLongest = 3 * size_t(kDialogColumns) - 2;
constexpr char kEllipsis[] = "...";
constexpr size_t kEllipsisLength = sizeof kEllipsis - 1;

// Shortens a path for the infection dialog in place: a path too long for its rows keeps its
// beginning and its file name (with the separator before it), "..." between them.  Only a
// name that even three rows cannot hold is cut too: its beginning and its end are kept.
void ShortenForDialog(char* shown) {
  size_t length = strlen(shown);
  if (length <= kDialogPathLength) return;
  // The file name, with the separator before it: the system's, or DOS's in a disk image's
  // path as the screen shows it.
  const char* name = platform::FileNamePart(shown);
  if (const char* dos = strrchr(shown, '\\'); dos != nullptr && dos + 1 > name) name = dos + 1;
  if (name > shown) --name;
  size_t tail = length - size_t(name - shown);
  size_t limit = kDialogPathLength;
  if (tail + kEllipsisLength + 1 > limit) limit = kDialogPathLongest;
  if (length <= limit) return;
  if (tail + kEllipsisLength + 1 > limit) tail = (limit - kEllipsisLength) / 2;
  size_t head = limit - kEllipsisLength - tail;
  memmove(shown + head + kEllipsisLength, shown + length - tail, tail + 1);
  memcpy(shown + head, kEllipsis, kEllipsisLength);
}

}  // namespace

void InfectionDialog(const char* path) {
  TextWindow win = {};
  DialogOpen(&win, 10, 4, 60, 18, " File infected! ", kCentred, 4, 7);
  ShadowAttach(&win, kShadowLowerRight, 2, 1, kShadowAttr);
  BeepError();
  win.flags |= WrapAtEdge;
  static char shown[kShownPathSize];
  static char text[kShownPathSize + 8];
  platform::PathForDisplay(path, shown, sizeof shown);
  ShortenForDialog(shown);
  snprintf(text, sizeof text, "\r\n%s.\r\n", shown);
  WindowWrite(text, &win);
  WindowWrite("Found TarnVirus.1303!\r\n", &win);
  if (ConfirmDialog(20, 15, "Desinfect file? ", "Virus Found!") != 0) {
    RepairReport report;
    int16_t done =
        RepairFile(path, &report, testedKnown ? &testedFile : nullptr, ActiveBackupHooks());
    char reason[256];
    if (report.status != kRepairDone) {
      FormatRepairReason(report, reason, sizeof reason);
    }
    if (done != 0) {
      ++ScanRecordTotals.disinfected;
      // Disinfected, but with its date and time or attributes not put back.
      if (report.status != kRepairDone) ScanRecordNote(path, "disinfected", reason);
      WindowWrite("\r\n\r\n            File desinfected!\r\n\r\n", &win);
    } else {
      ++ScanRecordTotals.failed;
      ScanRecordNote(path, "not disinfected", reason);
      // From the row of "File desinfected!" to the row above the button, short of its last
      // cell; a reason too long for those rows ends in "..." (the record has it whole).
      WindowWrite("\r\n\r\n", &win);
      constexpr char kNotDone[] = "File not desinfected: ";
      constexpr size_t kMaxCells = 3 * size_t(kDialogColumns) - 1;
      int16_t rows = int16_t(kButtonRow - win.cursorRow);
      size_t cells = rows > 0 ? size_t(rows) * size_t(kDialogColumns) - 1 : 0;
      if (cells > kMaxCells) cells = kMaxCells;
      char line[kMaxCells + 1];
      char shownReason[sizeof reason];
      size_t length = platform::PathForDisplay(reason, shownReason, sizeof shownReason);
      constexpr size_t kAround = sizeof kNotDone - 1 + 1;  // the words before, the point after
      size_t room = cells > kAround ? cells - kAround : 0;
      const char* end = ".";
      if (length > room) {
        length = room > kEllipsisLength ? room - kEllipsisLength : 0;
        end = kEllipsis;
      }
      size_t at = 0;
      memcpy(line, kNotDone, sizeof kNotDone - 1);
      at += sizeof kNotDone - 1;
      memcpy(line + at, shownReason, length);
      at += length;
      memcpy(line + at, end, strlen(end) + 1);
      if (cells > 0) WindowWrite(line, &win);
      BeepError();
    }
    ButtonFocused(16, kButtonRow, kContinue, &win);
    while (dos::ConsoleInputNoEcho() != kKeyEnter) {
    }
    ButtonPress(16, kButtonRow, kContinue, &win);
  }
  DialogClose(&win);
}

int16_t RunScan(char* path) {
  ScanRecordReset();
  memcpy(startDirectory, Walker.dirPath, sizeof startDirectory);
  startDirectory[sizeof startDirectory - 1] = '\0';
  NoteMissingStart();
  OpenAppScreen(AppTitle());

  StatusWindow = TextWindow{};
  DialogOpen(&StatusWindow, 3, 3, 73, 20, " Searching for infected files ", kCentred, 14, 7);
  ShadowAttach(&StatusWindow, kShadowLowerRight, 2, 1, kShadowAttr);

  TextWindow about = {};
  DialogOpen(&about, 1, 2, 75, 20, " About Kestrum ", kCentred, 1, 7);
  ShadowAttach(&about, kShadowLowerRight, 2, 1, kShadowAttr);
  about.flags |= WrapAtEdge;
  for (const char* text : kAboutText) WindowWrite(text, &about);
  GetKey();
  DialogClose(&about);

  StatusWindow.flags |= WrapAtEdge;
  // "Searching in %s\r\n" with the path, put together in place: the path goes straight into
  // the line after its first words.
  static const char kSearching[] = "Searching in ";
  constexpr size_t kSearchingLength = sizeof kSearching - 1;
  static char line[kSearchingLength + kShownPathSize + 2];
  memcpy(line, kSearching, kSearchingLength);
  while (NextScanFile(path) == 0) {
    NoteWalkFailures();
    if (dos::InputStatus() != 0) {
      // The key is kept in one byte: only its low 8 bits count.
      uint8_t key = KeyLowByte(GetKey());
      if (key == kKeyEsc && ConfirmDialog(24, 5,
                                          "\xA8"
                                          "Cancel Process?",
                                          " Pause ") != 0)
        break;
    }
    size_t shown = platform::PathForDisplay(path, line + kSearchingLength, kShownPathSize);
    memcpy(line + kSearchingLength + shown, "\r\n", 3);
    WindowWrite(line, &StatusWindow);
    if (TestForScan(path) == 1) InfectionDialog(path);
  }

  NoteWalkFailures();
  BeepError();
  KeyPromptBox(" Press any key to continue... ");
  DialogClose(&StatusWindow);
  CloseAppScreen();
  ScanRecordWrite();
  return 0;
}
