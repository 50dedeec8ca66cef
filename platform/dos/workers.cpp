// Worker threads on DOS: there is one thread, so none can be started and the scanner tests
// every file itself.
#include "platform/workers.h"

namespace platform {

int OnlineProcessors() {
  return 1;
}

int16_t StartWorkers(int, int, void (*)(void*, int), void*) {
  return 1;
}

void HandToWorker(int) {}

int16_t WorkerDone(int) {
  return 1;
}

void WaitForWorker(int) {}

void ReadDirectoriesAhead(int) {}

void StopWorkers() {}

}  // namespace platform
