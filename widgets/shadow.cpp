// Shadows: two borderless strips beside and below (or above) a window that show the screen's
// characters under them in the shadow's attribute.
#include <cstdlib>

#include "widgets/dialog.h"

namespace {

struct Rect {
  int16_t left, top, right, bottom;
};

// The vertical strip (first) and the horizontal one (second) of a shadow towards corner kind.
void StripRects(const TextWindow* win, int16_t kind, int16_t dx, int16_t dy, Rect* first,
                Rect* second) {
  int16_t l = win->left, t = win->top, r = win->right, b = win->bottom;
  switch (kind) {
    case kShadowUpperLeft:
      *first = {int16_t(l - dx), int16_t(t - dy), int16_t(l - 1), int16_t(b - dy)};
      *second = {l, int16_t(t - dy), int16_t(r - dx), int16_t(t - 1)};
      break;
    case kShadowUpperRight:
      *first = {int16_t(r + 1), int16_t(t - dy), int16_t(r + dx), int16_t(b - dy)};
      *second = {int16_t(l + dx), int16_t(t - dy), r, int16_t(t - 1)};
      break;
    case kShadowLowerLeft:
      *first = {int16_t(l - dx), int16_t(t + dy), int16_t(l - 1), int16_t(b + dy)};
      *second = {l, int16_t(b + 1), int16_t(r - dx), int16_t(b + dy)};
      break;
    default:
      *first = {int16_t(r + 1), int16_t(t + dy), int16_t(r + dx), int16_t(b + dy)};
      *second = {int16_t(l + dx), int16_t(b + 1), r, int16_t(b + dy)};
      break;
  }
}

// A strip on rect whose contents are the screen's characters there in attribute attr; null when
// the heap has no room for its record.
TextWindow* StripOver(const Rect& rect, CellAttr attr) {
  TextWindow* strip = static_cast<TextWindow*>(calloc(1, sizeof(TextWindow)));
  if (strip == nullptr) return nullptr;
  WindowInit(rect.left, rect.top, rect.right, rect.bottom, 0, kWithSaveUnder, strip);
  if (strip->contents != nullptr) {
    WindowCopyScreen(kFromScreen, kUseContents, strip);
    int32_t cells = int32_t(strip->width) * strip->height;
    for (int32_t i = 0; i < cells; ++i) strip->contents[2 * i + 1] = attr;
  }
  return strip;
}

void StripShow(TextWindow* strip) {
  if (strip->contents == nullptr || strip->saveBuffer == nullptr) return;
  WindowCopyScreen(kFromScreen, kUseSaveBuffer, strip);
  WindowCopyScreen(kToScreen, kUseContents, strip);
}

}  // namespace

void ShadowAttach(TextWindow* win, int16_t kind, int16_t dx, int16_t dy, CellAttr attr) {
  if (win->shadow != nullptr) return;
  Rect first, second;
  StripRects(win, kind, dx, dy, &first, &second);
  TextWindow* vertical = StripOver(first, attr);
  if (vertical == nullptr) return;  // no shadow rather than half of one
  TextWindow* horizontal = StripOver(second, attr);
  if (horizontal == nullptr) {
    WindowClose(vertical);
    free(vertical);
    return;
  }
  win->shadow = vertical;
  vertical->shadow = horizontal;
  StripShow(vertical);
  StripShow(horizontal);
}

void ShadowDetach(TextWindow* win) {
  TextWindow* vertical = win->shadow;
  if (vertical == nullptr) return;
  TextWindow* horizontal = vertical->shadow;
  WindowClose(horizontal);
  WindowClose(vertical);
  free(horizontal);
  free(vertical);
  win->shadow = nullptr;
}
