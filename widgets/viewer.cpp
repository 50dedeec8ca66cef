// The text viewer over the window engine, the dialogs and the print streams.
#include "widgets/viewer.h"

#include "console/keyboard.h"
#include "widgets/boxes.h"
#include "widgets/dialog.h"
#include "widgets/printstream.h"
#include "widgets/thumb.h"
#include "window/window.h"

namespace {

// Shows a text in a page window laid over a dialog, with a scroll bar beside it, and runs a key
// loop until Alt+S. The position is a single number, the count of lines above the page. No table
// of line starts is kept, so each move sends Redraw from the first byte to find the new top line,
// and ShowPage writes from there. After each key the loop puts the thumb back where that number
// says, and both windows are closed when it ends.
constexpr CellAttr kShadowAttr = 0x08;
constexpr CellAttr kBarColour = 0x1F;
constexpr uint8_t kUpArrow = 0x1E;
constexpr uint8_t kDownArrow = 0x1F;
constexpr uint8_t kTrack = 0xB0;
constexpr uint8_t kThumb = 0xFE;
constexpr int16_t kPageLines = 9;
constexpr int16_t kBarColumn = 70;
constexpr char kSalir[] = " Salir ";
constexpr char kImprimir[] = " Imprimir ";

// The text is borrowed, not copied, so it must outlive the viewer. Drawing is bounded by length
// and needs no closing zero.
struct Viewer {
  const char* text;
  uint32_t length;
  TextWindow outer;
  TextWindow page;
};

// Writes one page from byte at: a carriage return and the byte after it end a line, the ninth
// ends the page; the page also ends with the text.
void ShowPage(Viewer* v, uint32_t at) {
  // The ninth line end is counted but not written, so nothing feeds the page past its last line.
  int16_t lineEnds = 0;
  while (at < v->length) {
    uint8_t ch = uint8_t(v->text[at++]);
    if (ch == '\r') {
      ++at;
      if (++lineEnds == kPageLines) break;
      WindowWrite("\r\n", &v->page);
    } else {
      WindowPutChar(ch, &v->page);
    }
  }
}

void Redraw(Viewer* v, int32_t top) {
  WindowClear(&v->page);
  v->page.cursorCol = 0;
  v->page.cursorRow = 0;
  uint32_t at = 0;
  // The step past the top-th line feed leaves at on the next line's first byte: in "a\r\nb\r\nc" a
  // top of 2 stops at byte 6, the c.
  for (int32_t skipped = 0; skipped < top && at < v->length; ++at) {
    if (v->text[at] == '\n') ++skipped;
  }
  ShowPage(v, at);
}

void Print(Viewer* v, uint32_t printCount) {
  PrintStream stream;
  // A stream that did not open is left without a close; once open, it is closed even when the
  // write fails.
  if (StreamOpen("PRN", "PRN", 6000, 6000, &stream) == 0) {
    ErrorBox("\r\nNo hay impresora conectada!.");
    return;
  }
  if (StreamWrite(v->text, int32_t(printCount), &stream) == 0) {
    ErrorBox("\r\nError de impresora.");
  }
  StreamClose(&stream);
}

}  // namespace

void TextViewer(const char* title, const char* text, uint32_t length) {
  Viewer v = {};
  v.text = text;
  v.length = length;
  DialogOpen(&v.outer, 2, 2, 75, 19, title, kCentred, 0, 7);
  ShadowAttach(&v.outer, kShadowLowerRight, 2, 1, kShadowAttr);
  WindowInit(4, 4, 72, 14, 4, kWithSaveUnder, &v.page);
  v.page.colour = 0x30;
  v.page.frameColour = 0x33;
  WindowShow(&v.page);
  ButtonNormal(2, 13, kSalir, &v.outer);
  ButtonNormal(12, 13, kImprimir, &v.outer);

  int32_t lineFeeds = 0;
  uint32_t printCount = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == '\n') ++lineFeeds;
    if (text[i] != '\0') ++printCount;
  }
  // A text of fewer than nine lines is shown whole, as one that cannot move.
  int32_t lineCount = lineFeeds - (kPageLines - 1);
  // With 20 line feeds lineCount is 12, so top runs from 0 to 11, and top 11 shows the last nine
  // ended lines.
  if (lineCount < 1) lineCount = 1;
  int32_t top = 0;
  v.page.cursorCol = 0;
  v.page.cursorRow = 0;
  ShowPage(&v, 0);

  v.outer.colour = kBarColour;
  ScrollBarPut(&v.outer, kBarColumn, 1, kUpArrow);
  ScrollBarPut(&v.outer, kBarColumn, 11, kDownArrow);
  for (int16_t r = 2; r <= 10; ++r) ScrollBarPut(&v.outer, kBarColumn, r, kTrack);

  // 0 means no thumb is drawn yet; ScrollThumbRow answers 2 or more.
  int16_t thumb = 0;
  for (;;) {
    if (thumb != 0) ScrollBarPut(&v.outer, kBarColumn, thumb, kTrack);
    // With lineCount 12, top 0 gives row 2 and top 11 gives row 10, the two ends of the track.
    thumb = ScrollThumbRow(kPageLines, uint32_t(top + 1), uint32_t(lineCount));
    ScrollBarPut(&v.outer, kBarColumn, thumb, kThumb);
    uint8_t key = KeyLowByteFolded(GetKey());
    if (key == KeyLowByte(kKeyAltI)) {
      Print(&v, printCount);
    } else if (key == KeyLowByte(kKeyAltS)) {
      v.outer.colour = 0x70;
      ButtonPress(2, 13, kSalir, &v.outer);
      v.outer.colour = kBarColour;
      break;
    } else if (key == KeyLowByteFolded(kKeyUp)) {
      if (top > 0) Redraw(&v, --top);
    } else if (key == KeyLowByteFolded(kKeyPgUp)) {
      // Eight single steps, each a full redraw, keep one line of the old page in view and stop
      // early at the first line.
      for (int i = 0; i < 8 && top > 0; ++i) Redraw(&v, --top);
    } else if (key == KeyLowByteFolded(kKeyDown)) {
      if (top < lineCount - 1) Redraw(&v, ++top);
    } else if (key == KeyLowByteFolded(kKeyPgDn)) {
      for (int i = 0; i < 8 && top < lineCount - 1; ++i) Redraw(&v, ++top);
    }
  }
  // The page lies over the dialog, so the windows close in the reverse of their opening order.
  WindowClose(&v.page);
  DialogClose(&v.outer);
}
