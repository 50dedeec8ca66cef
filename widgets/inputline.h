// The input line: LineEdit edits one field of text in place inside a window, position by
// position as a picture allows, over a template, with insert and overwrite, right-to-left entry
// for numbers and hooks that check or watch the editing; InputDialog asks for a text with it.
// Keys and mouse presses come through PollInput and WaitInput (console/input.h).
#pragma once

#include <cstdint>

#include "console/input.h"
#include "console/keyboard.h"
#include "window/window.h"

// LineEdit's flags.
// At the end, every character equal to the template's at its position is removed.
inline constexpr uint16_t EditSqueeze = 0x01;
// At the end (without EditSqueeze), the template's characters at the text's end are removed
// (right-to-left: at its start).
inline constexpr uint16_t EditTrim = 0x02;
// Before each display, word capitals: the first character and each one after white space or
// after a template character upper-cased, the others lower-cased.
inline constexpr uint16_t EditCapitalise = 0x04;
// A left marker (11h) just left of the field while it is scrolled, a right marker (10h) just
// right of it while text lies beyond its right edge; blanks otherwise.
inline constexpr uint16_t EditMarkers = 0x08;
// Each typed character is offered to EditValidator.
inline constexpr uint16_t EditValidate = 0x10;
// Calculator entry: the cursor stays on the last editable position and typed characters push
// the others left.
inline constexpr uint16_t EditRightToLeft = 0x20;
// The field ends by itself, as with Enter, once its last editable position is filled
// (right-to-left: once as many characters were typed as it has editable positions).
inline constexpr uint16_t EditAutoExit = 0x40;
// When the first key is a character, the field is first cleared to the template.
inline constexpr uint16_t EditReplace = 0x80;

// The most positions a field has; a longer picture is edited in its first kEditMax positions.
inline constexpr int16_t kEditMax = 255;

// The phases in which LineEdit calls the notifier: once before the first key, after each key
// or mouse press it waited for, and once at the end.
inline constexpr int16_t kEditBegin = 0;
inline constexpr int16_t kEditInput = 1;
inline constexpr int16_t kEditEnd = 2;

// The validator: called, with EditValidate, after a typed character was put at position cur of
// text (the field's P characters and its zero byte; end is the position after the text entered
// so far); answering 0 rejects it, and the position gets its template character back.
// picture, templ and win are the field's.  text may be changed.
using EditValidatorFn = int16_t (*)(char* text, const char* picture, const char* templ, int16_t cur,
                                    int16_t end, TextWindow* win);
// The notifier: called with the same field and the phase (kEditBegin, kEditInput or kEditEnd)
// and the input just found (InputState); text may be changed.
using EditNotifierFn = void (*)(char* text, const char* picture, const char* templ, int16_t cur,
                                int16_t end, int16_t phase, const InputEvent* event,
                                TextWindow* win);
// The hooks of every LineEdit, none at start; the Set operations put fn (null for none) in place.
extern EditValidatorFn EditValidator;
extern EditNotifierFn EditNotifier;
void SetEditValidator(EditValidatorFn fn);
void SetEditNotifier(EditNotifierFn fn);
// SetIdleHook and IdleHook: console/keyboard.h.

// Edits value in a field of the picture's length P (at most kEditMax) at the window's cursor,
// width columns of it shown at a time in colour, scrolled sideways as the cursor moves.  The
// picture gives each position's class ('#' digits, '9' digits, + - . E e, '*' anything, 'A'
// letters, digits and white space, 'a' letters and white space, 'X' hex digits, 'l' and 'u'
// lower- and upper-case letters, 'L' and 'U' anything, stored lower- or upper-cased, a blank a
// fixed position); the template what an empty or fixed position shows (blanks beyond its end).
// value is laid over the template at the start.  Keys: characters are typed (overwriting, or
// inserting in insert mode), Left, Right, Home and End move, Backspace and Del delete, Ins
// switches insert mode (the cursor a half block while on), Ctrl+Y clears to the template; in
// right-to-left mode only the deleting keys and Ctrl+Y act.  A mouse press on the field moves
// the cursor there (not right-to-left); one elsewhere ends the editing.  Answers the
// key that ended it (kKeyTab, kKeyEnter, kKeyEsc, kKeyUp, kKeyPgUp, kKeyDown, kKeyPgDn; kKeyEnter
// too for EditAutoExit) or -1 for a mouse press outside the field; unless Esc, value (P + 1
// bytes) receives the edited text.  The field stays drawn, the hardware cursor hidden.
int16_t LineEdit(char* value, const char* templ, const char* picture, CellAttr colour,
                 uint16_t flags, int16_t width, TextWindow* win);
// LineEdit with EditSqueeze when squeeze is non-zero, as wide as the picture.
int16_t EditField(char* value, const char* templ, const char* picture, CellAttr colour,
                  int16_t squeeze, TextWindow* win);
// A dialog at left, top with title, a field width positions wide (1 to 59; blank template,
// picture 'U') and the buttons Aceptar and Cancelar.  The field is edited first (EditField,
// squeezed); then Tab moves the focus between the buttons, Alt+A and Alt+C put it on Aceptar
// or Cancelar, Enter presses the focused one.  Answers 1 for Aceptar, 0 for Cancelar; text
// (width + 1 bytes) receives what was typed, upper-cased, with its blanks squeezed out, unless
// the field was left with Esc (then it is empty).
int16_t InputDialog(int16_t left, int16_t top, const char* title, char* text, int16_t width);
