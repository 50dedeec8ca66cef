// The terminal as a PC keyboard: the bytes a terminal sends for its keys, decoded into the key
// strokes of a PC keyboard (platform/keys.h).  A pure decoder with a little state, so that a
// sequence split across two reads still comes out as one key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/keys.h"

namespace host::term {

// Bytes of an unfinished sequence that the decoder holds back; a longer one is no key.
inline constexpr size_t kMaxPendingBytes = 16;

// How long a lone Esc waits for the rest of a sequence (or the key an Alt prefix belongs to)
// before it counts as the Esc key.
inline constexpr int kEscDelayMilliseconds = 25;

struct KeyDecoder {
  bool utf8 = true;  // the terminal sends UTF-8; otherwise a byte with bit 7 set is Meta+key
  uint8_t pending[kMaxPendingBytes] = {};
  size_t pendingCount = 0;
  bool discarding = false;  // inside a sequence too long to be a key, dropped to its end
};

// Feeds bytes from the terminal into the decoder and writes the keys they finish into out,
// which has room for count + kMaxPendingBytes strokes; answers how many.  Bytes that end in
// the middle of a sequence stay pending; the caller waits kEscDelayMilliseconds for more, and
// when none came calls it again with timedOut true (and no bytes), which settles them: a lone
// Esc is the Esc key, Esc and one character is Alt with that key.  Sequences that name no key
// (terminal replies, unknown keys, characters code page 437 lacks) give nothing.
size_t DecodeKeys(KeyDecoder* decoder, const uint8_t* bytes, size_t count, bool timedOut,
                  pc::KeyStroke* out);

// Whether bytes are held back waiting for the rest of a sequence.
inline bool KeysPending(const KeyDecoder& decoder) {
  return decoder.pendingCount > 0;
}

}  // namespace host::term
