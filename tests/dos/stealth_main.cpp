// STEALTH.EXE: the stealth bypass on a real-mode machine, where the handler chain can be
// traced.  It hooks interrupt 21h itself, as a resident program would (a far jump to the
// previous handler, from memory outside the program's code), and checks that InstallAntiStealth
// (21h) traces through the hook to DOS's own handler, points the vector there and answers the
// entries traced, that RemoveAntiStealth puts the hook back, that a vector already at DOS's
// handler stays, and that 26h is refused.  One line per check, "ok NAME" or "FAILED NAME: what
// differed", then "done".
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/dosint.h"
#include "platform/pc.h"
#include "platform/program.h"
#include "stealth/antistealth.h"
#include "tests/dos/check.h"

namespace {

using doscheck::Check;
using doscheck::Say;

// The resident hook: jmp far to the handler it found.  It lies in the data segment, a segment
// of its own as a resident program's code would be.
alignas(16) uint8_t hook[16];

uint16_t DataSegment() {
  uint16_t ds;
  asm volatile("movw %%ds, %0" : "=r"(ds));
  return ds;
}

}  // namespace

int ProgramMain(int, char**) {
  char detail[160];
  pc::FarAddress dos21 = pc::GetVector(0x21);
  uint16_t kernel = FindDosSegment(dos::ProgramSegment());
  snprintf(detail, sizeof detail, "DOS's handler %04X:%04X, kernel segment %04X", dos21.segment,
           dos21.offset, kernel);
  Check("the vector leads into the kernel's segment", dos21.segment == kernel, detail);

  // Not hooked: one entry, the vector stays.
  int16_t n = InstallAntiStealth(0x21);
  pc::FarAddress now = pc::GetVector(0x21);
  snprintf(detail, sizeof detail, "answer %d, vector %04X:%04X", n, now.segment, now.offset);
  Check("unhooked: one entry, nothing changes", n == 1 && now == dos21, detail);
  RemoveAntiStealth(0x21);

  hook[0] = 0xEA;
  hook[1] = uint8_t(dos21.offset);
  hook[2] = uint8_t(dos21.offset >> 8);
  hook[3] = uint8_t(dos21.segment);
  hook[4] = uint8_t(dos21.segment >> 8);
  pc::FarAddress hooked = {DataSegment(), uint16_t(reinterpret_cast<uintptr_t>(hook))};
  pc::SetVector(0x21, hooked);
  // DOS still answers through the hook.
  Say("through the hook\n");

  n = InstallAntiStealth(0x21);
  now = pc::GetVector(0x21);
  snprintf(detail, sizeof detail, "answer %d, vector %04X:%04X, table %04X:%04X %04X:%04X", n,
           now.segment, now.offset, ChainTable21[kChainEntries], ChainTable21[0],
           ChainTable21[kChainEntries + 1], ChainTable21[1]);
  Check("hooked: traced past the hook to DOS's handler", n == 2 && now == dos21, detail);
  Check("the table holds the hook, then DOS's handler",
        ChainTable21[kChainEntries] == hooked.segment && ChainTable21[0] == hooked.offset &&
            ChainTable21[kChainEntries + 1] == dos21.segment && ChainTable21[1] == dos21.offset,
        detail);
  Say("past the hook\n");
  int16_t removed = RemoveAntiStealth(0x21);
  now = pc::GetVector(0x21);
  snprintf(detail, sizeof detail, "answer %d, vector %04X:%04X", removed, now.segment, now.offset);
  Check("removed: the hook is back", removed == 0 && now == hooked, detail);
  pc::SetVector(0x21, dos21);

  Check("26h is refused", InstallAntiStealth(0x26) == -1 && RemoveAntiStealth(0x26) == -1);
  Say("done\n");
  return 0;
}
