// The host's worker threads: a few threads that take the slots handed to them in order, one at a
// time each, and mark each done.  Handing over and finishing cost no system call while the
// threads are busy: a thread sleeps only after it has found nothing to do for a while, and is
// woken only then.
#include "platform/workers.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/host.h"

namespace {

// Looks at the work before a thread goes to sleep.
constexpr int kSpins = 4000;

struct Pool {
  size_t slots = 0;
  std::unique_ptr<int[]> queue;  // the slots in the order handed over: entry k % slots
  std::atomic<uint64_t> handed{0};
  std::atomic<uint64_t> taken{0};
  std::unique_ptr<std::atomic<uint8_t>[]> done;  // per slot

  std::mutex lock;
  std::condition_variable wake;      // for sleeping workers
  std::condition_variable finished;  // for the scan waiting on a slot
  std::atomic<int> sleepers{0};
  std::atomic<bool> scanWaiting{false};
  std::atomic<bool> stopping{false};

  std::vector<std::thread> threads;
  void (*test)(void*, int) = nullptr;
  void* context = nullptr;
};

Pool* pool = nullptr;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The next slot handed over and not yet taken, taking it: -1 when there is none.
int Take() {
  uint64_t k = pool->taken.load();
  while (k < pool->handed.load(std::memory_order_acquire)) {
    if (pool->taken.compare_exchange_weak(k, k + 1)) return pool->queue[k % pool->slots];
  }
  return -1;
}

void Work() {
  host::BecomeWorkerThread();
  for (;;) {
    int slot = -1;
    for (int spin = 0; spin < kSpins && slot < 0; ++spin) {
      slot = Take();
      if (slot < 0) Pause();
    }
    if (slot < 0) {
      std::unique_lock<std::mutex> hold(pool->lock);
      pool->sleepers.fetch_add(1);
      for (;;) {
        slot = Take();
        if (slot >= 0 || pool->stopping.load()) break;
        pool->wake.wait(hold);
      }
      pool->sleepers.fetch_sub(1);
      if (slot < 0) return;
    }
    pool->test(pool->context, slot);
    pool->done[static_cast<size_t>(slot)].store(1);
    if (pool->scanWaiting.load()) {
      std::lock_guard<std::mutex> hold(pool->lock);
      pool->finished.notify_all();
    }
  }
}

}  // namespace

namespace platform {

int OnlineProcessors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int16_t StartWorkers(int count, int slots, void (*test)(void*, int), void* context) {
  if (pool != nullptr || count < 1 || slots < 1) return 1;
  pool = new Pool;
  pool->slots = static_cast<size_t>(slots);
  pool->queue.reset(new int[pool->slots]);
  pool->done.reset(new std::atomic<uint8_t>[pool->slots]);
  for (size_t i = 0; i < pool->slots; ++i) pool->done[i].store(0);
  pool->test = test;
  pool->context = context;
  for (int i = 0; i < count; ++i) {
    // A thread the system refuses ends the start: the scan goes on with those it has, or
    // tests files itself.
    try {
      pool->threads.emplace_back(Work);
    } catch (...) {
      break;
    }
  }
  if (pool->threads.empty()) {
    delete pool;
    pool = nullptr;
    return 1;
  }
  return 0;
}

void HandToWorker(int slot) {
  pool->done[static_cast<size_t>(slot)].store(0);
  uint64_t k = pool->handed.load(std::memory_order_relaxed);
  pool->queue[k % pool->slots] = slot;
  pool->handed.store(k + 1, std::memory_order_release);
  if (pool->sleepers.load() > 0) {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->wake.notify_one();
  }
}

void WaitForWorker(int slot) {
  std::atomic<uint8_t>& done = pool->done[static_cast<size_t>(slot)];
  for (int spin = 0; spin < kSpins; ++spin) {
    if (done.load() != 0) return;
    Pause();
  }
  std::unique_lock<std::mutex> hold(pool->lock);
  pool->scanWaiting.store(true);
  while (done.load() == 0) pool->finished.wait(hold);
  pool->scanWaiting.store(false);
}

void StopWorkers() {
  if (pool == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->stopping.store(true);
  }
  pool->wake.notify_all();
  for (std::thread& t : pool->threads) t.join();
  delete pool;
  pool = nullptr;
}

}  // namespace platform
