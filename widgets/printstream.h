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

// 1 when open, else 0 (the record is then closed: zero, with the three handles -1).  No
// spoolName (null or empty): memory mode.
int16_t StreamOpen(const char* deviceName, const char* spoolName, int32_t initialSize,
                   int32_t maxSize, PrintStream* stream);
// 1 when at least one byte was taken, else 0.
int16_t StreamWrite(const void* data, int32_t length, PrintStream* stream);
// 1, or 0 when the stream was not open.  Pending bytes are dropped.
int16_t StreamClose(PrintStream* stream);
// The bytes sent to the devices of the open streams in this call.
uint16_t StreamPump();
// 1 when the memory ring now holds newSize bytes, else 0.
int16_t StreamResize(int32_t newSize, PrintStream* stream);
void StreamSetTranslation(int16_t on, const uint8_t* table, PrintStream* stream);
int16_t StreamPutChar(uint8_t ch, PrintStream* stream);
int16_t StreamPutString(const char* text, PrintStream* stream);
// 1 when written, 0 when refused.
int16_t StreamNewLine(PrintStream* stream);
int16_t StreamPrintFile(const char* name, PrintStream* stream);
int16_t StreamPrintWindow(TextWindow* win, PrintStream* stream);
int16_t StreamPrintScreen(PrintStream* stream);
