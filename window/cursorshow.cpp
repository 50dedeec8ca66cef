// The hardware cursor put on a window's cursor.
#include "console/video.h"
#include "window/engine.h"
#include "window/window.h"

void CursorShow(TextWindow* win) {
  if (win == nullptr) return;
  int16_t f = engine::FrameOffset(win);
  WindowGotoXY(int16_t(win->left + f + win->cursorCol), int16_t(win->top + f + win->cursorRow));
}
