// A fresh emulated PC with an 80 x 25 colour text screen for the window engine's tests, and
// looks at the screen's cells.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "console/video.h"
#include "platform/host/machine/emulator.h"
#include "platform/video.h"
#include "tests/rig.h"
#include "window/window.h"

class WindowTest : public ::testing::Test {
 protected:
  // A fresh machine for every test: a new record, a colour adapter.
  WindowTest() {
    host::emu::Start(host::emu::Clock::kVirtual, false);
    UseScreen(3);
  }
  // Every operation that saves state on FlagStack takes it off again.
  ~WindowTest() override {
    EXPECT_EQ(FlagStackDepth, 0) << "FlagStack left unbalanced";
    EXPECT_EQ(FlagStackLost, 0);
  }

  // The console state for a screen in mode 3 (colour, B800h) or 7 (monochrome, B000h).
  void UseScreen(uint16_t mode) {
    host::emu::SetMonochrome(mode == 7);
    VideoMode = mode;
    ScreenCols = 80;
    ScreenRows = 25;
    VideoBuffer = {mode == 7 ? pc::kMonoTextSegment : pc::kColourTextSegment, 0};
    FlagStackDepth = 0;
    FlagStackLost = 0;
  }

  // The screen cell at (col, row): character and attribute.
  static uint8_t Char(int col, int row) { return Screen()[(row * 80 + col) * 2]; }
  static uint8_t Attr(int col, int row) { return Screen()[(row * 80 + col) * 2 + 1]; }
  // count characters of screen row row from col, as code page 437 bytes.
  static std::string Text(int col, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += char(Char(col + i, row));
    return text;
  }
  // The whole screen, characters and attributes.
  static std::string Snapshot() {
    return std::string(reinterpret_cast<const char*>(Screen()), 4000);
  }
  // Whether the screen holds exactly the cells of a snapshot; the first cells that differ when
  // it does not.
  static testing::AssertionResult ScreenIs(const std::string& snapshot) {
    std::string now = Snapshot();
    int shown = 0;
    testing::AssertionResult result = testing::AssertionSuccess();
    for (int i = 0; i < 2000; ++i) {
      uint8_t wantChar = uint8_t(snapshot[size_t(i) * 2]),
              wantAttr = uint8_t(snapshot[size_t(i) * 2 + 1]);
      uint8_t gotChar = uint8_t(now[size_t(i) * 2]), gotAttr = uint8_t(now[size_t(i) * 2 + 1]);
      if (wantChar == gotChar && wantAttr == gotAttr) continue;
      if (shown == 0) result = testing::AssertionFailure() << "cells differ:";
      if (++shown > 8) return result << " ...";
      char text[80];
      snprintf(text, sizeof text, " (%d,%d) %02X/%02X not %02X/%02X;", i % 80, i / 80, gotChar,
               gotAttr, wantChar, wantAttr);
      result << text;
    }
    return result;
  }
  // Writes a pattern of every character and many attributes over the whole screen, so that a
  // cell put back from the wrong place shows.
  static void FillPattern() {
    for (int i = 0; i < 2000; ++i) {
      pc::WriteCell(pc::AddressPlus(VideoBuffer, uint16_t(i * 2)),
                    uint16_t((((i * 7) & 0xFF) << 8) | (i & 0xFF)));
    }
  }

  rig::Pc pc;

 private:
  static const uint8_t* Screen() { return host::emu::PeekDisplay().cells; }
};
