// The input line and the input dialog over the window engine, the keyboard and the mouse layer.
#include "widgets/inputline.h"

#include <cstring>

#include "console/ascii.h"
#include "console/mouse.h"
#include "console/video.h"
#include "platform/pc.h"
#include "widgets/dialog.h"

// Edits one line of text in place under a picture, which gives each position its character class,
// and a template, which supplies the fixed characters and the fill of unused positions. LineEdit
// sets up a Field on its stack, lays the value over the template and then repeats: draw, wait for
// input, offer a key to HandleKey and pass what that declines to HandleChar. Every outcome but Esc
// copies the text back to the caller. The two hooks here are shared by all fields, null meaning
// none. EditField is the short form, and InputDialog puts such a field in a dialog with two
// buttons.
EditValidatorFn EditValidator = nullptr;
EditNotifierFn EditNotifier = nullptr;

// The hook is consulted only by fields that have EditValidate among their flags; null switches it
// off.
void SetEditValidator(EditValidatorFn fn) {
  EditValidator = fn;
}

// Needs no flag: every field reports its start, each input and its end while a notifier is set.
void SetEditNotifier(EditNotifierFn fn) {
  EditNotifier = fn;
}

namespace {

constexpr uint8_t kLeftMarker = 0x11;
constexpr uint8_t kRightMarker = 0x10;

}  // namespace

