// SCREENS.EXE: shows a screen of the program's toolkit for the DOSBox tests to read back from
// DOSBox's own screenshot, then waits for a key.
//   SCREENS.EXE GLYPHS    the 256 characters in rows 0-3 (64 a row), grey
//                         on black, for the screenshot decoder's glyph atlas
//   SCREENS.EXE DESKTOP   the application screen titled " Kestrum 1.0 "
//   SCREENS.EXE TONES     after the key: with the timer hooked, 440 Hz for 9 ticks, 880 Hz for
//                         9 ticks, then the error beep (2048, 1024, 2048 Hz), then silence;
//                         DONE.TXT gets "DONE" at the end
// READY.TXT gets the screen's name once it is complete, and the key that ended it (its key word
// in hexadecimal) goes to KEY.TXT.
#include <cstdio>
#include <cstring>

#include "console/appscreen.h"
#include "console/keyboard.h"
#include "console/sound.h"
#include "console/timer.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/program.h"
#include "platform/video.h"

namespace {

void WriteFile(const char* name, const char* text) {
  // The platform has no service that creates a file: the test makes it empty beforehand.
  int handle = dos::Open(name, dos::kWrite);
  if (handle < 0) return;
  dos::Write(handle, text, static_cast<uint16_t>(strlen(text)));
  dos::ChangeSize(handle, static_cast<platform::FileOffset>(strlen(text)));
  dos::Close(handle);
}

void Glyphs() {
  pc::BiosSetVideoMode(pc::kMode80x25Colour);
  pc::BiosSetCursorPosition(0, 25, 0);  // hidden
  for (int ch = 0; ch < 256; ++ch) {
    int row = ch / 64;
    int column = ch % 64;
    pc::FarAddress at = {pc::kColourTextSegment, static_cast<uint16_t>((row * 80 + column) * 2)};
    pc::WriteCell(at, static_cast<uint16_t>(0x0700 | ch));
  }
}

}  // namespace

void Tones() {
  WriteFile("READY.TXT", "TONES\r\n");
  pc::BiosReadKey();
  TimerInstall(0);
  SoundOn(440, 9);
  WaitTicks(9);
  SoundOn(880, 9);
  WaitTicks(9);
  BeepError();
  WaitTicks(6);
  TimerRemove();
  WriteFile("DONE.TXT", "DONE\r\n");
}

int ProgramMain(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "TONES") == 0) {
    Tones();
    return 0;
  }
  bool desktop = argc > 1 && strcmp(argv[1], "DESKTOP") == 0;
  if (desktop) {
    OpenAppScreen(" Kestrum 1.0 ");
  } else {
    Glyphs();
  }
  WriteFile("READY.TXT", desktop ? "DESKTOP\r\n" : "GLYPHS\r\n");
  uint16_t key = pc::BiosReadKey();
  if (desktop) CloseAppScreen();
  char text[16];
  snprintf(text, sizeof text, "%04X\r\n", key);
  WriteFile("KEY.TXT", text);
  return 0;
}
