// TOOLKIT.EXE: the toolkit's platform where only a real-mode machine has it: the mouse layer
// over the mouse driver of interrupt 33h (DOSBox has one built in), and a print stream's ring
// on the DOS heap, written to a file.  One line per check, "ok NAME" or "FAILED NAME: what
// differed", then "done".
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/mouse.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/program.h"
#include "tests/dos/check.h"
#include "widgets/printstream.h"

namespace {

using doscheck::Check;
using doscheck::Say;

}  // namespace

int ProgramMain(int, char**) {
  char detail[120];
  ScreenCols = 80;
  ScreenRows = 25;
  CellHeight = 8;
  uint16_t reset[2] = {0, 0};
  MouseReset(reset);
  snprintf(detail, sizeof detail, "status %04X, %u buttons", reset[0], reset[1]);
  Check("the driver answers installed", reset[0] == 0xFFFF && reset[1] >= 2, detail);
  MouseInit();
  Check("MouseInit records it", MousePresent == 0xFFFF);
  uint16_t state[4] = {0, 0xBEEF, 0, 0};
  MouseMoveTo(79, 24);
  MouseGetState(state);
  snprintf(detail, sizeof detail, "column %u, row %u", state[2], state[3]);
  Check("the last cell", state[2] == 79 && state[3] == 24 && state[1] == 0xBEEF, detail);
  MouseMoveTo(200, 100);
  MouseGetState(state);
  snprintf(detail, sizeof detail, "column %u, row %u", state[2], state[3]);
  Check("kept on the screen", state[2] == 79 && state[3] == 24, detail);
  MouseMoveTo(10, 5);
  MouseGetState(state);
  snprintf(detail, sizeof detail, "column %u, row %u", state[2], state[3]);
  Check("a cell inside", state[2] == 10 && state[3] == 5, detail);
  uint16_t info[4];
  MousePressInfo(0, info);
  Check("no presses", info[1] == 0);
  MouseShow();
  MouseHide();
  MouseDone();
  Check("MouseDone clears it", MousePresent == 0);

  static char data[7000];
  for (int i = 0; i < 7000; ++i) data[i] = char('A' + i % 26);
  PrintStream s;
  Check("stream open", StreamOpen("STREAM.OUT", nullptr, 6000, 10000, &s) == 1);
  Check("7000 bytes taken", StreamWrite(data, 7000, &s) == 1 && s.pending == 7000);
  snprintf(detail, sizeof detail, "ring %ld", long(s.ringSize));
  Check("the ring grew to 8048", s.ringSize == 8048, detail);
  s.burst = 1;
  while (StreamPump() != 0) {
  }
  StreamClose(&s);
  int h = dos::Open("STREAM.OUT", dos::kRead);
  static char back[7001];
  int32_t n = h >= 0 ? dos::Read(h, back, 7001) : -1;
  if (h >= 0) dos::Close(h);
  Check("the device got them in order", n == 7000 && memcmp(back, data, 7000) == 0);
  Say("done\n");
  return 0;
}
