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
inline constexpr uint16_t EditSqueeze = 0x01;
inline constexpr uint16_t EditTrim = 0x02;
inline constexpr uint16_t EditCapitalise = 0x04;
inline constexpr uint16_t EditMarkers = 0x08;
inline constexpr uint16_t EditValidate = 0x10;
inline constexpr uint16_t EditRightToLeft = 0x20;
inline constexpr uint16_t EditAutoExit = 0x40;
inline constexpr uint16_t EditReplace = 0x80;

// The most positions a field has; a longer picture is edited in its first kEditMax positions.
inline constexpr int16_t kEditMax = 255;

// The phases in which LineEdit calls the notifier: once before the first key, after each key
// or mouse press it waited for, and once at the end.
inline constexpr int16_t kEditBegin = 0;
inline constexpr int16_t kEditInput = 1;
inline constexpr int16_t kEditEnd = 2;

using EditValidatorFn = int16_t (*)(char* text, const char* picture, const char* templ, int16_t cur,
                                    int16_t end, TextWindow* win);
using EditNotifierFn = void (*)(char* text, const char* picture, const char* templ, int16_t cur,
                                int16_t end, int16_t phase, const InputEvent* event,
                                TextWindow* win);
extern EditValidatorFn EditValidator;
extern EditNotifierFn EditNotifier;
void SetEditValidator(EditValidatorFn fn);
void SetEditNotifier(EditNotifierFn fn);
// SetIdleHook and IdleHook: console/keyboard.h.

// Edits value (of the picture's length, plus its terminator) at the window's cursor.  Answers
// the key that ended it (9, 13, 27, 328, 329, 336, 337) or -1 for a mouse press outside the
// field; unless 27, value receives the edited text.
int16_t LineEdit(char* value, const char* templ, const char* picture, CellAttr colour,
                 uint16_t flags, int16_t width, TextWindow* win);
// LineEdit with EditSqueeze when squeeze is non-zero, as wide as the picture.
int16_t EditField(char* value, const char* templ, const char* picture, CellAttr colour,
                  int16_t squeeze, TextWindow* win);
// 1 for Aceptar, 0 for Cancelar; text (width + 1 bytes; width at most 59) receives what was
// typed, upper-cased, with its blanks squeezed out.
int16_t InputDialog(int16_t left, int16_t top, const char* title, char* text, int16_t width);
