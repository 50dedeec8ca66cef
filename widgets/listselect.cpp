// The list over the window engine and the dialogs.
#include "widgets/listselect.h"

#include <cstring>

#include "console/keyboard.h"
#include "widgets/dialog.h"
#include "widgets/thumb.h"
#include "window/window.h"

namespace {

constexpr CellAttr kShadowAttr = 0x08;
constexpr CellAttr kBarColour = 0x1F;
constexpr CellAttr kItemColour = 0x30;
constexpr char kSalir[] = " Salir ";

// The steps and the drawing share this state. The item in the window's top row has index selected
// - d, so selected and d change together unless the list scrolls, and d stays between 0 and rows -
// 1.
struct List {
  TextWindow outer;
  TextWindow list;
  const char* const* items;
  int16_t count;
  int16_t rows;
  int16_t padWidth;
  int16_t selected;
  int16_t d;
};

void DrawBar(List* l, CellAttr colour) {
  // An empty list has no items[0] to read, so nothing is drawn.
  if (l->count < 1) return;
  l->list.cursorCol = 0;
  l->list.cursorRow = l->d;
  l->list.colour = colour;
  const char* item = l->items[l->selected];
  WindowPutString(item, &l->list);
  // Blanks carry the colour on past the text: with padWidth 28, an item of 5 characters gets 23 of
  // them.
  WindowRepeatChar(int16_t(l->padWidth - int16_t(strlen(item))), ' ', &l->list);
}

bool StepUp(List* l) {
  if (l->selected <= 0) return false;
  // The old row goes back to the item colour before selected and d change, since DrawBar finds row
  // and text through them. The bar at the new place is left to the caller.
  DrawBar(l, kItemColour);
  if (l->d == 0) {
    l->list.cursorCol = 0;
    l->list.cursorRow = 0;
    WindowReverseLineFeed(1, &l->list);
  } else {
    --l->d;
  }
  --l->selected;
  return true;
}

bool StepDown(List* l) {
  if (l->selected >= l->count - 1) return false;
  DrawBar(l, kItemColour);
  // On the last row the list scrolls and d stays: with 5 rows, going from item 4 to item 5 keeps d
  // at 4 and brings item 1 to the top.
  if (l->d == l->rows - 1) {
    WindowLineFeed(1, &l->list);
  } else {
    ++l->d;
  }
  ++l->selected;
  return true;
}

}  // namespace

int16_t ListSelect(int16_t left, int16_t top, int16_t right, int16_t bottom,
                   int16_t (*onEnter)(int16_t index), int16_t count, const char* const* items,
                   const char* title) {
  List l = {};
  l.items = items;
  l.count = count;
  DialogOpen(&l.outer, left, top, int16_t(right + 1), bottom, title, kCentred, 0, 7);
  ShadowAttach(&l.outer, kShadowLowerRight, 2, 1, kShadowAttr);
  int16_t L = int16_t(left + 2), T = int16_t(top + 2), R = int16_t(right - 2),
          B = int16_t(bottom - 5);
  WindowInit(L, T, R, B, 4, kWithSaveUnder, &l.list);
  l.list.colour = kItemColour;
  l.list.frameColour = 0x33;
  WindowShow(&l.list);
  int16_t buttonRow = int16_t(bottom - top - 4);
  ButtonNormal(2, buttonRow, kSalir, &l.outer);
  // The list's height less its two frame rows: top 2 and bottom 20 give T 4, B 15 and 10 rows.
  l.rows = int16_t(B - T - 1);
  // A bar across the item's row that stops one column short of its end, so that writing it
  // never moves the list's cursor onto the next row.
  l.padWidth = int16_t(R - L - 2);

  // A list shorter than the window fills only its own rows.
  l.list.cursorCol = 0;
  l.list.cursorRow = 0;
  int16_t shown = count < l.rows ? count : l.rows;
  for (int16_t k = 0; k < shown; ++k) {
    WindowWrite(items[k], &l.list);
    // No line end follows the last item shown, because on the bottom row it would scroll the first
    // item away.
    if (k < l.rows - 1 && k < shown - 1) WindowWrite("\r\n", &l.list);
  }

  int16_t barCol = int16_t(R - L + 2);
  int16_t trackEnd = int16_t(B - T);
  int16_t last = int16_t(count - 1);
  l.outer.colour = kBarColour;
  ScrollBarPut(&l.outer, barCol, 1, 0x1E);
  ScrollBarPut(&l.outer, barCol, int16_t(B - T + 1), 0x1F);
  // The track has as many rows as the list: T 4 and B 15 give rows 2 to 11, between end pieces at
  // 1 and 12.
  for (int16_t r = 2; r <= trackEnd; ++r) ScrollBarPut(&l.outer, barCol, r, 0xB0);
  if (last == 0) ScrollBarPut(&l.outer, barCol, trackEnd, 0xFE);

  // 0 means that no thumb is drawn yet, so the first pass has none to wipe out.
  int16_t thumb = 0;
  for (;;) {
    if (last > 0) {
      if (thumb != 0) ScrollBarPut(&l.outer, barCol, thumb, 0xB0);
      thumb = ScrollThumbRow(l.rows, uint32_t(l.selected), uint32_t(last));
      ScrollBarPut(&l.outer, barCol, thumb, 0xFE);
    }
    DrawBar(&l, kBarColour);
    uint8_t key = KeyLowByteFolded(GetKey());
    if (key == kKeyEnter) {
      if (count > 0 && onEnter != nullptr) onEnter(l.selected);
    } else if (key == KeyLowByte(kKeyAltS)) {
      l.outer.colour = 0x7F;
      ButtonPress(2, buttonRow, kSalir, &l.outer);
      // The list lies over the dialog and closes first, so that each window puts back what it
      // covered.
      WindowClose(&l.list);
      DialogClose(&l.outer);
      return -1;
    } else if (key == KeyLowByteFolded(kKeyUp)) {
      StepUp(&l);
    } else if (key == KeyLowByteFolded(kKeyDown)) {
      StepDown(&l);
    } else if (key == KeyLowByteFolded(kKeyPgUp)) {
      // A page is a run of single steps that ends early at the list's end: from item 3, PgUp takes
      // three steps and stops at item 0.
      for (int16_t i = 0; i < l.rows && StepUp(&l); ++i) DrawBar(&l, kBarColour);
    } else if (key == KeyLowByteFolded(kKeyPgDn)) {
      for (int16_t i = 0; i < l.rows && StepDown(&l); ++i) DrawBar(&l, kBarColour);
    }
  }
}
