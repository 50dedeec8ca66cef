// The text viewer: a framed window that pages through a text nine lines at a time, with a
// scroll bar, and sends the text to the printer on Alt+I; Alt+S leaves.
#pragma once

#include <cstdint>

// Shows length bytes of text, lines ending in carriage return and line feed, until Alt+S.
void TextViewer(const char* title, const char* text, uint32_t length);
