// The check-list dialogs: a short list whose entries the user marks with Space, then Aceptar
// or Cancelar.  The marks belong to the caller; Cancelar puts back the values they had.
#pragma once

#include <cstdint>

// The most entries a check list takes; a longer (or empty) list is refused: the dialog shows
// nothing and returns as cancelled.
inline constexpr int16_t kCheckListMax = 20;

// Both dialogs open a 46-column box at left, top (count + 7 rows) with title, the entries as
// "( ) item" or "(√) item" (marks[k] non-zero) one a row, and the buttons Aceptar and
// Cancelar.  First the entries: Up and Down (and 'H' and 'P', which share their low bytes)
// move the highlight, Space marks, Tab or Enter go on to the buttons.  Then Tab moves the
// focus between them, Enter presses the focused one, Alt+A presses Aceptar and Alt+C
// Cancelar.  The box closes; marks keep what was marked after Aceptar, their old values after
// Cancelar.

// Space turns the current entry's mark on or off.
void CheckListDialog(int16_t left, int16_t top, const char* title, int16_t* marks,
                     const char* const* items, int16_t count);
// Space marks the current entry and unmarks the entries just above and below it.  0 after
// Aceptar, -1 after Cancelar.
int16_t RadioListDialog(int16_t left, int16_t top, const char* title, int16_t* marks,
                        const char* const* items, int16_t count);
