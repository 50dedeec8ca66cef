// The host's worker threads: a few threads that take the slots handed to them in order, one at a
// time each, and mark each done.  Nothing spins: a thread with nothing to take sleeps until it
// is woken, and the scan waiting for a slot sleeps until that slot is done.  Handing over costs
// no system call while enough threads are awake: a sleeping thread is woken only when the work
// waiting outgrows the threads awake (kBatch slots each), when the scan waits for a slot, and
// at the end, so that threads past the point where more of them help stay asleep.  There are
// kMostThreads at most, however many were asked for: past that point more threads only contend
// (for the process's table of open files, and for the processors the walk and the reader need;
// fifteen woken were slower than eight), so that -j 15 is no slower than -j 8.
//
// Each slot takes along the directory the walk found its file in (held open for it), so that
// the worker opens the file relative to that directory, as the first thread does.  The scan's
// thread takes the hold and lets it go once it has seen the slot done, so that the count of a
// directory's holds is never touched by two threads at once.
#include "platform/workers.h"

#include <linux/futex.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/host/host.h"

namespace {

// Slots waiting for each thread awake before one more is woken.
constexpr uint64_t kBatch = 64;
// Threads, at most (the default number of jobs is no larger either).
constexpr int kMostThreads = 8;

struct Handed {
  int slot;
  host::FoundDirectory* directory;
};

struct Pool {
  size_t slots = 0;
  // The slots in the order handed over, entry k & queueMask: a power of two entries, no fewer
  // than the slots (never more are handed over and not taken).
  std::unique_ptr<Handed[]> queue;
  size_t queueMask = 0;
  // What one side writes often is on a line of its own, away from what the other side reads:
  // the count handed over (the scan's), the count taken (the workers'), the sleepers (the
  // workers', as they sleep), the slot the scan waits for (the scan's, as it waits).
  alignas(64) std::atomic<uint64_t> handed{0};
  alignas(64) std::atomic<uint64_t> taken{0};
  // Per slot: 1 once its test has finished; each on a cache line of its own, as threads that
  // finish neighbouring slots would otherwise take the line from one another at every store.
  struct alignas(64) Done {
    std::atomic<uint32_t> word;
  };
  alignas(64) std::unique_ptr<Done[]> done;
  std::unique_ptr<host::FoundDirectory*[]> held;  // per slot: its directory's hold, until seen done

  alignas(64) std::atomic<uint32_t> wakeups{0};  // a worker sleeps on it; each wake-up counts it on
  std::atomic<int> sleepers{0};
  // Threads woken one at a time and not yet awake: counted as awake, so that the hand-overs
  // meanwhile do not wake one more each.  Only an estimate: a thread woken otherwise takes one
  // off too, never below 0.
  std::atomic<int> waking{0};
  alignas(64) std::atomic<int> scanWaitingFor{-1};  // the slot the scan sleeps on, -1 for none
  alignas(64) std::atomic<bool> stopping{false};

  std::vector<std::thread> threads;
  // The threads started, or about to be: what the threads themselves read (threads is the
  // first thread's while it starts them).
  std::atomic<int> threadCount{0};
  void (*test)(void*, int) = nullptr;
  void* context = nullptr;
};

Pool* pool = nullptr;

// Sleeps while word holds value, and wakes sleepers on a word: the system's futex, straight
// (the library's atomic wait spins and yields a while first).
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word");
void Sleep(std::atomic<uint32_t>& word, uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
          nullptr, 0);
}
void WakeOn(std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
          nullptr, 0);
}

// Takes the next slot handed over and not yet taken; false when there is none.
bool Take(Handed* out) {
  uint64_t k = pool->taken.load();
  while (k < pool->handed.load(std::memory_order_acquire)) {
    if (pool->taken.compare_exchange_weak(k, k + 1)) {
      *out = pool->queue[k & pool->queueMask];
      return true;
    }
  }
  return false;
}

// Wakes count sleeping threads (INT32_MAX: all of them).
void Wake(int count) {
  pool->wakeups.fetch_add(1);
  WakeOn(pool->wakeups, count);
}

// The threads awake (those woken and not yet up counted among them).
int Awake() {
  int asleep = pool->sleepers.load() - pool->waking.load();
  return pool->threadCount.load(std::memory_order_relaxed) - (asleep > 0 ? asleep : 0);
}

