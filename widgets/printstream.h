// Print streams: buffered output to a DOS device, whose bytes wait in a ring (in memory, or a
// spool file used as a ring) until StreamPump sends them on.  Up to four open streams are
// listed in OpenStreams, which the pump walks.
#pragma once

#include <cstdint>

#include "window/window.h"

struct PrintStream {
  int16_t open;       // 1 while open
  int16_t suspended;  // non-zero: the pump passes the stream by
  int16_t device;     // handle, -1 when not open
  char deviceName[81];
  int16_t spoolRead;   // -1 in memory mode
  int16_t spoolWrite;  // -1 in memory mode
  char spoolName[81];
  int16_t lineEndGroups;  // carriage returns StreamNewLine writes
  int16_t feedsPerGroup;  // line feeds after each of them
  int16_t burst;          // non-zero: the pump sends up to 512 bytes a call, else 1
  int32_t maxSize;
  int32_t initialSize;
  int32_t ringSize;
  int32_t readPos;
  int32_t writePos;
  int32_t pending;
  uint8_t* ring;  // memory mode only
  const uint8_t* table;
  int16_t translate;
};

inline constexpr int kOpenStreamSlots = 4;
extern PrintStream* OpenStreams[kOpenStreamSlots];

// Opens stream on the DOS device (or file) deviceName, created for writing.  Without a
// spoolName (null or empty) the bytes wait in a memory ring of initialSize bytes that grows in
// steps of 2048 up to maxSize; with one, in the file spoolName used as a ring of initialSize
// bytes (made of blanks when it does not exist), of which at most maxSize wait.  The stream is
// listed in OpenStreams when a slot is free.  Answers 1 when open, else 0 (the record is then
// closed: zero, with the three handles -1, and nothing is left open).
int16_t StreamOpen(const char* deviceName, const char* spoolName, int32_t initialSize,
                   int32_t maxSize, PrintStream* stream);
// Queues length bytes of data, translated through the stream's table while translation is on,
// for StreamPump to send; stops at the first byte the ring has no room for.  Answers 1 when at
// least one byte was taken, else 0 (also for a closed stream).
int16_t StreamWrite(const void* data, int32_t length, PrintStream* stream);
// Closes the device and the spool, frees the ring and takes the stream off OpenStreams; bytes
// still waiting are dropped.  Answers 1, or 0 when the stream was not open.
int16_t StreamClose(PrintStream* stream);
// Sends waiting bytes on for each open stream that is not suspended: one byte each, or up to
// 512 for a stream with burst set.  A memory ring shrinks by 2048 bytes when that much of it
// stands empty.  Answers how many bytes were sent in this call.
uint16_t StreamPump();
// Makes the memory ring newSize bytes, keeping the waiting bytes in order.  Answers 1 when the
// ring now holds newSize bytes; 0, with nothing changed, for a spooled stream, a size that is
// the same, not above 0 or below what waits, or when the heap has no room.
int16_t StreamResize(int32_t newSize, PrintStream* stream);
// Turns the translation of written bytes on (on non-zero) or off; table holds 256 bytes, the
// byte written for each byte value, and is not copied.
void StreamSetTranslation(int16_t on, const uint8_t* table, PrintStream* stream);
// StreamWrite of one byte, and of text up to its zero byte; the same answers.
int16_t StreamPutChar(uint8_t ch, PrintStream* stream);
int16_t StreamPutString(const char* text, PrintStream* stream);
// Queues the line end: lineEndGroups carriage returns, each followed by feedsPerGroup line
// feeds.  Answers 1 when written, 0 (nothing written) when the line end would bring what waits
// to maxSize.
int16_t StreamNewLine(PrintStream* stream);
// Queues the whole of the file name.  Answers 1, or 0 (nothing queued) when it does not open
// or would bring what waits to maxSize.
int16_t StreamPrintFile(const char* name, PrintStream* stream);
// Queues the characters of the window's inside (from contents), a line end after each row, and
// puts the window's cursor at column 0 of its last row.  Answers 1, or 0 (nothing queued) for
// a window without contents or when it would bring what waits to maxSize.
int16_t StreamPrintWindow(TextWindow* win, PrintStream* stream);
// The same for the characters of the whole screen, read from VideoBuffer.
int16_t StreamPrintScreen(PrintStream* stream);
