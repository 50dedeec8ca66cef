// Fault injection for tests: makes one numbered file operation of the host's DOS services fail,
// come back short, do nothing while it answers success, or run a routine first (to swap the
// file, or to end the process as a kill would), so that every step of a repair can be made to
// fail in turn.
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
  // The routine runs (when there is one), then a write, a size change, a stamp or attributes
  // set, or a restore answers success and changes nothing, as a system that loses the change
  // would (a write answers its whole count); any other operation goes on as usual.
  kNoEffect,
};

// The operations counted: Open, OpenNoLink, OpenWithLength, Read, Write, Seek, ChangeSize,
// Commit, Close, GetFileStamp, SetFileStamp, GetFileInfo, SetHandleAttributes and
// RestoreFileInfo, on every handle but the standard ones, on every thread (kestrum-scan's test
// workers included: the routine then runs on the worker).  A Close that is made to fail still
// closes the handle, as the system's close does.
// The operation numbered at (from 1) among those of kind only from now on (a few can be armed
// at once, each counting on its own; the first that fires on an operation decides it).  Arm
// before the threads that will meet it start, or while they are idle.
void Arm(int at, Kind kind, int error, void (*routine)() = nullptr, Op only = kAnyOp);
// Counting starts again from 0 and nothing is armed.
void Reset();
// The operations counted since the last Reset (none are counted before the first Reset or Arm).
int Calls();

// What Hit answers besides 0 (go on) and an error number to fail with.
inline constexpr int kHitShortWrite = -1;
inline constexpr int kHitNoEffect = -2;

// Called by each counted operation: 0 to go on, an error number to fail with, kHitShortWrite or
// kHitNoEffect.
int Hit(Op op);

}  // namespace host::fault
