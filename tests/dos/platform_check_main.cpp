// PLATFORM.EXE: checks the DOS platform where only a real-mode machine can: the interrupt
// entries (a plain handler on the timer through the program's own timer hook, a handler with
// registers called through an int instruction and through CallAsInterrupt), calls to other
// handlers, far memory and block moves within video memory (with the window engine's scrolls
// on them), the BIOS data area and clock, the heap, and the runtime's formatting and 64-bit
// division.  One line per check, "ok NAME" or "FAILED NAME: what differed", then
// "done".  PLATFORM.EXE BREAK: Ctrl-C outside the program's screen.  PLATFORM.EXE SCREEN: the
// screen's text on standard output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/sound.h"
#include "console/timer.h"
#include "console/video.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/program.h"
#include "platform/video.h"
#include "tests/dos/check.h"
#include "window/window.h"

namespace {

using doscheck::Check;
using doscheck::Say;

void CheckText(const char* name, const char* got, const char* want) {
  char detail[160];
  snprintf(detail, sizeof detail, "got \"%s\", want \"%s\"", got, want);
  Check(name, strcmp(got, want) == 0, detail);
}

// The handler with registers: answers AL = the sum of BL and CL, doubles DX, sets the carry
// flag and swaps SI and DI, so that every way back is seen.
volatile uint16_t registerCalls = 0;
void Adder(pc::Registers* r) {
  registerCalls = uint16_t(registerCalls + 1);
  r->ax = pc::Word(pc::High(r->ax), uint8_t(pc::Low(r->bx) + pc::Low(r->cx)));
  r->dx = uint16_t(r->dx * 2);
  uint16_t si = r->si;
  r->si = r->di;
  r->di = si;
  r->flags = uint16_t(r->flags | 1);
}

volatile uint16_t plainCalls = 0;
// A global, so that the asm reaches it by its address whatever the stack pointer is.
uint16_t otherStack = 0;
void Counter() {
  plainCalls = uint16_t(plainCalls + 1);
}

void CheckRegisterHandler() {
  constexpr uint8_t kFree = 0x61;  // a user interrupt
  pc::FarAddress before = pc::GetVector(kFree);
  pc::FarAddress entry = pc::HandlerAddress(Adder);
  Check("the same routine has the same address", pc::HandlerAddress(Adder) == entry);
  pc::SetVector(kFree, entry);
  Check("SetVector and GetVector agree", pc::GetVector(kFree) == entry);

  uint16_t ax = 0x1200, bx = 0x0005, cx = 0x0007, dx = 0x0101, si = 0x1111, di = 0x2222, flags;
  asm volatile("clc\n\tint $0x61\n\tpushfw\n\tpopw %6"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=m"(flags)
               :
               : "memory", "cc");
  char detail[120];
  snprintf(detail, sizeof detail, "ax %04X dx %04X si %04X di %04X flags %04X", ax, dx, si, di,
           flags);
  Check("a handler with registers answers through an int instruction",
        ax == 0x120C && dx == 0x0202 && si == 0x2222 && di == 0x1111 && (flags & 1) == 1 &&
            bx == 5 && cx == 7,
        detail);

  pc::Registers r = {};
  r.ax = 0x3400;
  r.bx = 0x0010;
  r.cx = 0x0020;
  r.dx = 0x4000;
  r.si = 1;
  r.di = 2;
  r.ds = r.es = 0x1234;  // passed through untouched, never used as the program's segments
  asm volatile("pushfw\n\tpopw %0" : "=r"(r.flags));
  pc::CallAsInterrupt(entry, &r);
  snprintf(detail, sizeof detail, "ax %04X dx %04X si %u di %u ds %04X flags %04X", r.ax, r.dx,
           r.si, r.di, r.ds, r.flags);
  Check("CallAsInterrupt with registers reaches the handler and brings its answer back",
        r.ax == 0x3430 && r.dx == 0x8000 && r.si == 2 && r.di == 1 && r.ds == 0x1234 &&
            r.es == 0x1234 && (r.flags & 1) == 1,
        detail);
  Check("each way called the handler once", registerCalls == 2);

  // From a stack in another segment, as DOS calls the critical-error handler on its own: the
  // entry moves to the interrupt stack and reaches the registers through far memory.
  pc::Registers alloc = {};
  alloc.ax = 0x4800;
  alloc.bx = 0x0040;  // 1 KB
  asm volatile("movw %%ds, %0" : "=r"(alloc.ds));
  alloc.es = alloc.ds;
  pc::CallAsInterrupt(pc::GetVector(0x21), &alloc);
  otherStack = alloc.ax;
  bool allocated = (alloc.flags & 1) == 0;
  Check("DOS gives a block for another stack", allocated);
  if (allocated) {
    ax = 0x5500;
    bx = 0x0030;
    cx = 0x0003;
    dx = 0x0123;
    asm volatile(
        "pushl %%ebp\n\t"
        "movw %%ss, %%bp\n\t"
        "movl %%esp, %%edi\n\t"
        "movw %[stack], %%ss\n\t"
        "movl $0x3FE, %%esp\n\t"
        "pushw %%bp\n\t"
        "pushl %%edi\n\t"
        "movw $0x0404, %%si\n\t"
        "int $0x61\n\t"
        "movw %%si, %%bp\n\t"
        "popl %%edi\n\t"
        "popw %%si\n\t"
        "movw %%si, %%ss\n\t"
        "movl %%edi, %%esp\n\t"
        "movw %%bp, %%si\n\t"
        "popl %%ebp"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=&S"(si), "=&D"(di)
        : [stack] "m"(otherStack)
        : "memory", "cc");
    snprintf(detail, sizeof detail, "ax %04X dx %04X si %04X", ax, dx, si);
    Check("a handler with registers answers an interrupt taken on another segment's stack",
          ax == 0x5533 && dx == 0x0246 && registerCalls == 3, detail);
    alloc.ax = 0x4900;
    alloc.es = otherStack;
    pc::CallAsInterrupt(pc::GetVector(0x21), &alloc);
  }

  pc::FarAddress plain = pc::HandlerAddress(Counter);
  Check("another routine has another entry", !(plain == entry));
  pc::CallAsInterrupt(plain);
  Check("CallAsInterrupt reaches a plain handler", plainCalls == 1);
  pc::SetVector(kFree, before);
}

void CheckCallsToOtherHandlers() {
  // DOS's version through the register call, as int 21h would answer it.
  pc::Registers r = {};
  r.ax = 0x3000;
  asm volatile("movw %%ds, %0" : "=r"(r.ds));
  r.es = r.ds;
  pc::CallAsInterrupt(pc::GetVector(0x21), &r);
  uint16_t version;
  asm volatile("movw $0x3000, %%ax\n\tint $0x21" : "=a"(version) : : "bx", "cx", "memory");
  char detail[80];
  snprintf(detail, sizeof detail, "%04X against %04X", r.ax, version);
  Check("CallAsInterrupt with registers calls DOS", r.ax == version && pc::Low(version) >= 3,
        detail);
}

void CheckTimerHook() {
  uint32_t ticks = pc::TickClock();
  pc::FarAddress before = pc::GetVector(pc::kIntTimer);
  // Four times the standard rate: the hook counts SoundTicks down at every tick and passes
  // one in four on to the BIOS, whose clock keeps its pace.
  TimerInstall(16384);
  SoundTicks = 1000;
  uint32_t biosBefore = pc::TickClock();
  pc::DelayMilliseconds(440);  // 8 standard ticks
  uint32_t biosTicks = pc::TickClock() - biosBefore;
  uint16_t hookTicks = uint16_t(1000 - SoundTicks);
  uint32_t ratio = ChainRatio;
  TimerRemove();
  char detail[120];
  snprintf(detail, sizeof detail, "ratio %lu, %u ticks of the hook, %lu of the BIOS",
           static_cast<unsigned long>(ratio), hookTicks, static_cast<unsigned long>(biosTicks));
  Check("the timer hook runs at its rate and passes a tick in four on to the BIOS",
        ratio == 3 && hookTicks >= 24 && hookTicks <= 40 && biosTicks >= 6 && biosTicks <= 10,
        detail);
  Check("the timer vector is put back", pc::GetVector(pc::kIntTimer) == before);
  Check("the tick clock advances", pc::TickClock() > ticks);
}

void CheckFarMemory() {
  pc::VideoState v = pc::BiosGetVideoMode();
  Check("the video mode is a colour text mode", v.mode == 3 && v.columns == 80);
  pc::FarAddress screen = {pc::kColourTextSegment, 2 * (80 * 24 + 70)};
  uint8_t saved[20];
  pc::ReadCells(screen, saved, 10);
  uint8_t cells[20];
  for (int i = 0; i < 20; ++i) cells[i] = uint8_t(i % 2 == 0 ? 'A' + i / 2 : 0x1E);
  pc::WriteCells(screen, cells, 10);
  Check("a cell written with WriteCells reads back with ReadCell",
        pc::ReadCell(pc::AddressPlus(screen, 6)) == 0x1E44);
  pc::WriteCell(pc::AddressPlus(screen, 2), 0x4F7A);
  uint8_t back[20];
  pc::ReadCells(screen, back, 10);
  cells[2] = 0x7A;
  cells[3] = 0x4F;
  Check("WriteCell and ReadCells agree", memcmp(back, cells, sizeof cells) == 0);
  pc::WriteCells(screen, saved, 10);

  uint16_t columns = pc::ReadBiosWord(0x4A);
  Check("the BIOS data area holds the screen's columns", columns == 80);
  uint8_t was = pc::ReadBiosByte(0xF0);  // the inter-application area
  pc::WriteBiosByte(0xF0, 0xA5);
  Check("a BIOS data byte reads back", pc::ReadBiosByte(0xF0) == 0xA5);
  pc::WriteBiosByte(0xF0, was);
}

void CheckRuntime() {
  char text[64];
  snprintf(text, sizeof text, "%d|%5u|%-4x|%08lX|%s|%c|%lld", -42, 7u, 0xABu, 0xDEADBEEFul, "pi",
           'Z', -1234567890123ll);
  CheckText("snprintf formats", text, "-42|    7|ab  |DEADBEEF|pi|Z|-1234567890123");
  int n = snprintf(text, 6, "%s", "truncated");
  CheckText("snprintf cuts at the buffer", text, "trunc");
  Check("snprintf answers the whole length", n == 9);

  volatile uint64_t big = 0x123456789ABCDEF0ull;
  volatile uint64_t by = 1000000007ull;
  uint64_t q = big / by;
  uint64_t m = big % by;
  snprintf(text, sizeof text, "%llu %llu", static_cast<unsigned long long>(q),
           static_cast<unsigned long long>(m));
  CheckText("64-bit division", text, "1311768458 281411114");
  volatile int64_t negative = -1000000000000ll;
  volatile int64_t seven = 7;
  snprintf(text, sizeof text, "%lld %lld", static_cast<long long>(negative / seven),
           static_cast<long long>(negative % seven));
  CheckText("signed 64-bit division", text, "-142857142857 -1");

  void* a = malloc(1000);
  void* b = malloc(2000);
  free(a);
  void* c = malloc(900);
  Check("the heap reuses a freed block", a != nullptr && b != nullptr && c == a);
  free(b);
  free(c);
  void* huge = malloc(60000);
  Check("the heap refuses what it cannot hold", huge == nullptr);
  void* most = malloc(20000);
  Check("after frees the heap has its space again", most != nullptr);
  free(most);
}

void CheckDos(const char* self) {
  int own = dos::Open(self, dos::kRead);
  Check("the program file opens by argument 0", own >= 0);
  if (own >= 0) {
    // A position before the start of the file is an error, never a position taken modulo 2^32.
    Check("a seek before the start fails",
          dos::Seek(own, -1, dos::kFromStart) == -1 && dos::LastError() == 0x19);
    Check("the position is still the start", dos::Seek(own, 0, dos::kFromCurrent) == 0);
    platform::FileOffset length = dos::FileLength(own);
    uint8_t last[4];
    Check("the file's length and its last bytes",
          length > 4 && dos::Seek(own, length - 4, dos::kFromStart) == length - 4 &&
              dos::Read(own, last, 4) == 4 && dos::Read(own, last, 4) == 0);
    dos::FileInfo info;
    Check("the file's information: its length and attributes",
          dos::GetFileInfo(self, own, &info) == 0 && info.length == length &&
              (info.attributes & dos::kAttrDirectory) == 0);
    dos::Close(own);
  }
  int h = dos::Open("NOSUCH.FIL", dos::kRead);
  CheckText("the text of a DOS error", h < 0 ? dos::ErrorText(dos::LastError()) : "opened",
            "File not found");
  Check("standard output is not the console when redirected", dos::IsConsole(dos::kStdout) == 0);
  uint8_t check = dos::GetCtrlBreakCheck();
  dos::SetCtrlBreakCheck(uint8_t(check ^ 1));
  Check("Ctrl-Break checking is set and read", dos::GetCtrlBreakCheck() == (check ^ 1));
  dos::SetCtrlBreakCheck(check);
  Check("SetDate refuses a date that is no date", dos::SetDate(1999, 13, 40) == 0xFF);
  Check("no character waits at the console", dos::InputStatus() == 0);
}

// DOS's services as the program sends them: a handler in front of DOS on interrupt 21h notes
// the registers of function 2Bh and answers it itself (FFh: no multitasker); every other call
// goes on to DOS.
pc::FarAddress dosEntry;
pc::Registers setDateCall;
volatile uint16_t setDateCalls = 0;
void InFrontOfDos(pc::Registers* r) {
  if (pc::High(r->ax) != 0x2B) {
    pc::CallAsInterrupt(dosEntry, r);
    return;
  }
  setDateCall = *r;
  setDateCalls = uint16_t(setDateCalls + 1);
  r->ax = pc::Word(0x2B, 0xFF);
}

void CheckMultitaskerCheck() {
  dosEntry = pc::GetVector(0x21);
  pc::SetVector(0x21, pc::HandlerAddress(InFrontOfDos));
  ProbeMultitasker();
  pc::SetVector(0x21, dosEntry);
  char detail[80];
  snprintf(detail, sizeof detail, "%u calls, ax %04X cx %04X dx %04X", setDateCalls, setDateCall.ax,
           setDateCall.cx, setDateCall.dx);
  Check("the DESQview check is 2B01h with 'DE' and 'SQ'",
        setDateCalls == 1 && setDateCall.ax == 0x2B01 && setDateCall.cx == 0x4445 &&
            setDateCall.dx == 0x5351,
        detail);
}

// More handles than the 20 of the job file table DOS gives a program: the table grows in the
// program's own memory, 30 more files open at once, and the standard handles still work.
void CheckHandleCount(const char* self) {
  Check("the handle count rises to 40", dos::SetHandleCount(40) == 0);
  int handles[30];
  int opened = 0;
  for (int& h : handles) {
    h = dos::Open(self, dos::kRead);
    if (h >= 0) ++opened;
  }
  char detail[80];
  snprintf(detail, sizeof detail, "%d of 30 opened, the last handle %d", opened, handles[29]);
  Check("30 more files open at once", opened == 30 && handles[29] >= 30, detail);
  for (int h : handles) {
    if (h >= 0) dos::Close(h);
  }
  Check("a smaller count leaves the table as it is", dos::SetHandleCount(10) == 0);
}

// Block moves within video memory and the window engine's scrolls, which use them, on the
// second display page (B900h), out of sight.
void CheckBlockMoves() {
  const pc::FarAddress page = {0xB900, 0};
  struct Case {
    uint16_t to, from, count, rows;  // cells from the page's start, rows 80 cells apart
  };
  const Case cases[] = {
      {80 * 3 + 5, 80 * 4 + 5, 60, 10},  // up a row
      {80 * 4 + 5, 80 * 3 + 5, 60, 10},  // down a row
      {80 * 2 + 9, 80 * 2 + 5, 30, 5},   // right within the rows
      {80 * 2 + 5, 80 * 2 + 9, 30, 5},   // left within the rows
      {80 * 0, 80 * 2, 80, 20},          // whole rows up
  };
  static uint16_t before[2000];
  bool good = true;
  for (const Case& c : cases) {
    for (uint16_t i = 0; i < 2000; ++i) {
      before[i] = uint16_t(i * 7919u);
      pc::WriteCell(pc::AddressPlus(page, uint16_t(2 * i)), before[i]);
    }
    pc::MoveCellBlock(pc::AddressPlus(page, uint16_t(2 * c.to)),
                      pc::AddressPlus(page, uint16_t(2 * c.from)), c.count, c.rows, 80);
    for (uint16_t i = 0; i < 2000; ++i) {
      uint16_t want = before[i];
      uint16_t row = uint16_t((i - c.to) / 80), col = uint16_t((i - c.to) % 80);
      if (i >= c.to && row < c.rows && col < c.count) want = before[c.from + row * 80 + col];
      good = good && pc::ReadCell(pc::AddressPlus(page, uint16_t(2 * i))) == want;
    }
  }
  Check("block moves in video memory move as through a copy, however they overlap", good);

  // A window whose lines wrap and scroll, its region moved both ways: the page shows it as its
  // contents hold it.
  pc::FarAddress screen = VideoBuffer;
  VideoBuffer = page;
  TextWindow win;
  WindowInit(4, 3, 40, 12, 2, kNoSaveUnder, &win);
  win.flags |= WrapAtEdge;
  WindowShow(&win);
  char line[100];
  for (int i = 0; i < 20; ++i) {
    win.colour = int16_t(0x10 + i % 7 * 0x11);
    snprintf(line, sizeof line, "line %02d of a text longer than the window is wide\r\n", i);
    WindowWrite(line, &win);
  }
  WindowSetScrollRegion(2, 6, &win);
  win.cursorRow = 2;
  WindowShiftLines(kScrollDown, '+', 2, &win);
  WindowScroll(kScrollDown, &win);
  WindowShiftLines(kScrollUp, '-', 1, &win);
  good = true;
  for (int16_t row = 0; row < win.height; ++row) {
    uint8_t cells[2 * 37];
    pc::ReadCells(pc::AddressPlus(page, uint16_t(((win.top + row) * 80 + win.left) * 2)), cells,
                  uint16_t(win.width));
    good = good && memcmp(cells, win.contents + 2 * row * win.width, size_t(2 * win.width)) == 0;
  }
  WindowClose(&win);
  VideoBuffer = screen;
  Check("a scrolled window shows its contents cell for cell", good);
}

// A program whose standard error is lost (its handle closed, or its table overwritten) still
// shows why it ends: the text goes to the screen through the BIOS.
void CheckLostStandardError() {
  static const char text[] = "PLATFORM: standard error lost\n";
  dos::Close(dos::kStderr);
  dos::Write(dos::kStderr, text, sizeof text - 1);
  bool shown = false;
  for (uint16_t row = 0; row < 25 && !shown; ++row) {
    uint8_t cells[160];
    pc::ReadCells(pc::FarAddress{pc::kColourTextSegment, uint16_t(row * 160)}, cells, 80);
    char line[81];
    for (int i = 0; i < 80; ++i) line[i] = static_cast<char>(cells[2 * i]);
    line[80] = '\0';
    shown = strncmp(line, text, sizeof text - 2) == 0;
  }
  Check("a line on a lost standard error shows on the screen", shown);
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "SCREEN") == 0) {
    // The text of the screen as earlier commands left it, row by row, for the tests to read
    // what went to standard error (which DOS cannot redirect).
    for (uint16_t row = 0; row < 25; ++row) {
      uint8_t cells[160];
      pc::ReadCells(pc::FarAddress{pc::kColourTextSegment, uint16_t(row * 160)}, cells, 80);
      char line[82];
      int n = 0;
      for (int i = 0; i < 80; ++i) line[i] = static_cast<char>(cells[2 * i]);
      for (int i = 0; i < 80; ++i) {
        if (line[i] != ' ' && line[i] != '\0') n = i + 1;
      }
      line[n] = '\n';
      line[n + 1] = '\0';
      Say(line);
    }
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "BREAK") == 0) {
    // Ctrl-C as DOS reports it: the program goes on to its next write to standard output,
    // then ends.
    asm volatile("int $0x23" ::: "memory");
    Say("after the break\n");
    Say("not reached\n");
    return 0;
  }
  char text[160];
  snprintf(text, sizeof text, "arguments %d: %s|%s|%s\n", argc, argv[0] != nullptr ? argv[0] : "-",
           argc > 1 ? argv[1] : "-", argc > 2 ? argv[2] : "-");
  Say(text);
  CheckRegisterHandler();
  CheckCallsToOtherHandlers();
  CheckFarMemory();
  CheckBlockMoves();
  CheckRuntime();
  CheckDos(argv[0]);
  CheckMultitaskerCheck();
  CheckHandleCount(argv[0]);
  CheckTimerHook();
  CheckLostStandardError();
  Say("done\n");
  return doscheck::failures == 0 ? 0 : 1;
}