namespace {

bool IsWhite(uint8_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsHex(uint8_t c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether a position of class pic takes ch; *out is what it stores.
bool Accepts(char pic, uint8_t ch, uint8_t* out) {
  *out = ch;
  // Only L and U change what is stored, and they take any character, while l and u refuse the
  // wrong case: a typed b is stored as B under U but refused under u. Each character is judged
  // alone, so 9 does not check that the whole is a number. A blank in the picture falls to the
  // default and takes nothing.
  switch (pic) {
    case '#':
      return IsDigit(ch);
    case '9':
      return IsDigit(ch) || ch == '+' || ch == '-' || ch == '.' || ch == 'E' || ch == 'e';
    case '*':
      return true;
    case 'A':
      return IsLetter(ch) || IsDigit(ch) || IsWhite(ch);
    case 'a':
      return IsLetter(ch) || IsWhite(ch);
    case 'X':
      return IsHex(ch);
    case 'l':
      return ch >= 'a' && ch <= 'z';
    case 'u':
      return ch >= 'A' && ch <= 'Z';
    case 'L':
      *out = uint8_t(AsciiLower(char(ch)));
      return true;
    case 'U':
      *out = uint8_t(AsciiUpper(char(ch)));
      return true;
    default:
      return false;
  }
}

// The state of one edit. cur, end and offset are indexes into text: the cursor, the furthest
// position it may move to, and the character shown in the field's first cell. firstKey turns true
// once a key has been acted on, which stops EditReplace from clearing the field; pendingEnd asks
// the main loop for one last drawing and then Enter. typed serves only automatic exit in
// right-to-left fields.
struct Field {
  char text[kEditMax + 1];
  char templ[kEditMax + 1];
  char picture[kEditMax + 1];
  int16_t size;   // P
  int16_t first;  // first editable position, -1 when there is none
  int16_t last;
  int16_t editable;  // how many
  int16_t cur;
  int16_t end;
  int16_t offset;
  bool insert;
  bool firstKey;
  bool pendingEnd;
  int16_t typed;
  uint16_t flags;
  int16_t width;
  CellAttr colour;
  TextWindow* win;
  int16_t originCol;  // inside coordinates of the field's first cell
  int16_t originRow;
};

// A blank in the picture marks a fixed position. An index outside the field counts as not
// editable.
bool Editable(const Field& f, int16_t i) {
  return i >= 0 && i < f.size && f.picture[i] != ' ';
}

// Forward over fixed positions, not beyond the last editable one.
int16_t SkipForward(const Field& f, int16_t i) {
  while (i < f.last && !Editable(f, i)) ++i;
  // With picture "## ##" a start of 2 gives 3. A start past last comes back unchanged, and so does
  // every start when last is -1.
  return i;
}

void Reverse(char* s, int16_t n) {
  for (int16_t i = 0, j = int16_t(n - 1); i < j; ++i, --j) {
    char t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
}

// Lays value over the template: returns the positions walked while value lasted.
int16_t Merge(Field* f, const char* value) {
  // With picture "## ##" and template "  /  ", both "12/34" and "1234" give "12/34": a value
  // character equal to the fixed one is used up there, any other waits for the next editable
  // position. "12" gives "12/  " and answers 2. Characters beyond the field are dropped, and none
  // is checked against its class.
  int16_t j = 0;
  int16_t n = int16_t(strlen(value));
  int16_t i = 0;
  for (; i < f->size && j < n; ++i) {
    if (Editable(*f, i) || f->templ[i] == value[j]) {
      f->text[i] = value[j++];
    } else {
      f->text[i] = f->templ[i];
    }
  }
  int16_t walked = i;
  for (; i < f->size; ++i) f->text[i] = f->templ[i];
  f->text[f->size] = '\0';
  return walked;
}

// The editable positions from i on (or up to i) move one editable position left or right.
void DeleteAt(Field* f, int16_t at) {
  // Fixed positions are stepped over: deleting at 1 turns "12/34" into "13/4 ". The last editable
  // position takes its template character.
  int16_t prev = -1;
  for (int16_t i = at; i < f->size; ++i) {
    if (!Editable(*f, i)) continue;
    if (prev >= 0) f->text[prev] = f->text[i];
    prev = i;
  }
  if (prev >= 0) f->text[prev] = f->templ[prev];
}

// Works from the right so that each character is copied before it is overwritten; the one in the
// last editable position is lost. The character at the insertion point stays there until
// HandleChar writes over it: inserting at 0 turns "12/3 " into "11/23".
void InsertAt(Field* f, int16_t at) {
  int16_t next = -1;
  for (int16_t i = int16_t(f->size - 1); i >= at && i >= 0; --i) {
    if (!Editable(*f, i)) continue;
    if (next >= 0) f->text[next] = f->text[i];
    next = i;
  }
}

// Makes room at the right end, as on a calculator: "  12" becomes " 122", and the caller then
// stores 3 to give " 123". The leftmost editable character is lost.
void PushLeft(Field* f, int16_t at) {
  int16_t prev = -1;
  for (int16_t i = 0; i <= at && i < f->size; ++i) {
    if (!Editable(*f, i)) continue;
    if (prev >= 0) f->text[prev] = f->text[i];
    prev = i;
  }
}

// The reverse of PushLeft: " 123" becomes "  12", and the leftmost editable position takes its
// template character.
void DeleteRightToLeft(Field* f, int16_t at) {
  int16_t next = -1;
  for (int16_t i = at; i >= 0; --i) {
    if (!Editable(*f, i)) continue;
    if (next >= 0) f->text[next] = f->text[i];
    next = i;
  }
  if (next >= 0) f->text[next] = f->templ[next];
}

void Capitalise(Field* f) {
  for (int16_t i = 0; i < f->size; ++i) {
    // A word starts at the beginning, after white space, or after a position that still shows its
    // template character, such as a fixed separator.
    bool upper = i == 0 || IsWhite(uint8_t(f->text[i - 1])) || f->text[i - 1] == f->templ[i - 1];
    f->text[i] = upper ? AsciiUpper(f->text[i]) : AsciiLower(f->text[i]);
  }
}

// Leaves the window's cursor and colour changed: Draw puts the colour back, and LineEdit sets the
// cursor after drawing.
void PutAt(Field* f, int16_t col, uint8_t ch, CellAttr colour) {
  f->win->cursorCol = col;
  f->win->cursorRow = f->originRow;
  f->win->colour = colour;
  WindowPutChar(ch, f->win);
}

void Draw(Field* f) {
  CellAttr own = CellAttr(f->win->colour);
  // The pointer is taken off the screen while cells change, so that it neither covers nor spoils
  // them.
  MouseHide();
  // The markers stand in the cells just outside the field, so the caller leaves one free on each
  // side. A blank is written when there is nothing to scroll to, which erases an earlier arrow.
  if ((f->flags & EditMarkers) != 0) {
    PutAt(f, int16_t(f->originCol - 1), f->offset > 0 ? kLeftMarker : ' ', f->colour);
  }
  int16_t shown = 0;
  int16_t i = f->offset;
  // Shows at most width characters from offset on: with offset 4 and width 10, positions 4 to 13.
  // Positions whose template is blank take the window's colour, the others the field's.
  for (; shown < f->width && i < f->size && f->text[i] != '\0'; ++i, ++shown) {
    PutAt(f, int16_t(f->originCol + shown), uint8_t(f->text[i]),
          f->templ[i] == ' ' ? own : f->colour);
  }
  for (; shown < f->width && i < f->size; ++i, ++shown) {
    PutAt(f, int16_t(f->originCol + shown), uint8_t(f->templ[i]), f->colour);
  }
  if ((f->flags & EditMarkers) != 0) {
    // Template characters at the tail do not count as text. With 12 characters used and width 8
    // the right marker shows at offset 0, but not at offset 4, where the last 8 fit.
    int16_t length = f->size;
    while (length > f->offset && f->text[length - 1] == f->templ[length - 1]) --length;
    PutAt(f, int16_t(f->originCol + f->width), length - f->offset > f->width ? kRightMarker : ' ',
          f->colour);
  }
  MouseShow();
  f->win->colour = own;
}

// The hook gets the field's own buffers, not copies.
void Notify(Field* f, int16_t phase) {
  if (EditNotifier != nullptr) {
    EditNotifier(f->text, f->picture, f->templ, f->cur, f->end, phase, &InputState, f->win);
  }
}

// The field back to its template, nothing typed, the cursor on the first editable position.
void ClearToTemplate(Field* f) {
  memcpy(f->text, f->templ, size_t(f->size));
  f->text[f->size] = '\0';
  // Right to left, cur and end never move from the last editable position, so only the count
  // starts again.
  if ((f->flags & EditRightToLeft) != 0) {
    f->typed = 0;
  } else {
    f->end = 0;
    f->offset = 0;
    f->cur = f->first >= 0 ? f->first : 0;
  }
}

// A key with a meaning in the table; false when it is to be taken as a character.
bool HandleKey(Field* f, KeyCode key, int16_t* result) {
  // Leaving keys put their code in *result; the other keys handled here leave it alone, which is
  // how LineEdit tells the two apart.
  bool rtl = (f->flags & EditRightToLeft) != 0;
  switch (key) {
    case kKeyTab:
    case kKeyEnter:
    case kKeyEsc:
    case kKeyUp:
    case kKeyPgUp:
    case kKeyDown:
    case kKeyPgDn:
      *result = int16_t(key);
      return true;
    case kKeyCtrlY:
      ClearToTemplate(f);
      return true;
    case kKeyHome:
      if (!rtl && f->first >= 0) {
        f->cur = f->first;
        f->offset = 0;
      }
      return true;
    case kKeyEnd:
      // Scrolling is left to LineEdit, which brings cur into view on its next round.
      if (!rtl) f->cur = f->end;
      return true;
    case kKeyLeft:
      if (!rtl && f->first >= 0 && f->cur > 0) {
        --f->cur;
        while (f->cur > 0 && !Editable(*f, f->cur)) --f->cur;
        // Position 0 may itself be fixed, as in a field that starts with a bracket; the cursor
        // then goes forward again to the first editable position.
        if (f->cur == 0) {
          f->offset = 0;
          f->cur = SkipForward(*f, 0);
        }
      }
      return true;
    case kKeyRight:
      if (!rtl && f->first >= 0 && f->cur + 1 <= f->end) {
        f->cur = SkipForward(*f, int16_t(f->cur + 1));
      }
      return true;
    case kKeyBackspace:
    case kKeyDel:
      if (f->first < 0) return true;
      if (rtl) {
        DeleteRightToLeft(f, f->cur);
        if (f->typed > 0) --f->typed;
        return true;
      }
      // Backspace is Left followed by Del: with the cursor at 2 in "123" it moves to 1 and removes
      // the 2.
      if (key == kKeyBackspace) {
        if (f->cur == 0) return true;
        HandleKey(f, kKeyLeft, result);
      }
      if (f->cur <= f->end) {
        DeleteAt(f, f->cur);
        if (f->cur < f->end) --f->end;
        while (f->end > 0 && !Editable(*f, f->end)) --f->end;
        if (f->end == 0) f->end = SkipForward(*f, 0);
        // In a full field end sits on the last character, not after it. Deleting at 0 in "12/34"
        // gives "23/4 " and moves end from 4 to 3, which is still in use, so end goes forward to 4
        // again.
        if (f->end < f->size && f->text[f->end] != f->templ[f->end]) {
          f->end = SkipForward(*f, int16_t(f->end + 1));
        }
        if (f->cur > f->end) f->cur = f->end;
      }
      return true;
    case kKeyIns:
      if (!rtl) {
        // A field starts in overtype with the underline cursor; the half block shows that insert
        // is on.
        f->insert = !f->insert;
        CursorShape(f->insert ? kCursorHalfBlock : kCursorUnderline);
      }
      return true;
    default:
      return false;
  }
}

void HandleChar(Field* f, uint8_t ch) {
  bool rtl = (f->flags & EditRightToLeft) != 0;
  if (f->first < 0) return;  // nothing can be typed into a field without editable positions
  if (!rtl && f->cur >= f->size) return;
  uint8_t stored;
  // Tested before anything changes, so a refused character does not clear an EditReplace field.
  if (!Accepts(f->picture[f->cur], ch, &stored)) return;
  if ((f->flags & EditReplace) != 0 && !f->firstKey) {
    f->firstKey = true;
    ClearToTemplate(f);
  }
  // Left to right, the field ends when the last editable position is filled. Right to left the
  // cursor stands still, so accepted keys are counted: in a field of 4 positions the fourth one
  // ends it. Characters of the starting value are not counted.
  if ((f->flags & EditAutoExit) != 0) {
    if (!rtl) {
      if (f->cur == f->last) f->pendingEnd = true;
    } else if (f->typed < f->editable) {
      if (++f->typed == f->editable) f->pendingEnd = true;
    }
  }
  if (!rtl && f->insert) {
    InsertAt(f, f->cur);
    if (f->end < f->last) f->end = SkipForward(*f, int16_t(f->end + 1));
  } else if (rtl) {
    PushLeft(f, f->cur);
  }
  // Stored before the validator runs, so that it sees the new text. An answer of 0 puts the
  // template's character there and keeps the cursor in place.
  f->text[f->cur] = char(stored);
  if ((f->flags & EditValidate) != 0 && EditValidator != nullptr &&
      EditValidator(f->text, f->picture, f->templ, f->cur, f->end, f->win) == 0) {
    f->text[f->cur] = f->templ[f->cur];
  } else if (!rtl && f->cur < f->last) {
    f->cur = SkipForward(*f, int16_t(f->cur + 1));
  }
}

// Copies at most kEditMax characters, padding a template or picture shorter than the field.
int16_t CopyLimited(char* to, const char* from) {
  // Answers the number of characters copied; the buffers hold kEditMax + 1, which leaves room for
  // the terminator.
  size_t n = strlen(from);
  if (n > size_t(kEditMax)) n = size_t(kEditMax);
  memcpy(to, from, n);
  to[n] = '\0';
  return int16_t(n);
}

}  // namespace

int16_t LineEdit(char* value, const char* templ, const char* picture, CellAttr colour,
                 uint16_t flags, int16_t width, TextWindow* win) {
  Field f = {};
  // The picture alone sets the field's size; a longer template is cut to it below.
  f.size = CopyLimited(f.picture, picture);
  int16_t templLength = CopyLimited(f.templ, templ);
  // A template shorter than the picture shows blanks beyond its end.
  for (int16_t i = templLength; i < f.size; ++i) f.templ[i] = ' ';
  f.templ[f.size] = '\0';
  f.flags = flags;
  f.width = width;
  f.colour = colour;
  f.win = win;
  f.first = -1;
  f.last = -1;
  for (int16_t i = 0; i < f.size; ++i) {
    if (!Editable(f, i)) continue;
    if (f.first < 0) f.first = i;
    f.last = i;
    ++f.editable;
  }
  bool rtl = (flags & EditRightToLeft) != 0;
  char start[kEditMax + 1];
  CopyLimited(start, value);
  if (!rtl) {
    int16_t walked = Merge(&f, start);
    // end is the position after the value, but not beyond the last editable one: in "## ##" the
    // value "12" gives 2 and "12/34" gives 4. It is 0 when nothing is editable.
    f.end = walked < f.last ? walked : f.last;
    if (f.end < 0) f.end = 0;
    f.cur = f.first >= 0 ? f.first : 0;
  } else {
    // Value, template and picture are merged back to front and turned round again, which aligns
    // the value right: "12" in "####" is merged as "21  " and becomes "  12".
    int16_t n = int16_t(strlen(start));
    Reverse(start, n);
    Reverse(f.templ, f.size);
    Reverse(f.picture, f.size);
    Merge(&f, start);
    Reverse(f.text, f.size);
    Reverse(f.templ, f.size);
    Reverse(f.picture, f.size);
    f.cur = f.end = f.last >= 0 ? f.last : 0;
    for (int16_t i = 0; i < f.size; ++i) {
      if (!Editable(f, i)) f.text[i] = f.templ[i];
    }
  }
  Notify(&f, kEditBegin);
  // Read after the begin notice, so a notifier that moves the window's cursor moves the field with
  // it.
  f.originCol = win->cursorCol;
  f.originRow = win->cursorRow;
  CursorShape(kCursorUnderline);

  // Mouse positions are compared in screen coordinates, so the window's corner and its frame, if
  // it has one, are added to the inside position.
  int16_t frame = (win->flags & Framed) != 0 ? 1 : 0;
  int16_t screenCol = int16_t(win->left + frame + f.originCol);
  int16_t screenRow = int16_t(win->top + frame + f.originRow);
  int16_t result = 0;
  bool haveResult = false;
  while (!haveResult) {
    // Taken at the top of the round so that the character that filled the field is still drawn
    // before the loop ends without waiting for input.
    bool ending = f.pendingEnd;
    if (ending) {
      result = kKeyEnter;
      haveResult = true;
    }
    if (!rtl) {
      // Skipping fixed positions can carry cur past end, so end follows. Then the view scrolls
      // just far enough: with width 10 and offset 0, cur 12 gives offset 3, which puts it in the
      // last cell.
      if (f.cur > f.end) f.end = f.cur;
      if (f.cur >= f.offset + f.width) f.offset = int16_t(f.cur - f.width + 1);
      if (f.cur < f.offset) f.offset = f.cur;
    }
    if ((flags & EditCapitalise) != 0) Capitalise(&f);
    Draw(&f);
    win->cursorCol = int16_t(f.originCol + f.cur - f.offset);
    win->cursorRow = f.originRow;
    CursorShow(win);
    if (ending) break;
    WaitInput();
    Notify(&f, kEditInput);
    if (InputState.kind == kInputMouse) {
      int16_t col = int16_t(InputState.mouseCol), row = int16_t(InputState.mouseRow);
      // Mouse input outside the field ends the edit with -1; the text is still copied back, as
      // only Esc discards it.
      if (row != screenRow || col < screenCol || col > screenCol + f.size - 1) {
        result = -1;
        haveResult = true;
      } else if (!rtl && f.first >= 0) {
        int16_t t = int16_t(col - screenCol);
        f.cur = (t >= 0 && t <= f.end) ? t : f.end;
        f.cur = SkipForward(f, f.cur);
      }
      continue;
    }
    KeyCode key = InputState.key;
    if (HandleKey(&f, key, &result)) {
      // Any handled key, even a cursor key, counts as the first, so the old value then stays to be
      // edited.
      f.firstKey = true;
      haveResult = result != 0;
      continue;
    }
    HandleChar(&f, uint8_t(key & 0xFF));
  }

  CursorHide();
  // Squeeze takes out every position equal to its template, so "12/34" becomes "1234"; a blank
  // typed over a blank template goes too. It takes precedence over trim.
  if ((flags & EditSqueeze) != 0) {
    int16_t out = 0;
    for (int16_t i = 0; i < f.size; ++i) {
      if (f.text[i] != f.templ[i]) f.text[out++] = f.text[i];
    }
    f.text[out] = '\0';
  } else if ((flags & EditTrim) != 0) {
    // Trim works on one end only: the tail left to right, so "12/  " becomes "12", and the head
    // right to left, so "  12" becomes "12". The move there overlaps and includes the terminator.
    if (!rtl) {
      int16_t n = f.size;
      while (n > 0 && f.text[n - 1] == f.templ[n - 1]) --n;
      f.text[n] = '\0';
    } else {
      int16_t skip = 0;
      while (skip < f.size && f.text[skip] == f.templ[skip]) ++skip;
      memmove(f.text, f.text + skip, size_t(f.size - skip + 1));
    }
  }
  // The notifier sees the squeezed or trimmed text, and is called after Esc as well.
  Notify(&f, kEditEnd);
  // value needs room for the picture's length and a terminator.
  if (result != kKeyEsc) strcpy(value, f.text);
  return result;
}

int16_t EditField(char* value, const char* templ, const char* picture, CellAttr colour,
                  int16_t squeeze, TextWindow* win) {
  int16_t size = int16_t(strlen(picture));
  // The width is the whole picture, so the field never scrolls.
  return LineEdit(value, templ, picture, colour, squeeze != 0 ? EditSqueeze : 0, size, win);
}

int16_t InputDialog(int16_t left, int16_t top, const char* title, char* text, int16_t width) {
  constexpr int16_t kMaxWidth = 59;
  static const char kAceptar[] = " Aceptar ";
  static const char kCancelar[] = " Cancelar ";
  if (width > kMaxWidth) width = kMaxWidth;
  if (width < 1) width = 1;
  char templ[kMaxWidth + 1];
  char picture[kMaxWidth + 1];
  memset(templ, ' ', size_t(width));
  // Class U takes any character and stores letters in upper case.
  memset(picture, 'U', size_t(width));
  templ[width] = '\0';
  picture[width] = '\0';
  // EditField starts from text, so it must be empty first; after Esc it stays so. The caller
  // provides room for width characters, at most 59, and the terminator.
  text[0] = '\0';
  TextWindow win = {};
  DialogOpen(&win, left, top, int16_t(left + width + 3), int16_t(top + 6), title, kCentred, 0, 7);
  ShadowAttach(&win, kShadowLowerRight, 2, 1, 0x08);
  ButtonNormal(2, 3, kAceptar, &win);
  ButtonNormal(14, 3, kCancelar, &win);
  // Draw uses the window's colour where the template is blank, which is everywhere here, so it is
  // set to the field's colour.
  win.colour = 0x30;
  win.cursorCol = 1;
  win.cursorRow = 1;
  // The result is not used: whichever way the field is left, the buttons come next.
  EditField(text, templ, picture, 0x30, 1, &win);
  // Buttons take their shadow's background from the window's colour, so the dialog's own is put
  // back first.
  win.colour = 0x70;
  ButtonFocused(2, 3, kAceptar, &win);
  int16_t accept = 1;
  for (;;) {
    uint8_t key = KeyLowByteFolded(GetKey());
    if (key == kKeyTab) {
      if (accept != 0) {
        ButtonNormal(2, 3, kAceptar, &win);
        ButtonFocused(14, 3, kCancelar, &win);
      } else {
        ButtonNormal(14, 3, kCancelar, &win);
        ButtonFocused(2, 3, kAceptar, &win);
      }
      accept = int16_t(1 - accept);
    } else if (key == kKeyEnter) {
      if (accept != 0) {
        ButtonPress(2, 3, kAceptar, &win);
      } else {
        ButtonPress(14, 3, kCancelar, &win);
      }
      break;
    } else if (key == KeyLowByte(kKeyAltA)) {
      ButtonNormal(14, 3, kCancelar, &win);
      ButtonFocused(2, 3, kAceptar, &win);
      accept = 1;
    } else if (key == KeyLowByte(kKeyAltC)) {
      ButtonNormal(2, 3, kAceptar, &win);
      ButtonFocused(14, 3, kCancelar, &win);
      accept = 0;
    }
  }
  DialogClose(&win);
  // text keeps what was entered even when the answer is 0, so the caller goes by the answer.
  return accept;
}
