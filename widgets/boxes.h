// The ready-made dialogs (a question with Accept and Cancel, a key prompt, the error, alert and
// information boxes) and the status row of the application screen.
#pragma once

#include <cstdint>

// 1 when the user accepted, 0 when the user cancelled.
int16_t ConfirmDialog(int16_t left, int16_t top, const char* question, const char* title);
void KeyPromptBox(const char* text);
void ErrorBox(const char* text);
void FatalErrorBox(const char* text);
void Int24Box();
void AlertBox(int16_t left, int16_t top, const char* const* lines, int16_t count);
void InfoBox(int16_t left, int16_t top, const char* const* lines, int16_t count);
void StatusText(int16_t col, const char* text, int16_t colour);
void StatusClear();
