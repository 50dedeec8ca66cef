// The DOS services the program relies on (interrupt 21h), as typed operations.
//
// Every operation answers -1 on failure and records the system's error number, which
// LastError() gives back and ErrorText() turns into the system's text.  The interface carries
// no host types, so a real-mode DOS implementation can stand behind it unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/config.h"

namespace dos {

// Open access modes (3Dh).
enum Access : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

// Move-file-pointer origins (42h).
enum Origin : uint8_t { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

// File attribute bits (4300h, find records).
enum Attribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// The standard handles.
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// 3Dh: a handle, or -1.  Bytes always pass untranslated.  The name "PRN" is the printer
// device (a host without a printer does not open it).
int Open(const char* path, Access access);
// Open, and the file's length as FileLength would answer it straight afterwards, in one step
// (on a host the open already learns the length).  A handle, or -1 (*length is then -1).
int OpenWithLength(const char* path, Access access, platform::FileOffset* length);
// 3Ch: creates the file, or truncates it when it exists, and opens it for reading and
// writing: a handle, or -1.  A device name opens the device.
int Create(const char* path);
// 3Eh: 0, or -1.
int Close(int handle);
// 41h: deletes the file: 0, or -1.
int Delete(const char* path);
// The error number of a disk that is full (DOS's 27h, a host's ENOSPC), for a write that wrote
// less than it was given.
inline constexpr int kErrorDiskFull = platform::kHostRules ? 28 : 0x27;
// 3Fh: the bytes read (fewer at the end of the file, 0 there), or -1.  From a pipe or a
// terminal, what has come so far (at least one byte, 0 at the end), as from a DOS device.
int32_t Read(int handle, void* buffer, uint16_t count);
// A hint for a handle open on a file of length bytes that nothing else writes while it is open
// (the test of a file, a repair between its steps): when the file is small, a host reads all of
// it now in one system call, and the reads of the handle on this thread come from that copy
// until it is closed or written through (Write, ChangeSize), with the same answers (a read that
// fails, as a fault injected, still fails).  A file too large, a read that fails or delivers
// less: nothing happens.  DOS does nothing.
void ReadAhead(int handle, platform::FileOffset length);
// 40h: the bytes written, or -1.  On handles 1 and 2 the bytes are code page 437 text, which
// the host shows converted for its terminal; every other handle takes them as they are.
int32_t Write(int handle, const void* buffer, uint16_t count);
// 42h: the new position, or -1.  A position past the end of the file is allowed.
platform::FileOffset Seek(int handle, platform::FileOffset offset, Origin origin);
// The file's length (move to the end and back), or -1.
platform::FileOffset FileLength(int handle);
// Changes the file's size (a zero-byte write at that position): 0, or -1.
int ChangeSize(int handle, platform::FileOffset size);
// 68h: writes the file's data through to the disk: 0, or -1.
int Commit(int handle);
// Commit, or one put off until CommitDeferred, so that a group of files written one after
// another reaches the disk in one go: the handle may be closed straight afterwards.  0 when the
// file is to be written through (or was, when the system has no such group: DOS, a disk image,
// too many file systems at once), -1 when the flush failed.  On the program's first thread.
int DeferCommit(int handle);
// Writes through every file put off since the last call (a host flushes each file system they
// lie on once): 0 when they are all on the disk, -1 when that cannot be said of any of them.
int CommitDeferred();
// CommitDeferred in two halves, so that the program goes on while the files reach the disk:
// BeginCommitDeferred starts writing through every file put off since the last call (a host on
// a thread of its own) and answers at once; EndCommitDeferred waits until that is over and
// answers as CommitDeferred would have.  Files put off in between belong to the next call.
// One at a time, on the program's first thread.  DOS puts nothing off: it does nothing, and
// answers 0.
void BeginCommitDeferred();
int EndCommitDeferred();

// 4300h / 4301h: the attribute byte of a path.  0, or -1.
int GetAttributes(const char* path, uint16_t* attributes);
int SetAttributes(const char* path, uint16_t attributes);

// 5700h / 5701h: a file's date and time stamp, through a handle.  time and date are DOS's
// words; the host also keeps the full modification time in hostSeconds and hostNanos, so a
// stamp read and written back restores the file's time exactly.
struct FileStamp {
  uint16_t time;
  uint16_t date;
  int64_t hostSeconds;
  int32_t hostNanos;
};
// 0 with the file's stamp in *stamp, or -1.
int GetFileStamp(int handle, FileStamp* stamp);
// 0, or -1.  A stamp set through a handle stays when the handle is closed, whatever was written
// before.
int SetFileStamp(int handle, const FileStamp* stamp);

// Open, but a path whose last component is a symbolic link is refused instead of followed, as
// is anything but a regular file (a directory, a FIFO, a device): both fail with
// kErrorNotAFile.  With length, the file's length as FileLength would answer it straight
// afterwards, learnt in the same step as OpenWithLength does (-1 on failure).  DOS has no links:
// there it is Open (or OpenWithLength).  A handle for writing is one the file takes writes
// through: DOS hands out a handle for reading in its place on a drive that cannot be written
// (DOSBox's CD-ROM drives), so there the open is refused with the error a write of nothing at
// the file's end meets.  That write changes neither the bytes nor the date and time.
int OpenNoLink(const char* path, Access access, platform::FileOffset* length = nullptr);
// A symbolic link that the user names (a PATH on the command line) is followed, as find -H
// follows one; links met inside a walk never are.  When the last component of path is a
// symbolic link that leads to a regular file, that file's path (absolute, every link along the
// way resolved) goes to out, of size bytes, and the answer is 1.  0 when path is no link (or
// names nothing), or a link to a directory (walked through its own name) or to anything but a
// regular file; -1 when it is a link that leads nowhere, or the path does not fit (LastError
// says why).  DOS has no links: always 0.
int ResolveNamedLink(const char* path, char* out, size_t size);

// The error of an OpenNoLink whose name is a symbolic link or no regular file: on a host the
// system's ELOOP (whose own text speaks of links only), on DOS none (0 is never an error).
inline constexpr int kErrorNotAFile = platform::kHostRules ? 40 : 0;

// What a repair must keep of an open file: which file it is and its attributes.  On a host the
// handle is asked (so the answers are about the file opened, whatever the path names by now);
// on DOS the path, and device and inode are 0.
struct FileInfo {
  uint64_t device;
  uint64_t inode;
  uint16_t attributes;  // as GetAttributes answers
  uint32_t hostMode;    // a host's permission bits, set-user-ID and set-group-ID included
  platform::FileOffset length;
  // When the file's status last changed (a host's ctime, in nanoseconds since 1970); 0 where
  // the system keeps no such time (DOS, a disk image's drive).  With the length and the date and
  // time, it shows most changes made to the file since it was looked at, never all of them.
  int64_t changed;
};
// 0 with *info filled, or -1.
int GetFileInfo(const char* path, int handle, FileInfo* info);
// 1 when both describe the same file.
inline int SameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode ? 1 : 0;
}
// Sets the attributes as SetAttributes does (on a host only the read-only bit counts: it takes
// away or gives back the owner's write permission), through the handle on a host.
int SetHandleAttributes(const char* path, int handle, uint16_t attributes);
// 1 when SetHandleAttributes could take the read-only bit away, asked without changing
// anything (for a prediction): on a host when the file system is writable and the user owns
// the file (or is root); 0 with the error it would fail with.  DOS, which keeps no owners,
// answers 1.
int CouldLiftProtection(const char* path, int handle);
// Puts back what GetFileInfo read: the attributes, and on a host every permission bit exactly,
// set-user-ID and set-group-ID included (which the system clears when a file is written).
int RestoreFileInfo(const char* path, int handle, const FileInfo* info);

// 4Eh / 4Fh: find first and find next.  Each record carries its own search, so searches in
// several records can be interleaved.  The name field is 8.3 on DOS and a host file name on
// a host.
//
// The pattern is a path whose last component holds the wildcards ('*' any run, '?' one
// character, matched separately on the parts before and after the name's last point, ASCII
// letters regardless of case); the rest, up to the last separator, names the directory (none:
// the current one).  Hidden (02h), system (04h) and directory (10h) entries are found only
// when their bit is in the mask; read-only and archive files always.
//
// On a host: only regular files and directories are found (never a FIFO, socket, device or
// symbolic link); "." and ".." are found like in a DOS subdirectory.  Attributes: directory
// from the entry's type, archive for every file, hidden for a name that starts with a point,
// read-only when the owner may not write.  A search with the directory bit in its mask (a
// directory listing) reads no more than the directory itself: its entries come without the
// read-only bit and with size, date and time 0.  A file search (no 10h) fills them for every
// file it reports, unless its mask holds kFindNamesOnly.  A search belongs to the record it was
// started in (a copy of the record does not continue it), holds its directory open until it is
// exhausted or closed (the searches of one directory share one reading of it, which a later
// search of the unchanged directory uses again), and a few hundred can be open at once; a record
// that holds no open search is refused, never trusted.
#pragma pack(push, 1)
struct FindRecord {
  uint8_t state[21];  // the search state, owned by the find services
  uint8_t attributes;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  char name[platform::kFileNameMax];
};
#pragma pack(pop)
// Added to a find mask by a caller that reads only the names and the directory and hidden
// bits (the walker): a host then reports files like a listing does and saves a stat call per
// file.  It selects nothing; a DOS implementation clears it before calling DOS.
inline constexpr uint8_t kFindNamesOnly = 0x80;
// Added to a find mask by a caller that keeps only some of what it finds (the walker): with
// the directory bit, the directories; without it, the files whose names may be disk images' or
// containers' (platform::HasDiskImageName, platform::IsContainerName).  A host may leave the
// rest out; the caller still tells what it keeps.  A DOS implementation clears it.
inline constexpr uint8_t kFindNarrowed = 0x40;

// The error number LastError() gives when a search ran out of entries (DOS's "no more files";
// ENOENT on a host); any other number after a failed find-first or find-next is a search that
// failed (the directory unreadable, an I/O error, no handle left).
inline constexpr int kErrorNoMoreFiles = platform::kHostRules ? 2 : 0x12;
// The error number of a path whose directory is not there (DOS's "path not found"; ENOENT on a
// host, where a search in a missing directory ends as one that ran out of entries).
inline constexpr int kErrorPathNotFound = platform::kHostRules ? 2 : 0x03;

// 0 with the first matching entry in record, or -1 when there is none.  A search still open
// in the record is ended first.
int FindFirst(const char* pattern, uint8_t attributeMask, FindRecord* record);
// FindFirst for a walk that searches one directory several times in a row (once for each of
// its masks, then for its subdirectories) and asks this for every search after the first: when
// the search that ended last was of the directory pattern names, a host takes that search's
// reading of the directory as it is, without asking whether the directory changed since, so
// that the walk's searches of one directory cost one reading, as one search would (a change
// made meanwhile is seen by the next walk).  Otherwise, and on DOS, it is FindFirst.
int FindFirstAgain(const char* pattern, uint8_t attributeMask, FindRecord* record);
// 0 with the next entry, or -1 when none is left (the search is then closed).
int FindNext(FindRecord* record);
// Ends a search that will not be continued.  Nothing to do on DOS; the host releases the
// directory it holds open.
void FindClose(FindRecord* record);

// 1 for the error of a drive that refuses every change, whatever file it is asked for: on a
// host a disk image opened read-only, or a volume in one whose structure is damaged (the error's
// text says which); on DOS a write-protected disk (13h).
inline constexpr int RefusesChanges(int error) {
  return platform::kHostRules ? (error >= 0x10000 && error <= 0x101FF ? 1 : 0)
                              : (error == 0x13 ? 1 : 0);
}

// The error number of the last failed operation, and the system's text for a number
// ("Unknown error" for one it does not know).
int LastError();
const char* ErrorText(int error);

// 4400h: 1 when the handle is the console (a terminal on a host), 0 when it is a file, a pipe
// or another device.
int IsConsole(int handle);

// The console's width in columns, for a line that must not wrap: on a host the terminal's (80
// when the handle is no terminal or the terminal does not say), on DOS the screen's (BIOS 10h,
// function 0Fh).
int ConsoleColumns(int handle);

// What a path names, its last component not followed when it is a symbolic link.  kEntryNone
// when nothing is there or the system cannot say (LastError tells which).  DOS has no links;
// there a device (which 4300h answers for too) is kEntryOther.
enum EntryType : uint8_t {
  kEntryNone,
  kEntryFile,  // a regular file
  kEntryDirectory,
  kEntryLink,
  kEntryOther,  // a device, a FIFO, a socket
};
EntryType TypeOf(const char* path);

// 0 with the number of the file system a path lies on in *id (two paths on the same one have
// the same number), or -1.  On a host it is the device of the entry itself (a symbolic link is
// not followed); on DOS the drive, of the path's letter or else the current one (19h).
int FileSystemOf(const char* path, uint64_t* id);

// Writes bytes to a standard handle exactly as they are, without the code page conversion
// of Write: for host file names, which are the host's own bytes.
int32_t WriteRaw(int handle, const void* buffer, size_t count);

// 3300h / 3301h: DOS's Ctrl-Break checking (DL): 1 checks for Ctrl-C at every DOS call, 0
// only at console calls.
uint8_t GetCtrlBreakCheck();
void SetCtrlBreakCheck(uint8_t on);

// 2Bh: sets the date (CX year, DH month, DL day).  Answers AL: 0 when the date was taken,
// FFh when it is not a valid date.
uint8_t SetDate(uint16_t year, uint8_t month, uint8_t day);
// 2B01h with CX = 'DE' and DX = 'SQ': DESQview's installation check.  Answers AL: FFh when no
// DESQview answered (plain DOS takes the call for a set-date one and refuses the date), any
// other value when it is there.
uint8_t DesqviewCheck();

// 0Bh: FFh when a character waits at the console, else 0.
uint8_t InputStatus();
// 07h: waits for the next character of the console and answers it, without echo; a key
// without a character answers 0 first and its scan code at the next call.  It reads the same
// type-ahead buffer as the BIOS keyboard services.
uint8_t ConsoleInputNoEcho();

// Critical errors (interrupt 24h): an operation that meets a failure of the device itself
// (the disk unreadable, write-protected, not ready) calls the handler of interrupt 24h with
// the error's description, and the handler's answer in AL decides: kIgnore, kRetry, kAbort
// (the program ends) or kFail (the operation fails; LastError keeps the system's own error).
enum CriticalAnswer : uint8_t { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };
// The error codes passed in the low byte of DI.
enum CriticalCode : uint8_t {
  kWriteProtected = 0x00,
  kDriveNotReady = 0x02,
  kSeekError = 0x06,
  kWriteFault = 0x0A,
  kReadFault = 0x0B,
  kGeneralFailure = 0x0C,
};
// AH of a critical error: bit 0 set for a write, bits 1-2 the disk area, bit 3 fail allowed,
// bit 4 retry allowed, bit 5 ignore allowed, bit 7 clear for a disk error.
inline constexpr uint8_t kCriticalWrite = 0x01;
inline constexpr uint8_t kCriticalFailAllowed = 0x08;
inline constexpr uint8_t kCriticalRetryAllowed = 0x10;
inline constexpr uint8_t kCriticalIgnoreAllowed = 0x20;

// The exit status of a program that a critical-error handler aborted: DOS's termination type
// for it (4Dh answers AH = 02h).
inline constexpr uint8_t kAbortStatus = 2;

// Lets the program hold up to count handles open at once, or as many as the system can give
// when that is fewer (fewer again when memory is short): 0, or -1 when no more can be had.  On
// DOS the program's job file table grows (up to 255 entries, and no more than the system's
// file tables hold); on a host the soft limit of open files rises to count, or to the hard
// limit when that is lower.  Neither ever falls.
int SetHandleCount(uint16_t count);

// 4Ch: ends the program with an exit status.
[[noreturn]] void Terminate(uint8_t status);

}  // namespace dos
