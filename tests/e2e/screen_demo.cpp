// A test-only program for the end-to-end tests: it takes the screen, shows a desktop and two
// framed windows of different frame styles with text, shows each key it reads (its key word),
// and gives the screen back on Esc.  It writes video memory through the platform's cell
// operations, as the window engine does.
//
//   screen_demo            the screens, until Esc
//   screen_demo crash      the first screen; the next key ends it by a segmentation fault
//
// With SCREEN_DEMO_DUMP set to a directory, each screen is written there as a golden screen
// (1.screen, 2.screen, ...) just before the demo waits for a key: the screens as the emulated
// PC holds them, which the tests compare with what the terminal shows.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

#include <fstream>
#include <string>

#include "platform/dos.h"
#include "platform/host/pc_host.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "platform/program.h"
#include "platform/video.h"
#include "tests/e2e/golden_screen.h"

namespace {

bool mono = false;
pc::FarAddress screen = {pc::kColourTextSegment, 0};

uint8_t Attr(uint8_t colour, uint8_t monochrome) {
  return mono ? monochrome : colour;
}

void Put(int row, int col, uint8_t ch, uint8_t attr) {
  pc::WriteCell(pc::AddressPlus(screen, uint16_t((row * 80 + col) * 2)), uint16_t(attr << 8 | ch));
}

void Text(int row, int col, const char* text, uint8_t attr) {
  for (; *text != '\0' && col < 80; ++text, ++col) Put(row, col, uint8_t(*text), attr);
}

void Fill(int top, int left, int bottom, int right, uint8_t ch, uint8_t attr) {
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) Put(r, c, ch, attr);
  }
}

// A framed window: frame characters top-left, top, top-right, side, bottom-left, bottom-right;
// a title centred in the top row; a shadow to the right and below.
void Window(int top, int left, int bottom, int right, const char* frame, const char* title,
            uint8_t attr, uint8_t shadow) {
  Fill(top, left, bottom, right, ' ', attr);
  for (int c = left + 1; c < right; ++c) {
    Put(top, c, uint8_t(frame[1]), attr);
    Put(bottom, c, uint8_t(frame[1]), attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    Put(r, left, uint8_t(frame[3]), attr);
    Put(r, right, uint8_t(frame[3]), attr);
  }
  Put(top, left, uint8_t(frame[0]), attr);
  Put(top, right, uint8_t(frame[2]), attr);
  Put(bottom, left, uint8_t(frame[4]), attr);
  Put(bottom, right, uint8_t(frame[5]), attr);
  int width = right - left + 1;
  int length = int(strlen(title));
  if (length + 2 <= width) Text(top, left + (width - length) / 2, title, attr);
  for (int r = top + 1; r <= bottom + 1 && r < 25; ++r) Put(r, right + 1, ' ', shadow);
  for (int c = left + 1; c <= right + 1 && c < 80; ++c) Put(bottom + 1, c, ' ', shadow);
}

void Desktop() {
  Fill(0, 0, 0, 79, ' ', Attr(0x70, 0x70));
  Text(0, 31, "Kestrum screen demo", Attr(0x70, 0x70));
  Fill(1, 0, 23, 79, 0xB0, Attr(0x79, 0x07));
  Fill(24, 0, 24, 79, ' ', Attr(0x70, 0x70));
  Text(24, 1, "Esc ends the demo", Attr(0x70, 0x70));
}

void FirstScreen() {
  Desktop();
  Window(3, 5, 10, 44, "\xC9\xCD\xBB\xBA\xC8\xBC", " Double frame ", Attr(0x1F, 0x07),
         Attr(0x08, 0x00));
  Text(5, 8,
       "Espa\xA4ol: \xA8"
       "Desinfectar?",
       Attr(0x1E, 0x0F));
  Text(6, 8, "Shades \xB0\xB1\xB2 blocks \xDB\xDC\xDF", Attr(0x1F, 0x07));
  Text(7, 8, "Brown on grey", Attr(0x76, 0x70));
  Text(8, 8, "Blinking", Attr(0x9F, 0x87));
  Window(12, 30, 18, 70, "\xDA\xC4\xBF\xB3\xC0\xD9", " Single frame ", Attr(0x4F, 0x70),
         Attr(0x08, 0x00));
  Text(14, 33, "Press a key", Attr(0x4E, 0x70));
  pc::BiosSetCursorPosition(0, 14, 45);
}

void KeyScreen(uint16_t word) {
  Window(12, 30, 18, 70, "\xD5\xCD\xB8\xB3\xD4\xBE", " Key ", Attr(0x2F, 0x70), Attr(0x08, 0x00));
  char line[40];
  snprintf(line, sizeof line, "Key word %04X", word);
  Text(14, 33, line, Attr(0x2F, 0x70));
  pc::BiosSetCursorPosition(0, 25, 0);  // below the last row: hidden
}

void Dump() {
  static int count = 0;
  const char* dir = getenv("SCREEN_DEMO_DUMP");
  if (dir == nullptr) return;
  host::emu::Display d = host::emu::PeekDisplay();
  std::ofstream(std::string(dir) + "/" + std::to_string(++count) + ".screen")
      << e2e::FormatCells(d.cells, d.rows, d.columns);
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  bool crash = argc > 1 && strcmp(argv[1], "crash") == 0;
  const char* hello = "screen demo: starting\r\n";
  dos::Write(dos::kStdout, hello, uint16_t(strlen(hello)));
  pc::VideoState v = pc::BiosGetVideoMode();
  mono = v.mode == pc::kModeMono;
  screen = {mono ? pc::kMonoTextSegment : pc::kColourTextSegment, 0};
  pc::BiosSetVideoMode(v.mode);
  FirstScreen();
  for (;;) {
    Dump();
    uint16_t word = pc::BiosReadKey();
    if (crash) raise(SIGSEGV);
    if (word == pc::kKeyEsc) break;
    KeyScreen(word);
  }
  pc::BiosSetVideoMode(v.mode);
  const char* bye = "screen demo: done\r\n";
  dos::Write(dos::kStdout, bye, uint16_t(strlen(bye)));
  return 0;
}
