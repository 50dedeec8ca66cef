// Print streams over the DOS file services.
#include "widgets/printstream.h"

#include <cstdlib>
#include <cstring>

#include "console/video.h"
#include "platform/dos.h"
#include "platform/video.h"

// StreamOpen fills the first null slot and StreamClose clears it again. The slots hold the
// callers' own records, so a listed record must stay at its address until it is closed.
PrintStream* OpenStreams[kOpenStreamSlots] = {};

namespace {

constexpr int32_t kGrowStep = 2048;
constexpr int kSpoolBlock = 512;
constexpr int kBlankBlock = 32;
constexpr int kFileBlock = 256;

// 0 can be a real handle, so -1 stands for none. FailOpen and StreamClose rely on this when they
// close just the handles that are 0 or above.
void ResetRecord(PrintStream* s) {
  memset(s, 0, sizeof *s);
  s->device = -1;
  s->spoolRead = -1;
  s->spoolWrite = -1;
}

void CopyName(char* to, const char* from) {
  size_t n = strlen(from);
  // The record's name fields have 81 bytes, so a longer name is cut to 80 characters and its zero
  // byte.
  if (n > 80) n = 80;
  memcpy(to, from, n);
  to[n] = '\0';
}

void Forget(PrintStream* s) {
  for (PrintStream*& slot : OpenStreams) {
    if (slot == s) slot = nullptr;
  }
}

// Writes a whole buffer to a handle in pieces a DOS write can take.
void WriteOut(int handle, const uint8_t* data, int32_t count) {
  while (count > 0) {
    // The count of a DOS write is 16 bits wide, so 40000 bytes would go as 32768 and then 7232.
    uint16_t piece = count > 0x8000 ? uint16_t(0x8000) : uint16_t(count);
    if (dos::Write(handle, data, piece) <= 0) return;
    data += piece;
    count -= piece;
  }
}

// The spool file can be opened for reading and writing.
bool SpoolAccessible(const char* name) {
  int h = dos::Open(name, dos::kReadWrite);
  if (h < 0) return false;
  dos::Close(h);
  return true;
}

// Makes the spool file: size blanks, written in blocks of 32.
bool CreateSpool(const char* name, int32_t size) {
  int h = dos::Create(name);
  if (h < 0) return false;
  uint8_t blanks[kBlankBlock];
  memset(blanks, ' ', sizeof blanks);
  // The last block may be short: a size of 100 is written as 32, 32, 32 and 4.
  for (int32_t left = size; left > 0; left -= kBlankBlock) {
    dos::Write(h, blanks, uint16_t(left < kBlankBlock ? left : kBlankBlock));
  }
  dos::Close(h);
  return true;
}

// Works at any stage of StreamOpen after its ResetRecord: what was not yet obtained is still null
// or -1 and is passed over. The 0 is StreamOpen's own answer.
int16_t FailOpen(PrintStream* s) {
  free(s->ring);
  if (s->device >= 0) dos::Close(s->device);
  if (s->spoolRead >= 0) dos::Close(s->spoolRead);
  if (s->spoolWrite >= 0) dos::Close(s->spoolWrite);
  ResetRecord(s);
  return 0;
}

}  // namespace

int16_t StreamOpen(const char* deviceName, const char* spoolName, int32_t initialSize,
                   int32_t maxSize, PrintStream* stream) {
  // The old contents are overwritten unread, so a stream that is still open must be closed before
  // its record is used again, or its handles and ring are lost.
  ResetRecord(stream);
  bool spool = spoolName != nullptr && spoolName[0] != '\0';
  if (!spool) {
    if (initialSize <= 0) return FailOpen(stream);
    stream->ring = static_cast<uint8_t*>(calloc(size_t(initialSize), 1));
    if (stream->ring == nullptr) return FailOpen(stream);
  }
  stream->device = int16_t(dos::Create(deviceName));
  if (stream->device < 0) return FailOpen(stream);
  CopyName(stream->deviceName, deviceName);
  stream->maxSize = maxSize;
  stream->initialSize = initialSize;
  // With a spool this is the position in the file at which reading and writing go back to the
  // start.
  stream->ringSize = initialSize;
  stream->lineEndGroups = 1;
  stream->feedsPerGroup = 1;
  stream->open = 1;
  if (spool) {
    if (!SpoolAccessible(spoolName) && !CreateSpool(spoolName, initialSize)) {
      return FailOpen(stream);
    }
    // A spool that cannot be written would swallow every byte: the open fails instead.
    stream->spoolWrite = int16_t(dos::Open(spoolName, dos::kWrite));
    if (stream->spoolWrite < 0) return FailOpen(stream);
    CopyName(stream->spoolName, spoolName);
    // A second handle has its own file position, so the pump can read at readPos while StreamWrite
    // goes on at writePos. From here on, spoolRead at 0 or above marks spool mode.
    stream->spoolRead = int16_t(dos::Open(spoolName, dos::kRead));
    if (stream->spoolRead < 0) return FailOpen(stream);
  }
  // Listing comes after the last step that can fail, so FailOpen has no slot to clear and the pump
  // meets no half-opened stream.
  for (PrintStream*& slot : OpenStreams) {
    if (slot == nullptr) {
      slot = stream;
      break;
    }
  }
  return 1;
}

