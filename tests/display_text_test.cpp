// Host paths made fit for the screen: code page 437 where it has the character, one stand-in
// for anything else, and never a control byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

std::string Shown(const std::string& path, size_t size = 256) {
  char out[256];
  size_t n = platform::PathForDisplay(path.c_str(), out, size);
  EXPECT_EQ(n, strlen(out));
  return std::string(out, n);
}

TEST(PathForDisplay, TurnsUtf8IntoCodePage437) {
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {"/srv/GAMES/PAC.COM", "/srv/GAMES/PAC.COM"},
      {"caf\xC3\xA9.com", "caf\x82.com"},  // é
      {"\xC3\x91"
       "and\xC3\xBA",
       "\xA5"
       "and\xA3"},  // Ñ ú
      {"\xC2\xBF"
       "d\xC3\xB3nde",
       "\xA8"
       "d\xA2nde"},                                          // ¿ ó
      {"\xE2\x96\x91\xCE\xB1\xE2\x88\x9E", "\xB0\xE0\xEC"},  // ░ α ∞
      {"\xC2\xA0x", "\xFFx"},                                // no-break space
      {"\xE2\x82\xAC"
       "5",
       "?5"},                       // € has none
      {"\xF0\x9F\x98\x80!", "?!"},  // an emoji: one stand-in
      {"\xE2\x98\xBA", "?"},        // ☺ is the PC's glyph for 01h, a control to the window
      {"\xE2\x8C\x82", "?"},        // ⌂, the glyph for 7Fh
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Shown(c.path), c.shown);
  }
}

TEST(PathForDisplay, NoControlByteOrBrokenSequenceGetsThrough) {
  struct Case {
    std::string path;
    const char* shown;
  };
  const Case cases[] = {
      {"a\nb\rc\ad\be\tf\x1B[2Jg", "a?b?c?d?e?f?[2Jg"},
      {"del\x7F", "del?"},
      {"\xC2\x85next-line", "?next-line"},  // U+0085, a C1 control
      {"\xC2\x9B"
       "31m",
       "?31m"},                      // U+009B, the one-byte CSI
      {"x\xFFy\xFEz", "x?y?z"},      // bytes that never start a character
      {"\xC3(", "?("},               // a lead byte without its continuation
      {"\xC3", "?"},                 // cut at the end of the path
      {"\x80\x80", "??"},            // continuation bytes alone
      {"\xC0\xAF", "??"},            // an overlong '/'
      {"\xED\xA0\x80", "???"},       // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string shown = Shown(c.path);
    EXPECT_EQ(shown, c.shown);
    for (char s : shown) {
      uint8_t byte = uint8_t(s);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
    }
  }
}

// Long runs of ASCII are looked at eight bytes at a time: a byte that is no printable ASCII
// is caught in every place of such a run, whatever its value.
TEST(PathForDisplay, EveryByteInEveryPlaceOfALongRun) {
  const std::string plain = "/srv/dos/GAMES.OLD/PAC-MAN.COM";
  for (int b = 1; b < 256; ++b) {
    for (size_t at = 0; at < plain.size(); ++at) {
      std::string path = plain;
      path[at] = char(b);
      std::string shown = plain;
      shown[at] = b >= 0x20 && b < 0x7F ? char(b) : '?';
      ASSERT_EQ(Shown(path), shown) << "byte " << b << " at " << at;
    }
  }
}

TEST(PathForDisplay, StopsAtTheBufferAndAlwaysTerminates) {
  EXPECT_EQ(Shown("abcdef", 4), "abc");
  EXPECT_EQ(Shown("\xC3\xA9\xC3\xA9\xC3\xA9", 3), "\x82\x82");
  EXPECT_EQ(Shown("ab\xC3\xA9"
                  "cdef",
                  5),
            "ab\x82"
            "c");
  char out[1] = {'x'};
  EXPECT_EQ(platform::PathForDisplay("abc", out, 1), 0u);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(platform::PathForDisplay("abc", out, 0), 0u);
}

}  // namespace
