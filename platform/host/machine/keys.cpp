// The emulated PC's keyboard side: keys on their way (scripted or handed in by a key source),
// the keyboard controller's output buffer that raises IRQ 1, and the key source's descriptor.
#include <poll.h>
#include <time.h>

#include "platform/host/machine/machine.h"

namespace host::emu {

// NoteQuiet comes last because it judges the fields cleared above it.
void ResetKeys() {
  Machine& m = M();
  m.keys.clear();
  m.keyLatched = false;
  m.lastScriptedDue = 0;
  m.keySourceFd = -1;
  m.keySourceReadable = nullptr;
  NoteQuiet();
}

// Looks only at the front of the queue, so the queue must stay sorted by due time. A full latch or
// a key not yet due leaves everything as it is.
void LoadKeyLatch() {
  Machine& m = M();
  if (m.keyLatched || m.keys.empty() || m.keys.front().due > m.now) return;
  m.latchedKey = m.keys.front().key;
  m.latchedRelease = m.keys.front().release;
  m.keys.pop_front();
  m.keyLatched = true;
  NoteQuiet();
  // Bit 7 marks a release: key word 1E61h gives scan code 1Eh when struck and 9Eh when let go.
  m.lastScanCode = uint8_t((m.latchedKey.word >> 8) | (m.latchedRelease ? 0x80 : 0));
  RaiseIrq(1);
}

bool TakeLatchedKey(pc::KeyStroke* key, bool* release) {
  Machine& m = M();
  if (!m.keyLatched) return false;
  *key = m.latchedKey;
  *release = m.latchedRelease;
  m.keyLatched = false;
  // The key is let go before the next one is struck.
  if (!m.latchedRelease) m.keys.push_front(KeyInTransit{m.now, m.latchedKey, true});
  NoteQuiet();
  // After a press, the release queued above is already due, so it is latched here at once and
  // raises IRQ 1 again.
  LoadKeyLatch();
  return true;
}

bool PollKeySource(int64_t timeoutNanos) {
  Machine& m = M();
  if (m.keySourceFd < 0) return false;
  struct pollfd p = {m.keySourceFd, POLLIN, 0};
  struct timespec ts;
  if (timeoutNanos >= 0) {
    ts.tv_sec = static_cast<time_t>(timeoutNanos / 1000000000);
    ts.tv_nsec = static_cast<long>(timeoutNanos % 1000000000);
  }
  // A timeout, an error and a wait cut short by a signal all count as no input.
  if (ppoll(&p, 1, timeoutNanos >= 0 ? &ts : nullptr, nullptr) <= 0) return false;
  // A hang-up or error also counts as input, so that the routine gets to run and can answer that
  // the source has ended.
  if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
  if (m.keySourceReadable == nullptr || !m.keySourceReadable()) {
    m.keySourceFd = -1;
    m.keySourceReadable = nullptr;
    NoteQuiet();
  }
  return true;
}

void SetKeyRequestHook(void (*hook)()) {
  M().keyRequestHook = hook;
}

// The key goes behind those already due and ahead of scripted keys still to come: at time 1000,
// with keys due at 900 and 5000, it lands between them.
void KeyArrived(pc::KeyStroke key) {
  Machine& m = M();
  uint64_t due = m.now;
  auto at = m.keys.begin();
  while (at != m.keys.end() && at->due <= due) ++at;
  m.keys.insert(at, KeyInTransit{due, key, false});
  NoteQuiet();
}

// Delays add up: keys scripted at time 0 with 100 and 50 ms arrive at about 100 and 150 ms.
void ScriptKey(pc::KeyStroke key, uint32_t delayMilliseconds) {
  Machine& m = M();
  uint64_t now = Now();
  uint64_t due = (m.lastScriptedDue > now ? m.lastScriptedDue : now) +
                 CyclesForMilliseconds(delayMilliseconds);
  m.lastScriptedDue = due;
  m.keys.push_back(KeyInTransit{due, key, false});
  NoteQuiet();
}

// Releases are left out, so a key struck counts once.
size_t KeysInTransit() {
  Machine& m = M();
  size_t count = m.keyLatched && !m.latchedRelease ? 1 : 0;
  for (const KeyInTransit& k : m.keys) count += k.release ? 0 : 1;
  return count;
}

void SetKeySource(int fd, bool (*readable)()) {
  Machine& m = M();
  m.keySourceFd = readable != nullptr ? fd : -1;
  m.keySourceReadable = fd >= 0 ? readable : nullptr;
  NoteQuiet();
}

}  // namespace host::emu
