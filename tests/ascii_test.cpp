// Upper-casing of the scan argument, as the DOS build does it: only a to z change.
#include <string>

#include <gtest/gtest.h>

#include "console/ascii.h"

namespace {

TEST(AsciiUpperInPlace, OnlyLettersAToZChange) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"c:\\games", "C:\\GAMES"},
      {"c:\\juegos\\a\xA4o\\m\x82xico", "C:\\JUEGOS\\A\xA4O\\M\x82XICO"},  // ñ and é stay
      {"\x81\x87\xA0\xE1 @[`{~", "\x81\x87\xA0\xE1 @[`{~"},
      {"az AZ 09 *.com", "AZ AZ 09 *.COM"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    AsciiUpperInPlace(text.data());
    EXPECT_EQ(text, c.out) << c.in;
  }
}

}  // namespace
