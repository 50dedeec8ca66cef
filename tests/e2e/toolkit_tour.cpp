// A test-only program for the end-to-end tests: the toolkit's dialogs and widgets one after
// the other on the application screen, over fixed data, driven with keys and the mouse from a
// terminal.  In order: a check list, a radio list, the input dialog, a date field (LineEdit,
// which a mouse press outside it ends; the box shows the last press it took), the text viewer
// and the list.  After the application
// screen has closed it writes what the user chose, one line a step.
//
// With TOOLKIT_TOUR_DUMP set to a directory, the screen is written there in the golden format
// (1.txt, 2.txt, ...) each time the program asks for a key, before it takes it: the screens as
// the emulated PC holds them, which the tests compare with what the terminal shows.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "console/appscreen.h"
#include "console/mouse.h"
#include "platform/dos.h"
#include "platform/host/machine/emulator.h"
#include "platform/program.h"
#include "tests/golden.h"
#include "widgets/checklist.h"
#include "widgets/dialog.h"
#include "widgets/inputline.h"
#include "widgets/listselect.h"
#include "widgets/viewer.h"
#include "window/window.h"

namespace {

void Dump() {
  static int count = 0;
  const char* dir = getenv("TOOLKIT_TOUR_DUMP");
  if (dir == nullptr) return;
  std::ofstream(std::string(dir) + "/" + std::to_string(++count) + ".txt")
      << golden::Format(golden::Display());
}

std::string results;

void Note(const char* format, int a, const char* text = "") {
  char line[160];
  snprintf(line, sizeof line, format, a, text);
  results += line;
}

std::string entered;
int16_t OnEnter(int16_t index) {
  entered += " " + std::to_string(index);
  return 0;
}

const char kViewerText[] =
    "Kestrum busca y elimina TarnVirus.1303.\r\n"
    "\r\n"
    "El virus se a\xA4"
    "ade al final de un programa COM o EXE\r\n"
    "y cambia su punto de entrada.\r\n"
    "\r\n"
    "Por cada archivo infectado, Kestrum pregunta:\r\n"
    "  \xA8"
    "Desinfectar archivo?\r\n"
    "y, si el usuario acepta, devuelve los tres primeros\r\n"
    "bytes del programa y corta el archivo en el punto de entrada.\r\n"
    "\r\n"
    "La fecha, la hora y los atributos del archivo quedan\r\n"
    "como estaban.\r\n"
    "\r\n"
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\r\n"
    "\xBA Fin.     \xBA\r\n"
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\r\n";

// While the date field waits, the last mouse press it took, in its box: the tests wait for it
// before they type on.
TextWindow* pressBox = nullptr;
uint16_t shownPress = 0xFFFF;
void ShowPress() {
  if (pressBox == nullptr || InputState.kind != 1) return;
  uint16_t press = uint16_t(InputState.mouseRow * 80 + InputState.mouseCol);
  if (press == shownPress) return;
  shownPress = press;
  char text[40];
  snprintf(text, sizeof text, "Rat\xA2n: %u,%u", InputState.mouseCol, InputState.mouseRow);
  int16_t col = pressBox->cursorCol, row = pressBox->cursorRow;
  WindowPrintAt(2, 2, text, pressBox);
  pressBox->cursorCol = col;
  pressBox->cursorRow = row;
}

}  // namespace

int ProgramMain(int, char**) {
  host::emu::SetKeyRequestHook(Dump);
  const char* say = "toolkit tour: starting\r\n";
  dos::Write(dos::kStdout, say, uint16_t(strlen(say)));
  OpenAppScreen(" Kestrum toolkit tour ");
  MouseInit();

  static const char* const kKinds[] = {"Archivos COM", "Archivos EXE", "Controladores SYS",
                                       "Objetos OBJ"};
  int16_t checks[4] = {1, 0, 0, 1};
  CheckListDialog(16, 4, " Tipos de archivo ", checks, kKinds, 4);
  Note("check:%d", checks[0]);
  for (int i = 1; i < 4; ++i) Note(" %d", checks[i]);
  Note("\r\n", 0);

  static const char* const kDrives[] = {
      "Unidad A:", "Unidad B:", "Unidad C:", "Unidad D:", "Unidad E:"};
  int16_t drives[5] = {0, 0, 1, 0, 0};
  int16_t radio = RadioListDialog(16, 4, " Unidad ", drives, kDrives, 5);
  Note("radio:%d", radio);
  for (int16_t d : drives) Note(" %d", d);
  Note("\r\n", 0);

  char name[32];
  int16_t accepted = InputDialog(20, 8, " Nombre ", name, 30);
  Note("input:%d %s\r\n", accepted, name);

  TextWindow dateBox = {};
  DialogOpen(&dateBox, 20, 9, 59, 13, " Fecha ", -1, 0, 7);
  WindowPrintAt(2, 1, "Fecha:", &dateBox);
  dateBox.cursorCol = 9;
  dateBox.cursorRow = 1;
  char date[16] = "";
  pressBox = &dateBox;
  SetIdleHook(ShowPress);
  int16_t ended = LineEdit(date, "  /  /    ", "## ## ####", 0x1E, 0, 10, &dateBox);
  SetIdleHook(nullptr);
  pressBox = nullptr;
  DialogClose(&dateBox);
  Note("field:%d %s\r\n", ended, date);

  TextViewer(" Acerca de Kestrum ", kViewerText, uint32_t(sizeof kViewerText - 1));

  static char itemText[30][16];
  const char* items[30];
  for (int i = 0; i < 30; ++i) {
    snprintf(itemText[i], sizeof itemText[i], "Archivo %02d.COM", i + 1);
    items[i] = itemText[i];
  }
  ListSelect(10, 3, 60, 21, OnEnter, 30, items, " Archivos ");
  Note("list:%d%s\r\n", 0, entered.c_str());

  MouseDone();
  CloseAppScreen();
  results += "toolkit tour: done\r\n";
  dos::Write(dos::kStdout, results.data(), uint16_t(results.size()));
  return 0;
}
