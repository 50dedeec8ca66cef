// The table of PC key words: the names tests and the terminal's decoder use, and the keys that
// type each character.
#include <gtest/gtest.h>

#include <set>

#include "platform/keys.h"
#include "platform/pc.h"

namespace {

// The word is the scan code over the character, and shift tells which modifier has to be held.
// Names of keys and modifiers ignore case, as enter and ctrl+c show, but a single letter does not:
// a and A share scan code 0x1E and differ in character and shift.
TEST(LookupKey, NamesGiveTheBiosKeyWords) {
  struct Case {
    const char* name;
    uint16_t word;
    uint8_t shift;
  };
  const Case cases[] = {
      {"a", 0x1E61, 0},
      {"A", 0x1E41, pc::kShiftLeft},
      {"Enter", 0x1C0D, 0},
      {"enter", 0x1C0D, 0},
      {"Esc", 0x011B, 0},
      {"Tab", 0x0F09, 0},
      {"Shift+Tab", 0x0F00, pc::kShiftLeft},
      {"Backspace", 0x0E08, 0},
      {"Space", 0x3920, 0},
      {" ", 0x3920, 0},
      {"Ctrl+C", 0x2E03, pc::kShiftCtrl},
      {"ctrl+c", 0x2E03, pc::kShiftCtrl},
      {"Ctrl+A", 0x1E01, pc::kShiftCtrl},
      {"Alt+A", 0x1E00, pc::kShiftAlt},
      {"Alt+C", 0x2E00, pc::kShiftAlt},
      {"Alt+I", 0x1700, pc::kShiftAlt},
      {"Alt+S", 0x1F00, pc::kShiftAlt},
      {"Alt+1", 0x7800, pc::kShiftAlt},
      {"F1", 0x3B00, 0},
      {"F10", 0x4400, 0},
      {"Shift+F1", 0x5400, pc::kShiftLeft},
      {"Alt+F4", 0x6B00, pc::kShiftAlt},
      {"Up", 0x4800, 0},
      {"Down", 0x5000, 0},
      {"Left", 0x4B00, 0},
      {"Right", 0x4D00, 0},
      {"PgUp", 0x4900, 0},
      {"PgDn", 0x5100, 0},
      {"Home", 0x4700, 0},
      {"End", 0x4F00, 0},
      {"Ins", 0x5200, 0},
      {"Del", 0x5300, 0},
      {"Ctrl+Left", 0x7300, pc::kShiftCtrl},
      {"7", 0x0837, 0},
      {"&", 0x0826, pc::kShiftLeft},
      {"+", 0x0D2B, pc::kShiftLeft},
      {"Ctrl+Break", 0x0000, pc::kShiftCtrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Values that no case expects, so a lookup that answers 1 without filling in the key fails,
    // even where word and shift should both be 0.
    pc::KeyStroke key = {0xDEAD, 0xFF};
    ASSERT_EQ(pc::LookupKey(c.name, &key), 1);
    EXPECT_EQ(key.word, c.word);
    EXPECT_EQ(key.shift, c.shift);
  }
}

// A known key is not enough: the combination must exist too. Alt+1 has a word in the table above,
// Ctrl+1 has none and gives 0.
TEST(LookupKey, RefusesUnknownNamesAndCombinationsTheBiosDoesNotReport) {
  for (const char* name :
       {"", "Foo", "Ctrl+", "Ctrl+Alt+Del", "Alt+Up", "Ctrl+1", "Alt+;", "F13", "aa", "Hyper+A"}) {
    SCOPED_TRACE(name);
    pc::KeyStroke key;
    EXPECT_EQ(pc::LookupKey(name, &key), 0);
  }
}

TEST(KeyForChar, EveryAsciiCharacterHasItsKey) {
  std::set<uint8_t> plainScanCodes;
  for (int ch = 0; ch < 128; ++ch) {
    SCOPED_TRACE(ch);
    pc::KeyStroke key = pc::KeyForChar(uint8_t(ch));
    EXPECT_EQ(key.word & 0xFF, ch);
    // This holds for 0 and 127 as well.
    EXPECT_NE(key.word >> 8, 0) << "a key of the keyboard";
    if (ch >= 'a' && ch <= 'z') {
      EXPECT_EQ(key.shift, 0);
    }
    if (ch >= 'A' && ch <= 'Z') {
      EXPECT_EQ(key.shift, pc::kShiftLeft);
    }
    // Control characters 1 to 26 are Ctrl with a letter: 3 is Ctrl with 'a' + 2 = 'c', so both
    // have scan code 0x2E. 8, 9 and 13 are left out because Backspace, Tab and Enter have keys of
    // their own, checked at the end.
    if (ch >= 1 && ch <= 26 && ch != 8 && ch != 9 && ch != 13) {
      EXPECT_EQ(key.shift, pc::kShiftCtrl);
      EXPECT_EQ(key.word >> 8, pc::KeyForChar(uint8_t('a' + ch - 1)).word >> 8);
    }
    if (ch >= 32 && ch < 127) {
      // The same key by its name, and no two characters typed alone share a key.
      char name[2] = {char(ch), '\0'};
      pc::KeyStroke named;
      ASSERT_EQ(pc::LookupKey(name, &named), 1);
      EXPECT_EQ(named.word, key.word);
      // Only unshifted characters go into the set, since a shifted one shares its key with
      // another: 7 and & both have scan code 0x08. A repeated scan code makes the insert report
      // false.
      if (key.shift == 0) {
        EXPECT_TRUE(plainScanCodes.insert(uint8_t(key.word >> 8)).second);
      }
    }
  }
  EXPECT_EQ(pc::KeyForChar(8).word, pc::kKeyBackspace);
  EXPECT_EQ(pc::KeyForChar(9).word, pc::kKeyTab);
  EXPECT_EQ(pc::KeyForChar(13).word, pc::kKeyEnter);
  EXPECT_EQ(pc::KeyForChar(27).word, pc::kKeyEsc);
}

TEST(KeyForChar, CharactersBeyondAsciiComeWithoutAScanCode) {
  for (uint8_t ch : {uint8_t{0x80}, uint8_t{0xA4}, uint8_t{0xAD}, uint8_t{0xFF}}) {
    // The high byte must be 0 and the low byte the character: 0xA4 gives 0x00A4.
    EXPECT_EQ(pc::KeyForChar(ch).word, ch);
  }
}

}  // namespace
