// A test-only program for the end-to-end tests: it opens the application screen, shows two
// framed windows of different frame styles with text, shows each key it reads (its key word)
// in a third window, and on Esc closes them and the application screen again.
//
//   screen_demo            the screens, until Esc
//   screen_demo crash      the first screen; the next key ends it by a segmentation fault
//   screen_demo terminate  the first screen; the next key ends it through dos::Terminate
//
// With SCREEN_DEMO_DUMP set to a directory, each screen is written there in the golden format
// (1.txt, 2.txt, ...) just before the demo waits for a key: the screens as the emulated PC
// holds them, which the tests compare with what the terminal shows.
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "console/appscreen.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/pc.h"
#include "platform/program.h"
#include "tests/golden.h"
#include "window/window.h"

namespace {

void Dump() {
  static int count = 0;
  const char* dir = getenv("SCREEN_DEMO_DUMP");
  if (dir == nullptr) return;
  std::ofstream(std::string(dir) + "/" + std::to_string(++count) + ".txt")
      << golden::Format(golden::Display());
}

void Say(const char* text) {
  dos::Write(dos::kStdout, text, uint16_t(strlen(text)));
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  Say("screen demo: starting\r\n");
  OpenAppScreen(" Kestrum screen demo ");

  TextWindow first{}, second{}, keys{};
  WindowInit(5, 3, 44, 10, 2, 1, &first);
  first.colour = 0x1F;
  first.frameColour = 0x1E;
  first.title = " Double frame ";
  WindowShow(&first);
  WindowPrintAt(2, 1,
                "Espa\xA4ol: \xA8"
                "Desinfectar?",
                &first);
  WindowPrintAt(2, 2, "Shades \xB0\xB1\xB2 blocks \xDB\xDC\xDF", &first);
  first.colour = 0x76;
  WindowPrintAt(2, 3, "Brown on grey", &first);
  first.colour = 0x9F;
  WindowPrintAt(2, 4, "Blinking", &first);

  WindowInit(30, 12, 70, 18, 1, 1, &second);
  second.colour = 0x4F;
  second.frameColour = 0x4E;
  second.title = " Single frame ";
  WindowShow(&second);
  WindowWrite("\r\n  Press a key", &second);

  bool keysShown = false;
  for (;;) {
    Dump();
    uint16_t word = pc::BiosReadKey();
    if (strcmp(mode, "crash") == 0) raise(SIGSEGV);
    if (strcmp(mode, "terminate") == 0) {
      const char* message = "screen demo: terminated with the screen open\n";
      dos::Write(dos::kStderr, message, uint16_t(strlen(message)));
      dos::Terminate(4);
    }
    if (word == pc::kKeyEsc) break;
    if (!keysShown) {
      WindowInit(12, 14, 50, 21, 3, 1, &keys);
      keys.colour = 0x2F;
      keys.frameColour = 0x2A;
      keys.title = " Keys ";
      WindowShow(&keys);
      keysShown = true;
    }
    char line[40];
    snprintf(line, sizeof line, "\r\n Key word %04X", word);
    WindowWrite(line, &keys);
  }
  if (keysShown) WindowClose(&keys);
  WindowClose(&second);
  WindowClose(&first);
  CloseAppScreen();
  Say("screen demo: done\r\n");
  return 0;
}
