// Fault injection for tests: makes one numbered file operation of the host's DOS services fail,
// come back short, or run a routine first (to swap the file, or to end the process as a kill
// would), so that every step of a repair can be made to fail in turn.
#pragma once

namespace host::fault {

// The operations, for arming one kind only.
enum Op {
  kAnyOp,
  kOpOpen,
  kOpRead,
  kOpWrite,
  kOpSeek,
  kOpChangeSize,
  kOpCommit,
  kOpClose,
  kOpGetStamp,
  kOpSetStamp,
  kOpGetInfo,
  kOpSetAttributes,
  kOpRestoreInfo,
};

enum Kind {
  kFail,        // the operation fails with the error, changing nothing
  kShortWrite,  // a write writes only its first byte and answers 1
  kRoutine,     // the routine runs, then the operation goes on as usual
};

// The operations counted: Open, OpenNoLink, OpenWithLength, Read, Write, Seek, ChangeSize,
// Commit, Close, GetFileStamp, SetFileStamp, GetFileInfo, SetHandleAttributes and
// RestoreFileInfo, on every handle but the standard ones.  A Close that is made to fail still
// closes the handle, as the system's close does.
// The operation numbered at (from 1) among those of kind only since the last Reset.
void Arm(int at, Kind kind, int error, void (*routine)() = nullptr, Op only = kAnyOp);
// Counting starts again from 0 and nothing is armed.
void Reset();
// The operations counted since the last Reset.
int Calls();

// Called by each counted operation: 0 to go on, an error number to fail with, or -1 for a
// short write.
int Hit(Op op);

}  // namespace host::fault
