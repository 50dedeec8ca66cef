// Host-side plumbing shared by the host implementation of the platform.
#pragma once

namespace host {

// Records errno as the DOS layer's last error; answers -1 so failures can `return Fail();`.
int Fail();
// Records an explicit error number; answers -1.
int FailWith(int error);

// A descriptor moved above the standard handles 0 to 2 (a file opened while they are closed
// must never take one: the console's conversion would apply to it): fd itself when it is
// above them already, else its copy above them with fd closed; -1 (errno set) when no copy
// could be made, or when fd was -1.
int AboveStandardHandles(int fd);

// Where a failed system call touched the disk, for the critical-error call: the file's data,
// or the directory (opening, finding, attributes, time stamps).
enum class DiskArea { kData, kDirectory };
// After a system call failed with error: when the error is a failure of the device itself
// (EIO, EROFS, ENOMEDIUM, EMEDIUMTYPE, ENXIO, ENODEV), DOS's critical-error call (interrupt
// 24h) is made as DOS makes it, and the handler's answer decides.  Answers true when the call
// is to be tried again (retry); false when it fails (fail, and ignore, which DOS does not allow
// here and turns into fail), and for every other error.  An abort ends the program through
// dos::Terminate with dos::kAbortStatus.  handle is the file's handle (-1 for a path): a
// handle that is not a disk file is reported as a character device.
bool CriticalError(int error, bool write, DiskArea area, int handle);

// Opens path (open(2)'s flags) relative to the directory the last find call reported an entry
// of, when path names an entry of that directory as the walk joins them (the directory's path
// as the search named it, then the name): the file found is then the file opened, and the
// system need not look up its directories again.  -2 when path is not such a name (open it by
// its path); otherwise openat's answer.
int OpenFoundFile(const char* path, int flags);

// A directory the walk found files in, held open for the worker threads that test them: one
// handle for all its files, closed once the last of them has let it go.
struct FoundDirectory;
// On the first thread: the directory the last find call reported an entry of, held once more
// for a file found there; null when there is none (a directory too large for a listing, say)
// or its handle cannot be had, and the file is then opened by its path.
FoundDirectory* HoldFoundDirectory();
// Lets a hold go (on the first thread too, once the worker given it is done; null does
// nothing).
void ReleaseFoundDirectory(FoundDirectory* directory);
// On a worker thread: OpenFoundFile opens the entries of directory relative to it, until the
// next call (null: every path by its path).
void OpenFoundFilesIn(FoundDirectory* directory);

// A file held in memory (a member read out of an archive) that the services open by names of
// its own: while it is shown, opening for reading on this thread any path that begins with
// prefix (a text no path the walk yields begins with) opens a copy of fd (a memfd), and reads,
// seeks and the length work on it as on a disk file.  One file per thread; HideMemoryFile ends
// it (fd stays the caller's).
void ShowMemoryFile(const char* prefix, int fd);
void HideMemoryFile();
// A copy of the memory file shown as path (read access only), or -2 when none is: for the open
// service.  -1 with errno set when the copy fails or access is more than reading.
int OpenMemoryFile(const char* path, bool forReading);

// A thread of the program other than its first: it tests files beside the walk (kestrum-scan's
// workers).  On such a thread the services leave the emulated PC alone (no timer delivery, no
// critical-error call: a device failure simply fails, as the DOS default handler answers it)
// and open a path by its path unless OpenFoundFilesIn gave them its directory.
// Threads of their own (at most four) that read ahead the directories the walk is about to
// search on the first thread; stopped, and what they read let go, by StopReadingAhead.  Not
// started when the limit of open files leaves too little room.
void StartReadingAhead(int threads);
void StopReadingAhead();

void BecomeWorkerThread();
// Asked at every service call, so read in place: set on a worker thread by BecomeWorkerThread.
extern constinit thread_local bool workerThread;
inline bool OnWorkerThread() {
  return workerThread;
}

// Registers a routine that runs when the program ends through dos::Terminate or returns from
// ProgramMain: the terminal is restored and the speaker falls silent however the program
// ends.  Routines run in the reverse order of registration, each once.
void AtTerminate(void (*routine)());
// Runs the registered routines.
void RunTerminateRoutines();

}  // namespace host