void Work() {
  host::BecomeWorkerThread();
  for (;;) {
    Handed work;
    if (!Take(&work)) {
      // Counted among the sleepers before the last look, so that a hand-over after it wakes
      // this thread.
      uint32_t seen = pool->wakeups.load();
      pool->sleepers.fetch_add(1);
      while (!Take(&work)) {
        if (pool->stopping.load()) {
          pool->sleepers.fetch_sub(1);
          return;
        }
        Sleep(pool->wakeups, seen);
        seen = pool->wakeups.load();
        int w = pool->waking.load();
        while (w > 0 && !pool->waking.compare_exchange_weak(w, w - 1)) {
        }
      }
      pool->sleepers.fetch_sub(1);
    }
    host::OpenFoundFilesIn(work.directory);
    pool->test(pool->context, work.slot);
    host::OpenFoundFilesIn(nullptr);
    std::atomic<uint32_t>& done = pool->done[static_cast<size_t>(work.slot)].word;
    done.store(1);
    if (pool->scanWaitingFor.load() == work.slot) WakeOn(done, 1);
  }
}

// The hold of a slot seen done is let go.
void LetGo(size_t slot) {
  host::ReleaseFoundDirectory(pool->held[slot]);
  pool->held[slot] = nullptr;
}

}  // namespace

namespace platform {

int OnlineProcessors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int16_t StartWorkers(int count, int slots, void (*test)(void*, int), void* context) {
  if (pool != nullptr || count < 1 || slots < 1) return 1;
  if (count > kMostThreads) count = kMostThreads;
  // The threads allocate little, and seldom: one arena of the allocator for all of them, not
  // one each, keeps the scan's memory small (some 300 KB less at -j 8).
  mallopt(M_ARENA_MAX, 1);
  pool = new Pool;
  pool->slots = static_cast<size_t>(slots);
  size_t queueSize = 1;
  while (queueSize < pool->slots) queueSize *= 2;
  pool->queue.reset(new Handed[queueSize]);
  pool->queueMask = queueSize - 1;
  pool->done.reset(new Pool::Done[pool->slots]);
  pool->held.reset(new host::FoundDirectory*[pool->slots]);
  for (size_t i = 0; i < pool->slots; ++i) {
    pool->done[i].word.store(0);
    pool->held[i] = nullptr;
  }
  pool->test = test;
  pool->context = context;
  pool->threads.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A thread the system refuses ends the start: the scan goes on with those it has, or
    // tests files itself.
    pool->threadCount.store(i + 1);
    try {
      pool->threads.emplace_back(Work);
    } catch (...) {
      pool->threadCount.store(i);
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
  const size_t i = static_cast<size_t>(slot);
  pool->done[i].word.store(0, std::memory_order_relaxed);
  host::ReleaseFoundDirectory(pool->held[i]);  // a slot handed again before it was seen done
  pool->held[i] = host::HoldFoundDirectory();
  uint64_t k = pool->handed.load(std::memory_order_relaxed);
  pool->queue[k & pool->queueMask] = Handed{slot, pool->held[i]};
  // A release, not a fence: the stores before it (this slot's and the scan's own) drain while
  // the scan goes on.  A thread that looked before it became visible and went to sleep is woken
  // by a later hand-over, or when the scan waits (which fences first).
  pool->handed.store(k + 1, std::memory_order_release);
  int asleep = pool->sleepers.load() - pool->waking.load();
  if (asleep <= 0) return;
  const int awake = Awake();
  if (k + 1 - pool->taken.load() >= kBatch * uint64_t(awake + 1)) {
    pool->waking.fetch_add(1);
    Wake(1);
  }
}

int16_t WorkerDone(int slot) {
  const size_t i = static_cast<size_t>(slot);
  if (pool->done[i].word.load(std::memory_order_acquire) == 0) return 0;
  LetGo(i);
  return 1;
}

void WaitForWorker(int slot) {
  std::atomic<uint32_t>& done = pool->done[static_cast<size_t>(slot)].word;
  if (done.load() != 0) {
    LetGo(static_cast<size_t>(slot));
    return;
  }
  // Everything handed over is wanted now: every thread asleep wakes.  The fence orders the
  // hand-overs before the look at the sleepers, as a thread going to sleep counts itself among
  // them before its last look at the hand-overs: one of the two sees the other.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (pool->sleepers.load() > 0) Wake(INT32_MAX);
  pool->scanWaitingFor.store(slot);
  while (done.load() == 0) Sleep(done, 0);
  pool->scanWaitingFor.store(-1);
  LetGo(static_cast<size_t>(slot));
}

void ReadDirectoriesAhead(int threads) {
  if (pool != nullptr) host::StartReadingAhead(threads);
}

void StopWorkers() {
  host::StopReadingAhead();
  if (pool == nullptr) return;
  pool->stopping.store(true);
  Wake(INT32_MAX);
  for (std::thread& t : pool->threads) t.join();
  for (size_t i = 0; i < pool->slots; ++i) LetGo(i);
  delete pool;
  pool = nullptr;
}

}  // namespace platform
