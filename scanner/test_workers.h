// Threads that test files beside the walk, for kestrum-scan on a host.  The scanner hands them
// numbered slots and takes the results back in the order it handed them; a DOS build has no
// such threads and tests every file itself.
#pragma once

#include <cstdint>

struct TestWorkers {
  // The processors online, at least 1.
  int (*onlineProcessors)();
  // Starts count threads that call test(context, slot) for each slot handed over; slots is
  // how many slot numbers there are (0 to slots - 1).  0 when they run, 1 when they could
  // not be started.
  int16_t (*start)(int count, int slots, void (*test)(void* context, int slot), void* context);
  // Hands a slot to the next thread free.
  void (*hand)(int slot);
  // Waits until the test of a slot handed over has finished; what it wrote is then visible.
  void (*wait)(int slot);
  // Ends the threads once every slot handed over is done.
  void (*stop)();
};
