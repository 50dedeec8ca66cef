// The key words of a PC keyboard as the BIOS keyboard service 16h/00h reports them: the scan
// code in the high byte, the character (code page 437) in the low byte, 0 for a key without a
// character.  The one table of them is in keys.cpp; the test rig and the terminal's key
// decoder find keys there by name or by character.
#pragma once

#include <cstdint>

namespace pc {

// Key words of the keys the program and its tests use most.
inline constexpr uint16_t kKeyEsc = 0x011B;
inline constexpr uint16_t kKeyBackspace = 0x0E08;
inline constexpr uint16_t kKeyTab = 0x0F09;
inline constexpr uint16_t kKeyShiftTab = 0x0F00;
inline constexpr uint16_t kKeyEnter = 0x1C0D;
inline constexpr uint16_t kKeySpace = 0x3920;
inline constexpr uint16_t kKeyCtrlA = 0x1E01;
inline constexpr uint16_t kKeyCtrlC = 0x2E03;
inline constexpr uint16_t kKeyAltA = 0x1E00;
inline constexpr uint16_t kKeyAltC = 0x2E00;
inline constexpr uint16_t kKeyAltI = 0x1700;
inline constexpr uint16_t kKeyAltS = 0x1F00;
inline constexpr uint16_t kKeyF1 = 0x3B00;  // F2 to F10 follow: 3C00h ... 4400h
inline constexpr uint16_t kKeyF10 = 0x4400;
inline constexpr uint16_t kKeyHome = 0x4700;
inline constexpr uint16_t kKeyUp = 0x4800;
inline constexpr uint16_t kKeyPgUp = 0x4900;
inline constexpr uint16_t kKeyLeft = 0x4B00;
inline constexpr uint16_t kKeyRight = 0x4D00;
inline constexpr uint16_t kKeyEnd = 0x4F00;
inline constexpr uint16_t kKeyDown = 0x5000;
inline constexpr uint16_t kKeyPgDn = 0x5100;
inline constexpr uint16_t kKeyIns = 0x5200;
inline constexpr uint16_t kKeyDel = 0x5300;
// What Ctrl+Break leaves in the type-ahead buffer.
inline constexpr uint16_t kKeyCtrlBreak = 0x0000;

// A key as it is struck: its key word and the shift flags (pc::kShiftLeft, kShiftCtrl,
// kShiftAlt) held down with it.
struct KeyStroke {
  uint16_t word;
  uint8_t shift;
};

// Finds a key by name: one character as it is typed ("a", "A", "7", "!", " "), or a key's name
// ("Esc", "Tab", "Enter", "Backspace", "Space", "Up", "Down", "Left", "Right", "PgUp", "PgDn",
// "Home", "End", "Ins", "Del", "F1" to "F12"), with modifiers in front ("Ctrl+C", "Alt+A",
// "Shift+Tab", "Ctrl+Left", "Alt+F4", "Ctrl+Break").  Names and modifiers are not case
// sensitive; a single character is.  1 with the key in *key, 0 for an unknown name or a
// combination the BIOS does not report.
int16_t LookupKey(const char* name, KeyStroke* key);

// The key that types a character (code page 437) on a US keyboard: the plain or shifted key
// for printable ASCII, the Ctrl combination for control characters (but Backspace for 8, Tab
// for 9, Enter for 13, Esc for 27), and for the characters beyond ASCII the word the BIOS gives
// for a character typed with Alt and the number pad (scan code 0).
KeyStroke KeyForChar(uint8_t ch);

}  // namespace pc
