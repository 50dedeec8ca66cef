// Dialog windows: a framed, titled window opened and closed in one call each.
#include "widgets/dialog.h"

void DialogOpen(TextWindow* win, int16_t left, int16_t top, int16_t right, int16_t bottom,
                const char* title, int16_t titleColumn, int16_t fg, int16_t bg) {
  WindowInit(left, top, right, bottom, 2, kWithSaveUnder, win);
  win->colour = int16_t((bg << 4) | fg);
  win->frameColour = int16_t((bg << 4) | 0x0F);
  win->title = title;
  win->titleColumn = titleColumn;
  WindowShow(win);
}

void DialogClose(TextWindow* win) {
  ShadowDetach(win);
  WindowClose(win);
}
