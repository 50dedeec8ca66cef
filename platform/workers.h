// Worker threads that test files beside the walk.  The scanner hands them numbered slots and
// takes the results back in the order it handed them.  A host has them; DOS has one thread,
// and there StartWorkers always answers that none could be started, so the scanner tests every
// file itself.
#pragma once

#include <cstdint>

namespace platform {

// The processors online, at least 1 (1 on DOS).
int OnlineProcessors();

// Starts count threads (on a host at most 8: more only contend) that call test(context, slot)
// for each slot handed over; slots is how many slot numbers there are (0 to slots - 1).  0 when
// they run, 1 when they could not be started (always on DOS).  One set of workers at a time.
int16_t StartWorkers(int count, int slots, void (*test)(void* context, int slot), void* context);

// Hands a slot to the next thread free.  On a host the slot takes along the directory the last
// find call reported an entry of, and a file of it is opened relative to that directory.
void HandToWorker(int slot);

// 1 when the test of a slot handed over has finished (what it wrote is then visible to the
// caller), else 0; it never waits.  Always 1 on DOS.
int16_t WorkerDone(int slot);

// Waits until the test of a slot handed over has finished; what it wrote is then visible to
// the caller.
void WaitForWorker(int slot);

// While workers run: threads of their own read the directories the walk is about to search,
// ahead of it, so that the walk's thread finds them read (on a host; nothing on DOS).  The
// walk stays the same: a directory is taken as read ahead only while it is what its name leads
// to, unchanged since it was read.  StopWorkers stops them.
void ReadDirectoriesAhead(int threads);

// Ends the threads once every slot handed over is done.
void StopWorkers();

}  // namespace platform
