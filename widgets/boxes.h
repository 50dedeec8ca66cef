// The ready-made dialogs (a question with Accept and Cancel, a key prompt, the error, alert and
// information boxes) and the status row of the application screen.
#pragma once

#include <cstdint>

// Every box opens over the screen with a shadow, waits for its key and closes again, leaving
// the screen as it found it (but FatalErrorBox).

// A 31 x 7 dialog at left, top (black on light grey) with title, question centred on its first
// row and the buttons Accept (focused first) and Cancel.  Tab moves the focus, Alt+A and Alt+C
// put it on Accept and Cancel, Enter presses the focused button.  Only the low byte of a key
// counts, lower-cased, so the characters 30 and '.' act as Alt+A and Alt+C as well.  Answers 1
// for Accept, 0 for Cancel.
int16_t ConfirmDialog(int16_t left, int16_t top, const char* question, const char* title);
// text on one row of a small untitled box (columns 12-60, rows 8-10) until any key.
void KeyPromptBox(const char* text);
// The error box "( Error )": text (its controls acted on, as WindowWrite) and "Pulse cualquier
// tecla para continuar...", with the error beep, until any key.
void ErrorBox(const char* text);
// The error box "( Error Fatal )" with text, a 2048 Hz tone and, after any key, the end of the
// application screen (CloseAppScreen): the box is never closed on its own.
void FatalErrorBox(const char* text);
// The box " Interrupción 24h " of a failed device access: "¡Error al acceder a la unidad de
// E/S!" with its Aceptar button focused and the error beep; any key presses the button.
void Int24Box();
// "¡Alerta!" and "Información" boxes: count lines (at most four) centred in a 42 x 9 box at
// left, top and an Aceptar button that only Enter presses.
void AlertBox(int16_t left, int16_t top, const char* const* lines, int16_t count);
void InfoBox(int16_t left, int16_t top, const char* const* lines, int16_t count);
// Writes text at column col (a column code of WindowPrintAt) of the application screen's status
// row (row 24 of the desktop, row 0 of the status screen) in attribute colour | 70h, as a rule a
// foreground colour on light grey; the row's other cells stay.
void StatusText(int16_t col, const char* text, int16_t colour);
// Blanks the status row but its last column.
void StatusClear();
