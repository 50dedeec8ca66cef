// Dialog windows, their shadows and push buttons: a framed, titled window opened in one call,
// a shadow falling from it onto what lies beneath, and buttons in their normal, focused,
// pressed and grey looks.
#pragma once

#include <cstdint>

#include "window/window.h"

void DialogOpen(TextWindow* win, int16_t left, int16_t top, int16_t right, int16_t bottom,
                const char* title, int16_t titleColumn, int16_t fg, int16_t bg);
void DialogClose(TextWindow* win);
// ShadowAttach's kinds: the corner the shadow falls towards (any other value: lower right).
inline constexpr int16_t kShadowUpperLeft = 0;
inline constexpr int16_t kShadowUpperRight = 1;
inline constexpr int16_t kShadowLowerRight = 2;
inline constexpr int16_t kShadowLowerLeft = 3;
// kind: 0 upper left, 1 upper right, 3 lower left, any other value lower right.
void ShadowAttach(TextWindow* win, int16_t kind, int16_t dx, int16_t dy, CellAttr attr);
void ShadowDetach(TextWindow* win);
void ButtonNormal(int16_t col, int16_t row, const char* label, TextWindow* win);
void ButtonFocused(int16_t col, int16_t row, const char* label, TextWindow* win);
void ButtonGrey(int16_t col, int16_t row, const char* label, TextWindow* win);
// Shows the button pressed and pauses 300 ms.
void ButtonPress(int16_t col, int16_t row, const char* label, TextWindow* win);
