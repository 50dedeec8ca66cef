// The check-list dialogs over the window engine and the dialog widgets.
#include "widgets/checklist.h"

#include <cstring>

#include "console/keyboard.h"
#include "console/video.h"
#include "platform/video.h"
#include "widgets/dialog.h"
#include "window/window.h"

namespace {

// Runs a modal list of markable entries in two phases: first keys move a highlight and change
// marks, then Tab or Enter passes control to the two buttons, with no way back to the list. Both
// public dialogs go through Run, which keeps its state in a CheckList on its stack and edits the
// caller's marks in place, having copied them so that cancelling can restore them. Redraw depends
// on firstRow, which Run reads once the list window and its cursor are on the screen.
constexpr CellAttr kShadowAttr = 0x08;
constexpr CellAttr kEntryColour = 0x30;
constexpr CellAttr kCurrentColour = 0x3F;
constexpr char kAceptar[] = " Aceptar ";
constexpr char kCancelar[] = " Cancelar ";
constexpr char kMarked[] = "(\xFB) ";
constexpr char kUnmarked[] = "( ) ";

// marks and items point to the caller's arrays; the two windows live in this record, so it has to
// last until both are closed.
struct CheckList {
  int16_t left;
  int16_t count;
  int16_t* marks;
  const char* const* items;
  TextWindow outer;
  TextWindow list;
  int16_t current;
  int16_t firstRow;  // the screen row of entry 0
};

// Writes at the list window's cursor in its present colour, so both are set beforehand.
void WriteEntry(CheckList* c, int16_t k) {
  WindowPutString(c->marks[k] != 0 ? kMarked : kUnmarked, &c->list);
  WindowPutString(c->items[k], &c->list);
}

void Redraw(CheckList* c, int16_t k, CellAttr colour) {
  // The screen cursor goes between the brackets: the list starts at left + 2, so its column 1 is
  // left + 3. The window's own cursor is set separately, to column 0, where the text begins.
  WindowGotoXY(int16_t(c->left + 3), int16_t(c->firstRow + k));
  c->list.cursorCol = 0;
  c->list.cursorRow = k;
  c->list.colour = colour;
  WriteEntry(c, k);
}

// Both dialogs; radio selects what Space does.  Returns 1 when Cancelar was chosen.
int16_t Run(int16_t left, int16_t top, const char* title, int16_t* marks, const char* const* items,
            int16_t count, bool radio) {
  // The saved marks hold kCheckListMax values: a longer list cannot be put back.
  if (count < 1 || count > kCheckListMax) return 1;
  int16_t saved[kCheckListMax];
  memcpy(saved, marks, sizeof(int16_t) * size_t(count));

  CheckList c = {};
  c.left = left;
  c.count = count;
  c.marks = marks;
  c.items = items;
  // With top 5 and 3 entries the frame spans rows 5 to 14 and the list rows 7 to 9; the buttons,
  // on inside row 6, land on row 12 with their shadow on row 13.
  DialogOpen(&c.outer, left, top, int16_t(left + 45), int16_t(top + count + 6), title, kCentred, 15,
             7);
  ShadowAttach(&c.outer, kShadowLowerRight, 2, 1, kShadowAttr);
  WindowInit(int16_t(left + 2), int16_t(top + 2), int16_t(left + 43), int16_t(top + count + 1), 0,
             kWithSaveUnder, &c.list);
  c.list.colour = kEntryColour;
  WindowShow(&c.list);
  int16_t buttonRow = int16_t(count + 3);
  ButtonNormal(8, buttonRow, kAceptar, &c.outer);
  ButtonNormal(22, buttonRow, kCancelar, &c.outer);

  c.list.cursorCol = 0;
  c.list.cursorRow = 0;
  c.list.colour = kEntryColour;
  for (int16_t k = 0; k < count; ++k) {
    // The break goes before an entry, not after it: the window has exactly count rows, and a break
    // after the last entry would leave the bottom row.
    if (k > 0) WindowWrite("\r\n", &c.list);
    WriteEntry(&c, k);
  }
  c.list.cursorCol = 0;
  c.list.cursorRow = 0;
  c.list.colour = kCurrentColour;
  WriteEntry(&c, 0);
  c.list.cursorCol = 0;
  c.list.cursorRow = 0;
  CursorShow(&c.list);
  // CursorShow has just put the screen cursor on entry 0, so its row is the base from which Redraw
  // finds entry k.
  c.firstRow = pc::BiosReadCursor(0).row;
  c.current = 0;

  // Entry phase: only the low byte counts, so H and P act as Up and Down.
  for (bool entering = true; entering;) {
    uint8_t key = KeyLowByte(GetKey());
    switch (key) {
      case kKeyTab:
      case kKeyEnter:
        entering = false;
        break;
      case kKeySpace:
        if (!radio) {
          marks[c.current] = marks[c.current] == 0 ? 1 : 0;
        } else {
          if (c.current > 0) {
            marks[c.current - 1] = 0;
            Redraw(&c, int16_t(c.current - 1), kEntryColour);
          }
          if (c.current < count - 1) {
            marks[c.current + 1] = 0;
            Redraw(&c, int16_t(c.current + 1), kEntryColour);
          }
          marks[c.current] = 1;
        }
        // Comes last because redrawing a neighbour moves the screen cursor there; this brings it
        // back to the current entry.
        Redraw(&c, c.current, kCurrentColour);
        break;
      case KeyLowByte(kKeyUp):
        if (c.current > 0) {
          Redraw(&c, c.current, kEntryColour);
          --c.current;
          Redraw(&c, c.current, kCurrentColour);
        }
        break;
      case KeyLowByte(kKeyDown):
        if (c.current < count - 1) {
          Redraw(&c, c.current, kEntryColour);
          ++c.current;
          Redraw(&c, c.current, kCurrentColour);
        }
        break;
      default:
        break;
    }
  }

  // Button phase.
  CursorHide();
  ButtonFocused(8, buttonRow, kAceptar, &c.outer);
  int16_t cancel = 0;
  for (bool choosing = true; choosing;) {
    // The full stop has the same low byte as Alt+C, so here it presses Cancelar at once.
    uint8_t key = KeyLowByte(GetKey());
    switch (key) {
      case kKeyTab:
        if (cancel == 0) {
          ButtonNormal(8, buttonRow, kAceptar, &c.outer);
          ButtonFocused(22, buttonRow, kCancelar, &c.outer);
        } else {
          ButtonNormal(22, buttonRow, kCancelar, &c.outer);
          ButtonFocused(8, buttonRow, kAceptar, &c.outer);
        }
        cancel = int16_t(1 - cancel);
        break;
      case kKeyEnter:
        if (cancel == 0) {
          ButtonPress(8, buttonRow, kAceptar, &c.outer);
        } else {
          ButtonPress(22, buttonRow, kCancelar, &c.outer);
        }
        choosing = false;
        break;
      case KeyLowByte(kKeyAltA):
        cancel = 0;
        // The other button may hold the focus, so it is drawn normal before this one is pressed.
        ButtonNormal(22, buttonRow, kCancelar, &c.outer);
        ButtonPress(8, buttonRow, kAceptar, &c.outer);
        choosing = false;
        break;
      case KeyLowByte(kKeyAltC):
        cancel = 1;
        ButtonNormal(8, buttonRow, kAceptar, &c.outer);
        ButtonPress(22, buttonRow, kCancelar, &c.outer);
        choosing = false;
        break;
      default:
        break;
    }
  }
  // After Aceptar nothing is copied: the edits already stand in the caller's array.
  if (cancel != 0) memcpy(marks, saved, sizeof(int16_t) * size_t(count));
  // The list was opened over the box, so it closes first and each window puts back what it
  // covered.
  WindowClose(&c.list);
  DialogClose(&c.outer);
  return cancel;
}

}  // namespace

void CheckListDialog(int16_t left, int16_t top, const char* title, int16_t* marks,
                     const char* const* items, int16_t count) {
  Run(left, top, title, marks, items, count, false);
}

int16_t RadioListDialog(int16_t left, int16_t top, const char* title, int16_t* marks,
                        const char* const* items, int16_t count) {
  // A refused count gives -1 too, as Run answers 1 for it.
  return Run(left, top, title, marks, items, count, true) != 0 ? -1 : 0;
}
