// The list: a window of the viewer's build in which the user moves a highlight bar through a
// list of strings; Enter hands the selected index to a callback, Alt+S leaves.
#pragma once

#include <cstdint>

// Opens a dialog over left, top, right + 1, bottom with title, a list window inside it
// (frame style 4) showing count items (the first rows that fit) and a Salir button, and runs
// it: Up and Down move the highlight bar one item (the list scrolling at its ends), PgUp and
// PgDn a window's height, Enter calls onEnter with the selected index (when there are items),
// Alt+S presses Salir and closes the dialog.  Only a key's low byte counts, lower-cased, so
// the letters sharing those values ('h', 'p', 'i', 'q' in either case) act as the keys too.
// Answers -1, the only way out being Alt+S.  onEnter's result is not looked at.
int16_t ListSelect(int16_t left, int16_t top, int16_t right, int16_t bottom,
                   int16_t (*onEnter)(int16_t index), int16_t count, const char* const* items,
                   const char* title);