int16_t StreamResize(int32_t newSize, PrintStream* stream) {
  if (stream->ring == nullptr) return 0;
  if (newSize == stream->ringSize || stream->pending > newSize || newSize <= 0) return 0;
  uint8_t* ring = static_cast<uint8_t*>(malloc(size_t(newSize)));
  if (ring == nullptr) return 0;
  int32_t pending = stream->pending;
  // The waiting bytes lie in one piece here. Otherwise they run to the ring's end and may go on at
  // its start: with ringSize 10, readPos 7 and 5 waiting, 3 bytes come from the end and then
  // writePos, 2, from the start.
  if (stream->readPos + pending < stream->ringSize) {
    memcpy(ring, stream->ring + stream->readPos, size_t(pending));
  } else {
    int32_t first = stream->ringSize - stream->readPos;
    memcpy(ring, stream->ring + stream->readPos, size_t(first));
    memcpy(ring + first, stream->ring, size_t(stream->writePos));
  }
  free(stream->ring);
  stream->ring = ring;
  stream->ringSize = newSize;
  stream->readPos = 0;
  stream->writePos = pending;
  return 1;
}

int16_t StreamWrite(const void* data, int32_t length, PrintStream* stream) {
  if (stream->open == 0) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  int32_t taken = 0;
  if (stream->spoolRead < 0) {
    for (int32_t i = 0; i < length; ++i) {
      uint8_t b =
          stream->translate != 0 && stream->table != nullptr ? stream->table[bytes[i]] : bytes[i];
      // A full ring is enlarged while its size is below maxSize. When that fails the write stops,
      // but the bytes already taken stay queued and the answer is still 1.
      while (stream->pending >= stream->ringSize) {
        if (stream->ringSize >= stream->maxSize ||
            StreamResize(stream->ringSize + kGrowStep, stream) == 0) {
          return taken > 0 ? 1 : 0;
        }
      }
      stream->ring[stream->writePos] = b;
      ++stream->pending;
      ++taken;
      if (++stream->writePos >= stream->ringSize) stream->writePos = 0;
    }
    return taken > 0 ? 1 : 0;
  }
  // No more may wait than the spool holds: beyond it the ring would overwrite bytes not yet
  // sent.
  int32_t limit = stream->maxSize < stream->ringSize ? stream->maxSize : stream->ringSize;
  uint8_t block[kSpoolBlock];
  int used = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (stream->pending >= limit) break;
    uint8_t b =
        stream->translate != 0 && stream->table != nullptr ? stream->table[bytes[i]] : bytes[i];
    block[used++] = b;
    ++stream->pending;
    ++taken;
    if (++stream->writePos >= stream->ringSize) {
      // The block is flushed before the seek, because its bytes belong at the end of the spool.
      // With ringSize 1000 and writePos 990, a write of 25 bytes puts 10 there and 15 at the
      // start.
      WriteOut(stream->spoolWrite, block, used);
      used = 0;
      dos::Seek(stream->spoolWrite, 0, dos::kFromStart);
      stream->writePos = 0;
    }
    if (used == kSpoolBlock) {
      WriteOut(stream->spoolWrite, block, used);
      used = 0;
    }
  }
  // pending already counts these bytes and the pump reads them from the file, so none may stay
  // behind in block. It also brings the handle's position back in step with writePos.
  if (used > 0) WriteOut(stream->spoolWrite, block, used);
  return taken > 0 ? 1 : 0;
}

int16_t StreamClose(PrintStream* stream) {
  if (stream->open == 0) return 0;
  free(stream->ring);
  if (stream->device >= 0) dos::Close(stream->device);
  if (stream->spoolRead >= 0) dos::Close(stream->spoolRead);
  if (stream->spoolWrite >= 0) dos::Close(stream->spoolWrite);
  Forget(stream);
  ResetRecord(stream);
  return 1;
}

