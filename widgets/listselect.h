// The list: a window of the viewer's build in which the user moves a highlight bar through a
// list of strings; Enter hands the selected index to a callback, Alt+S leaves.
#pragma once

#include <cstdint>

// Answers -1, the only way out being Alt+S.  onEnter's result is not looked at.
int16_t ListSelect(int16_t left, int16_t top, int16_t right, int16_t bottom,
                   int16_t (*onEnter)(int16_t index), int16_t count, const char* const* items,
                   const char* title);
