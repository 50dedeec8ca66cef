// The ready-made dialogs: each opens a shadowed box, shows its text, waits for the user and
// closes the box again.
#include "widgets/boxes.h"

#include "console/appscreen.h"
#include "console/keyboard.h"
#include "console/sound.h"
#include "widgets/dialog.h"

namespace {

constexpr CellAttr kShadowAttr = 0x08;  // dark grey on black
constexpr char kAccept[] = " Accept ";
constexpr char kCancel[] = " Cancel ";
constexpr char kAceptar[] = " Aceptar ";

// The error boxes: black on light grey with a red frame and the title just right of the corner.
void ErrorBoxOpen(TextWindow* win, const char* title) {
  WindowInit(12, 8, 60, 13, 2, kWithSaveUnder, win);
  win->colour = 0x70;
  win->frameColour = 0x74;
  win->title = title;
  win->titleColumn = 1;
  WindowShow(win);
  ShadowAttach(win, kShadowLowerRight, 2, 1, kShadowAttr);
}

// The alert and information boxes: up to four centred lines and an Aceptar button that only
// Enter presses.
void LinesBox(int16_t left, int16_t top, const char* const* lines, int16_t count,
              const char* title) {
  TextWindow win = {};
  DialogOpen(&win, left, top, int16_t(left + 41), int16_t(top + 8), title, kCentred, 0, 7);
  ShadowAttach(&win, kShadowLowerRight, 2, 1, kShadowAttr);
  for (int16_t i = 0; i < count; ++i) WindowPrintAt(kCentred, int16_t(i + 1), lines[i], &win);
  ButtonFocused(14, 5, kAceptar, &win);
  while (GetKey() != kKeyEnter) {
  }
  ButtonPress(14, 5, kAceptar, &win);
  DialogClose(&win);
}

}  // namespace

int16_t ConfirmDialog(int16_t left, int16_t top, const char* question, const char* title) {
  TextWindow win = {};
  DialogOpen(&win, left, top, int16_t(left + 30), int16_t(top + 6), title, kCentred, 0, 7);
  ShadowAttach(&win, kShadowLowerRight, 2, 1, kShadowAttr);
  WindowPrintAt(kCentred, 1, question, &win);
  ButtonFocused(2, 3, kAccept, &win);
  ButtonNormal(15, 3, kCancel, &win);
  int16_t focus = 1;
  for (;;) {
    // Only the low byte counts, lower-cased: an extended key shows as its scan code, so the
    // full stop (46) acts as Alt+C and the character 30 as Alt+A.
    uint8_t key = KeyLowByteFolded(GetKey());
    if (key == kKeyTab) {
      if (focus == 1) {
        ButtonNormal(2, 3, kAccept, &win);
        ButtonFocused(15, 3, kCancel, &win);
      } else {
        ButtonNormal(15, 3, kCancel, &win);
        ButtonFocused(2, 3, kAccept, &win);
      }
      focus = int16_t(1 - focus);
    } else if (key == kKeyEnter) {
      if (focus == 1) {
        ButtonPress(2, 3, kAccept, &win);
      } else {
        ButtonPress(15, 3, kCancel, &win);
      }
      break;
    } else if (key == KeyLowByte(kKeyAltA)) {
      ButtonNormal(15, 3, kCancel, &win);
      ButtonFocused(2, 3, kAccept, &win);
      focus = 1;
    } else if (key == KeyLowByte(kKeyAltC)) {
      ButtonNormal(2, 3, kAccept, &win);
      ButtonFocused(15, 3, kCancel, &win);
      focus = 0;
    }
  }
  DialogClose(&win);
  return focus;
}

void KeyPromptBox(const char* text) {
  TextWindow win = {};
  DialogOpen(&win, 12, 8, 60, 10, nullptr, kCentred, 0, 7);
  ShadowAttach(&win, kShadowLowerRight, 1, 1, kShadowAttr);
  win.cursorCol = 0;
  win.cursorRow = 0;
  WindowPutString(text, &win);
  GetKey();
  DialogClose(&win);
}

void ErrorBox(const char* text) {
  TextWindow win = {};
  ErrorBoxOpen(&win, "( Error )");
  WindowWrite(text, &win);
  WindowWrite("\r\nPulse cualquier tecla para continuar...", &win);
  BeepError();
  GetKey();
  DialogClose(&win);
}

void FatalErrorBox(const char* text) {
  // The box is never closed: the application screen goes from under it.  Its record stays put
  // so that what it holds is not lost track of.
  static TextWindow win;
  win = TextWindow{};
  ErrorBoxOpen(&win, "( Error Fatal )");
  WindowPutString(text, &win);
  WindowPutString(" Pulse cualquier tecla para continuar...", &win);
  SoundOn(2048, 5);
  GetKey();
  CloseAppScreen();
}

void Int24Box() {
  TextWindow win = {};
  DialogOpen(&win, 17, 10, 60, 16, " Interrupci\xA2n 24h ", kCentred, 15, 4);
  ShadowAttach(&win, kShadowLowerRight, 2, 1, kShadowAttr);
  WindowWrite(
      "\r\n \xAD"
      "Error al acceder a la unidad de E/S!",
      &win);
  ButtonFocused(15, 3, kAceptar, &win);
  BeepError();
  GetKey();
  ButtonPress(15, 3, kAceptar, &win);
  DialogClose(&win);
}

void AlertBox(int16_t left, int16_t top, const char* const* lines, int16_t count) {
  LinesBox(left, top, lines, count,
           " \xAD"
           "Alerta! ");
}

void InfoBox(int16_t left, int16_t top, const char* const* lines, int16_t count) {
  LinesBox(left, top, lines, count, " Informaci\xA2n ");
}

namespace {

int16_t StatusRow() {
  return StatusLineMode == 0 ? 24 : 0;
}

}  // namespace

void StatusText(int16_t col, const char* text, int16_t colour) {
  int16_t saved = ApplicationScreen.colour;
  ApplicationScreen.colour = int16_t(colour | 0x70);
  WindowPrintAt(col, StatusRow(), text, &ApplicationScreen);
  ApplicationScreen.colour = saved;
}

void StatusClear() {
  // 79 blanks: the last column keeps what it shows.
  static const char kBlanks[] =
      "                                                                               ";
  static_assert(sizeof kBlanks == 80);
  WindowPrintAt(0, StatusRow(), kBlanks, &ApplicationScreen);
}
