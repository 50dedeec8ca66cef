// Host-side plumbing shared by the host implementation of the platform.
#pragma once

namespace host {

// Records errno as the DOS layer's last error; answers -1 so failures can `return Fail();`.
int Fail();
// Records an explicit error number; answers -1.
int FailWith(int error);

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

// Registers a routine that runs when the program ends through dos::Terminate or returns from
// ProgramMain: the terminal is restored and the speaker falls silent however the program
// ends.  Routines run in the reverse order of registration, each once.
void AtTerminate(void (*routine)());
// Runs the registered routines.
void RunTerminateRoutines();

}  // namespace host
