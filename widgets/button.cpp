// Push buttons: a label with its hot-key letter and a shadow of half blocks, drawn in place.
#include <cstring>

#include "platform/pc.h"
#include "widgets/dialog.h"

namespace {

constexpr CellAttr kLabelNormal = 0x1E;  // yellow on blue
constexpr CellAttr kLabelHot = 0x1C;     // light red on blue
constexpr CellAttr kLabelGrey = 0x17;    // light grey on blue
constexpr uint16_t kPressMilliseconds = 300;

// What a button operation leaves as it found it.
struct Saved {
  int16_t colour, cursorCol, cursorRow;
};

Saved Save(const TextWindow* win) {
  return Saved{win->colour, win->cursorCol, win->cursorRow};
}

void Restore(const Saved& saved, TextWindow* win) {
  win->colour = saved.colour;
  win->cursorCol = saved.cursorCol;
  win->cursorRow = saved.cursorRow;
}

// The label from labelCol with its shadow: a half block after it and half blocks under it from
// one column right of col; then the hot-key letter, the label's second character, over it.
void DrawPlate(int16_t col, int16_t row, int16_t labelCol, const char* label, TextWindow* win,
               CellAttr labelAttr, CellAttr shadowAttr, CellAttr hotAttr) {
  int16_t n = int16_t(strlen(label));
  win->colour = labelAttr;
  WindowPrintAt(labelCol, row, label, win);
  win->colour = shadowAttr;
  WindowPutString("\xDC", win);
  win->cursorRow = int16_t(win->cursorRow + 1);
  win->cursorCol = int16_t(col + 1);
  WindowRepeatChar(n, 0xDF, win);
  win->colour = hotAttr;
  win->cursorCol = int16_t(labelCol + 1);
  win->cursorRow = row;
  WindowPutChar(uint8_t(label[1]), win);
}

void DrawButton(int16_t col, int16_t row, const char* label, TextWindow* win, CellAttr labelAttr,
                CellAttr hotAttr) {
  Saved saved = Save(win);
  DrawPlate(col, row, col, label, win, labelAttr, CellAttr(saved.colour & 0xF0), hotAttr);
  Restore(saved, win);
}

}  // namespace

void ButtonNormal(int16_t col, int16_t row, const char* label, TextWindow* win) {
  DrawButton(col, row, label, win, kLabelNormal, kLabelHot);
}

void ButtonFocused(int16_t col, int16_t row, const char* label, TextWindow* win) {
  DrawButton(col, row, label, win, kLabelHot, kLabelHot);
}

void ButtonGrey(int16_t col, int16_t row, const char* label, TextWindow* win) {
  DrawButton(col, row, label, win, kLabelGrey, kLabelGrey);
}

void ButtonPress(int16_t col, int16_t row, const char* label, TextWindow* win) {
  Saved saved = Save(win);
  int16_t background = int16_t((saved.colour >> 4) & 0x07);
  win->colour = int16_t((saved.colour & 0xF0) | 0x07);
  WindowPrintAt(col, row, " ", win);
  // The label one column right; the shadow's cells in the background's colour show no
  // character.
  DrawPlate(col, row, int16_t(col + 1), label, win, kLabelHot,
            CellAttr((saved.colour & 0xF0) | background), kLabelHot);
  Restore(saved, win);
  pc::DelayMilliseconds(kPressMilliseconds);
}
