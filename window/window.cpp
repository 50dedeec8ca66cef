// A window's life: initialising the record and its buffers, showing it over the screen,
// closing it, and moving it; the frame table and the engine's FlagStack.
#include <cstdlib>
#include <cstring>

#include "console/video.h"
#include "window/engine.h"
#include "window/window.h"

// Takes a window record from a requested rectangle through allocation, display and moving to
// release, and keeps the frame table and word stack shared by the engine's drawing. WindowInit
// must succeed first, because showing and moving do nothing without buffers. Showing saves the
// screen beneath before drawing, and moving or closing writes that copy back.
const uint8_t FrameStyle[kFrameStyles][kFramePieces] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0xB3, 0xC4, 0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xC2, 0xC1, 0xC5},
    {0xBA, 0xCD, 0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xC7, 0xB6, 0xD1, 0xCF, 0xC5},
    {0xDB, 0xDF, 0xDB, 0xDC, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDC, 0xDB, 0xDB, 0xDB},
    {0xB3, 0xC4, 0xBA, 0xCD, 0xDA, 0xB7, 0xD4, 0xBC, 0xC3, 0xB6, 0xC2, 0xCF, 0xC5},
    {0xB3, 0x20, 0xBA, 0xCD, 0xB8, 0xC9, 0xD4, 0xBC, 0xC3, 0xB6, 0xC2, 0xCF, 0xC5},
};

uint16_t FlagStack[kFlagStackSize];
int16_t FlagStackDepth = 0;
int16_t FlagStackLost = 0;

// FreeBuffers hands the results to free, so a replacement must return null or memory that free
// accepts.
void* (*WindowAllocate)(size_t count, size_t size) = calloc;

// With 64 words held, a 65th push only raises FlagStackLost to 1; the next pop lowers it and
// answers 0, and the one after returns the 64th word.
void FlagPush(uint16_t word) {
  if (FlagStackDepth < 0) FlagStackDepth = 0;
  if (FlagStackDepth >= kFlagStackSize) {
    FlagStackDepth = kFlagStackSize;
    if (FlagStackLost < INT16_MAX) ++FlagStackLost;
    return;
  }
  FlagStack[FlagStackDepth++] = word;
}

uint16_t FlagPop() {
  // Lost words were pushed last, so they are answered before any stored word.
  if (FlagStackLost > 0) {
    --FlagStackLost;
    return 0;
  }
  if (FlagStackDepth <= 0) {
    FlagStackDepth = 0;
    return 0;
  }
  if (FlagStackDepth > kFlagStackSize) FlagStackDepth = kFlagStackSize;
  return FlagStack[--FlagStackDepth];
}

namespace {

int16_t Clamp(int16_t value, int16_t low, int16_t high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// free accepts null, so this also works after a partial allocation, and nulling the pointers makes
// a second call harmless.
void FreeBuffers(TextWindow* win) {
  free(win->contents);
  free(win->saveBuffer);
  free(win->coverMask);
  free(win->tabStops);
  win->contents = nullptr;
  win->saveBuffer = nullptr;
  win->coverMask = nullptr;
  win->tabStops = nullptr;
}

}  // namespace

int16_t WindowInit(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t frameStyle,
                   int16_t saveUnder, TextWindow* win) {
  if (win == nullptr) return -1;
  engine::ScreenForget(win);
  // Old pointers are wiped, not freed, so a window in use must go through WindowClose first.
  memset(win, 0, sizeof *win);
  int16_t f = frameStyle != 0 ? 2 : 0;
  // Leaves room for the smallest window: on 80 columns a framed left of 79 becomes 77, and right
  // then becomes 79.
  left = Clamp(left, 0, int16_t(ScreenCols - 1 - f));
  top = Clamp(top, 0, int16_t(ScreenRows - 1 - f));
  if (right > ScreenCols - 1) right = int16_t(ScreenCols - 1);
  if (right < left + f) right = int16_t(left + f);
  if (bottom > ScreenRows - 1) bottom = int16_t(ScreenRows - 1);
  if (bottom < top + f) bottom = int16_t(top + f);
  win->left = left;
  win->top = top;
  win->right = right;
  win->bottom = bottom;
  win->width = int16_t(right - left + 1);
  win->height = int16_t(bottom - top + 1);
  win->scrollTop = 0;
  // Exclusive and in inside rows: a framed window 25 rows high gets 23, so rows 0 to 22 scroll.
  win->scrollBottom = int16_t(frameStyle != 0 ? win->height - 2 : win->height);
  win->colour = 0x4E;
  win->frameColour = 0x4F;
  win->frameStyle = frameStyle;
  win->titleColumn = -1;
  win->flags = AutoAdvance | ScrollEnabled;
  if (frameStyle != 0) win->flags |= Framed;
  if (saveUnder == kWithSaveUnder) win->flags |= SaveUnder;

  size_t cells = size_t(win->width) * size_t(win->height);
  // Two bytes per cell plus one spare row of width bytes: 80 x 25 takes 4080.
  win->contents = static_cast<uint8_t*>(WindowAllocate(cells * 2 + size_t(win->width), 1));
  win->saveBuffer = static_cast<uint8_t*>(WindowAllocate(cells * 2 + size_t(win->width), 1));
  win->coverMask = static_cast<uint8_t*>(WindowAllocate(cells + size_t(win->width), 1));
  win->tabStops = static_cast<uint8_t*>(WindowAllocate(size_t(win->width) + 4, 1));
  if (win->contents != nullptr && win->saveBuffer != nullptr && win->coverMask != nullptr &&
      win->tabStops != nullptr) {
    return 0;
  }
  FreeBuffers(win);
  return -1;
}

void WindowShow(TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  // Must precede WindowClear, which overwrites the same rectangle.
  if ((win->flags & SaveUnder) != 0) WindowCopyScreen(kFromScreen, kUseSaveBuffer, win);
  WindowClear(win);
  if (win->frameStyle != 0) WindowFrame(win);
}

int16_t WindowClose(TextWindow* win) {
  if (win == nullptr) return 0;
  engine::ScreenForget(win);
  // Without the screenSaved test, closing a window never shown would copy its zero-filled buffer
  // onto the screen.
  if ((win->flags & SaveUnder) != 0 && win->screenSaved != 0 && engine::HasBuffers(win)) {
    WindowCopyScreen(kToScreen, kUseSaveBuffer, win);
  }
  FreeBuffers(win);
  win->screenSaved = 0;
  return 0;
}

void WindowMove(int16_t left, int16_t top, TextWindow* win) {
  if (!engine::HasBuffers(win)) return;
  bool saveUnder = (win->flags & SaveUnder) != 0;
  // The copy uses the record's current rectangle, so the old place is restored before the
  // coordinates change.
  if (saveUnder && win->screenSaved != 0) WindowCopyScreen(kToScreen, kUseSaveBuffer, win);
  win->left = left;
  win->top = top;
  win->right = int16_t(left + win->width - 1);
  win->bottom = int16_t(top + win->height - 1);
  // Saved before contents are drawn, or the window's own image would be kept as the background.
  if (saveUnder) WindowCopyScreen(kFromScreen, kUseSaveBuffer, win);
  WindowCopyScreen(kToScreen, kUseContents, win);
}
