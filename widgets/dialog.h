// Dialog windows, their shadows and push buttons: a framed, titled window opened in one call,
// a shadow falling from it onto what lies beneath, and buttons in their normal, focused,
// pressed and grey looks.
#pragma once

#include <cstdint>

#include "window/window.h"

// Opens win (the caller's record, which must outlive the dialog) as a dialog over the outer
// rectangle left, top, right, bottom: frame style 2 with save-under, text in colour numbers fg
// on bg (0 to 15), the frame and title in bright white on bg, title (not copied; null for
// none) at titleColumn (a column code of WindowPrintAt, as a rule kCentred), and shows it.
// The inside is blank and the cursor at (0, 0).
void DialogOpen(TextWindow* win, int16_t left, int16_t top, int16_t right, int16_t bottom,
                const char* title, int16_t titleColumn, int16_t fg, int16_t bg);
// Removes the dialog's shadow, if any, then closes the window: the screen beneath both is as
// it was before DialogOpen.  Dialogs are closed in the reverse order of opening.
void DialogClose(TextWindow* win);
// ShadowAttach's kinds: the corner the shadow falls towards (any other value: lower right).
inline constexpr int16_t kShadowUpperLeft = 0;
inline constexpr int16_t kShadowUpperRight = 1;
inline constexpr int16_t kShadowLowerRight = 2;
inline constexpr int16_t kShadowLowerLeft = 3;
// Gives win, already on the screen, a shadow towards corner kind: a strip dx columns wide
// beside the window (shifted dy rows towards the corner) and one dy rows high above or below
// it (shifted dx columns), each showing the characters that lie on the screen there in
// attribute attr.  The strips are windows of their own, allocated from the heap and linked
// from win->shadow; they save the screen under them.  Nothing when win already has a shadow;
// no shadow at all when the heap has no room for both strips.
void ShadowAttach(TextWindow* win, int16_t kind, int16_t dx, int16_t dy, CellAttr attr);
// Closes and frees the two strips, which puts back the screen under them, and clears
// win->shadow; nothing for a window without a shadow.
void ShadowDetach(TextWindow* win);
// Buttons.  label's first character is a blank and its second the hot-key letter, as in
// " Accept "; (col, row) is the inside position of its first character.  A label of n
// characters fills n cells of its row, with a shadow of half blocks (black on the window's
// background) in the cell after it and in n cells of the row below from col + 1.  The window's
// colour and cursor are left as they were.  The caller keeps the label and its shadow inside
// the row.
// Normal: the label yellow on blue, the hot-key letter light red on blue.
void ButtonNormal(int16_t col, int16_t row, const char* label, TextWindow* win);
// Focused: the whole label light red on blue.
void ButtonFocused(int16_t col, int16_t row, const char* label, TextWindow* win);
// Grey: the whole label light grey on blue.
void ButtonGrey(int16_t col, int16_t row, const char* label, TextWindow* win);
// Shows the button pressed (the focused label one cell to the right, over its right shadow
// cell, a blank where it began, and no shadow) and pauses 300 ms; it stays drawn so.
void ButtonPress(int16_t col, int16_t row, const char* label, TextWindow* win);
