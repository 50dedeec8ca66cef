// The presenter's drawing: what must be sent to a terminal so that it shows the emulated
// display, given what it shows already.  Only cells that changed are sent; the screen sits at
// the top left of a larger terminal with the rest blank, and a smaller terminal shows a short
// notice of the size needed instead.  Knows nothing of terminfo: the terminal's strings come
// ready in TerminalStrings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine/emulator.h"
#include "platform/host/terminal/colours.h"
#include "platform/host/terminal/glyphs.h"

namespace host::term {

struct TerminalStrings {
  std::string clear;           // clears the screen (the cursor may end anywhere)
  std::string cursorHide;      // civis
  std::string cursorShow;      // cnorm
  std::string lineDrawingOn;   // smacs
  std::string lineDrawingOff;  // rmacs
  std::string plain;           // sgr0
  // Moves the cursor to row, column (from 0).
  std::string (*moveTo)(int row, int column) = nullptr;
  // The terminal scrolls when its last cell is written (auto margins without the VT100's
  // delayed wrap), so that cell is never written.
  bool lastCellScrolls = false;
};

struct Presenter {
  TerminalStrings strings;
  Glyphs glyphs;
  std::string attributes[256];  // AttributeBytes of each attribute
  int terminalRows = 25;
  int terminalColumns = 80;

  // What the terminal shows: valid false means unknown (after it was taken, resized,
  // continued), so the next frame clears it and draws everything.
  bool valid = false;
  bool notice = false;  // it shows the size notice
  int rows = 0, columns = 0;
  std::vector<uint8_t> shown;  // rows x columns x 2
  bool cursorShown = true;     // as far as known; the first frame decides
  int cursorRow = -1, cursorColumn = -1;
};

// Fills a presenter's glyphs and attribute strings for a terminal.
void SetUpPresenter(Presenter* p, const TerminalStrings& strings, bool utf8, const char* acsc,
                    ColourDepth depth, const AttributeCaps& caps,
                    std::string (*expand)(const char* cap, int parameter));

// The bytes that bring the terminal from what it shows to the display d.
std::string DrawFrame(Presenter* p, const host::emu::Display& d);

}  // namespace host::term
