// The text viewer: a framed window that pages through a text nine lines at a time, with a
// scroll bar, and sends the text to the printer on Alt+I; Alt+S leaves.
#pragma once

#include <cstdint>

// Shows length bytes of text, lines ending in carriage return and line feed, nine lines at a
// time in a window titled title, until Alt+S (which presses Salir and closes it).  Up and Down
// move one line, PgUp and PgDn eight; Alt+I sends the text to PRN through a print stream (as
// many of its first bytes as it has bytes other than zero) and says "No hay impresora
// conectada!." in an error box when the printer does not open, "Error de impresora." when it
// takes nothing.  Only a key's low byte counts, lower-cased, as in ListSelect.
void TextViewer(const char* title, const char* text, uint32_t length);