uint16_t StreamPump() {
  uint16_t total = 0;
  for (PrintStream* s : OpenStreams) {
    if (s == nullptr || s->open == 0 || s->suspended != 0 || s->pending <= 0) continue;
    int32_t chunk = 1;
    // The chunk never exceeds what waits or the 512 bytes of out.
    if (s->burst != 0) chunk = s->pending < kSpoolBlock ? s->pending : kSpoolBlock;
    uint8_t out[kSpoolBlock];
    if (s->spoolRead < 0) {
      if (s->readPos + chunk < s->ringSize) {
        memcpy(out, s->ring + s->readPos, size_t(chunk));
        s->readPos += chunk;
      } else {
        // Byte by byte, so that readPos can wrap midway: with ringSize 1000 and readPos 990, a
        // chunk of 20 takes the last 10 bytes and the first 10, leaving readPos at 10.
        for (int32_t i = 0; i < chunk; ++i) {
          out[i] = s->ring[s->readPos];
          if (++s->readPos >= s->ringSize) s->readPos = 0;
        }
      }
      s->pending -= chunk;
      WriteOut(s->device, out, chunk);
      // At most one step is given back per call. A ring of 6144 shrinks to 4096 once fewer than
      // 4096 bytes wait; one of 2048 or less never does, as pending is not below 0.
      if (s->pending < s->ringSize - kGrowStep) StreamResize(s->ringSize - kGrowStep, s);
    } else {
      if (s->readPos + chunk < s->ringSize) {
        dos::Read(s->spoolRead, out, uint16_t(chunk));
        s->readPos += chunk;
      } else {
        for (int32_t i = 0; i < chunk; ++i) {
          dos::Read(s->spoolRead, out + i, 1);
          if (++s->readPos >= s->ringSize) {
            s->readPos = 0;
            // The handle's position must follow readPos back to the start, or the next read would
            // begin past the ring's end.
            dos::Seek(s->spoolRead, 0, dos::kFromStart);
          }
        }
      }
      s->pending -= chunk;
      WriteOut(s->device, out, chunk);
    }
    // Four slots of at most 512 bytes make 2048, well within 16 bits.
    total = uint16_t(total + chunk);
  }
  return total;
}

void StreamSetTranslation(int16_t on, const uint8_t* table, PrintStream* stream) {
  stream->translate = on;
  // A null table is allowed even with translation on: StreamWrite then passes the bytes unchanged.
  stream->table = table;
}

int16_t StreamPutChar(uint8_t ch, PrintStream* stream) {
  return StreamWrite(&ch, 1, stream);
}

int16_t StreamPutString(const char* text, PrintStream* stream) {
  return StreamWrite(text, int32_t(strlen(text)), stream);
}

namespace {

int32_t LineEndBytes(const PrintStream* s) {
  return int32_t(s->lineEndGroups) * s->feedsPerGroup;
}

}  // namespace

int16_t StreamNewLine(PrintStream* stream) {
  if (stream->pending + LineEndBytes(stream) >= stream->maxSize) return 0;
  // With two groups of one feed this queues CR LF CR LF; StreamOpen's setting of 1 and 1 gives a
  // plain CR LF.
  for (int16_t g = 0; g < stream->lineEndGroups; ++g) {
    StreamPutChar('\r', stream);
    for (int16_t f = 0; f < stream->feedsPerGroup; ++f) StreamPutChar('\n', stream);
  }
  return 1;
}

int16_t StreamPrintFile(const char* name, PrintStream* stream) {
  int h = dos::Open(name, dos::kRead);
  if (h < 0) return 0;
  platform::FileOffset length = dos::FileLength(h);
  int16_t result = 0;
  // The length is compared before the first block is queued, so a refused file leaves the stream
  // as it was. A negative length is refused too.
  if (length >= 0 && stream->pending + length < stream->maxSize) {
    uint8_t block[kFileBlock];
    for (;;) {
      int32_t n = dos::Read(h, block, sizeof block);
      if (n <= 0) break;
      StreamWrite(block, n, stream);
    }
    result = 1;
  }
  dos::Close(h);
  return result;
}

int16_t StreamPrintWindow(TextWindow* win, PrintStream* stream) {
  int16_t frame = (win->flags & Framed) != 0 ? 1 : 0;
  int32_t iw = win->width - 2 * frame;
  int32_t ih = win->height - 2 * frame;
  if (iw <= 0 || ih <= 0 || win->contents == nullptr) return 0;
  if (stream->pending + iw * ih + LineEndBytes(stream) * ih >= stream->maxSize) return 0;
  uint8_t row[256];
  for (int32_t r = 0; r < ih; ++r) {
    int32_t n = iw < int32_t(sizeof row) ? iw : int32_t(sizeof row);
    // contents includes the frame and has two bytes a cell, the character first. In a framed
    // window 20 wide, inside row 0 starts at cell 21, byte 42, and has 18 characters.
    const uint8_t* cells = win->contents + 2 * ((r + frame) * win->width + frame);
    for (int32_t c = 0; c < n; ++c) row[c] = cells[2 * c];
    StreamWrite(row, n, stream);
    StreamNewLine(stream);
  }
  win->cursorCol = 0;
  win->cursorRow = int16_t(ih - 1);
  return 1;
}

int16_t StreamPrintScreen(PrintStream* stream) {
  int32_t cols = ScreenCols, rows = ScreenRows;
  if (stream->pending + cols * rows + LineEndBytes(stream) * rows >= stream->maxSize) return 0;
  uint8_t cells[2 * 256];
  uint8_t row[256];
  for (int32_t r = 0; r < rows; ++r) {
    // One screen row is fetched at a time: with 80 columns, row 3 starts at byte 480. The buffers
    // take rows of up to 256 columns.
    pc::ReadCells(pc::AddressPlus(VideoBuffer, uint16_t(r * cols * 2)), cells, uint16_t(cols));
    for (int32_t c = 0; c < cols; ++c) row[c] = cells[2 * c];
    StreamWrite(row, cols, stream);
    StreamNewLine(stream);
  }
  return 1;
}
