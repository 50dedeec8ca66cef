// The terminal's key decoder: what a terminal sends for each key, and the PC key words the
// program then reads.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/terminal/keys.h"
#include "platform/pc.h"

namespace {

using host::term::DecodeKeys;
using host::term::KeyDecoder;

// The key words for bytes fed in reads of at most chunk bytes (all in one go by default) and
// then settled (as after the Esc delay).
std::vector<uint16_t> Decode(const std::string& bytes, bool utf8 = true,
                             size_t chunk = std::string::npos) {
  KeyDecoder d;
  d.utf8 = utf8;
  std::vector<pc::KeyStroke> out(bytes.size() + 2 * host::term::kMaxPendingBytes);
  auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = 0;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    size_t count = bytes.size() - at < chunk ? bytes.size() - at : chunk;
    n += DecodeKeys(&d, b + at, count, false, out.data() + n);
  }
  n += DecodeKeys(&d, nullptr, 0, true, out.data() + n);
  std::vector<uint16_t> words;
  for (size_t i = 0; i < n; ++i) words.push_back(out[i].word);
  return words;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<uint16_t> words;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class KeyTable : public testing::TestWithParam<Case> {};

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return std::to_string(info.index);
}

TEST_P(KeyTable, GivesTheKeyWords) {
  const Case& c = GetParam();
  EXPECT_EQ(Decode(c.bytes), c.words) << c.what;
}

const Case kCharactersAndControls[] = {
    Case{
        "letters, digits, punctuation", "aZ7!~ ", {0x1E61, 0x2C5A, 0x0837, 0x0221, 0x297E, 0x3920}},
    Case{"Enter is CR", "\r", {0x1C0D}},
    Case{"line feed is Ctrl+J", "\n", {0x240A}},
    Case{"Tab", "\t", {0x0F09}},
    Case{"Backspace as DEL and as BS", "\x7f\x08", {0x0E08, 0x0E08}},
    Case{"Ctrl+C is a key", "\x03", {0x2E03}},
    Case{"Ctrl+A and Ctrl+Z", "\x01\x1a", {0x1E01, 0x2C1A}},
    Case{"NUL is Ctrl+2", std::string("\0", 1), {0x0300}},
    Case{"e acute is 82h", "\xc3\xa9", {0x0082}},
    Case{"n tilde, inverted question mark, pound",
         "\xc3\xb1\xc2\xbf\xc2\xa3",
         {0x00A4, 0x00A8, 0x009C}},
    Case{"box drawing and shade typed in", "\xe2\x95\x94\xe2\x96\x91", {0x00C9, 0x00B0}},
    Case{"a character code page 437 lacks gives nothing",
         "\xe2\x82\xac"
         "a",
         {0x1E61}},
    Case{"a four-byte character gives nothing",
         "\xf0\x9f\x98\x80"
         "b",
         {0x3062}},
    Case{"a stray continuation byte gives nothing",
         "\x80"
         "c",
         {0x2E63}},
    Case{"a lead byte cut short by ASCII gives the ASCII",
         "\xc3"
         "d",
         {0x2064}}};
INSTANTIATE_TEST_SUITE_P(CharactersAndControls, KeyTable, testing::ValuesIn(kCharactersAndControls),
                         CaseName);

const Case kEscAndAlt[] = {Case{"a lone Esc", "\x1b", {0x011B}},
                           Case{"two Escs", "\x1b\x1b", {0x011B, 0x011B}},
                           Case{"Esc prefix: Alt+A, Alt+x, Alt+1",
                                "\x1b"
                                "a\x1b"
                                "X\x1b"
                                "1",
                                {0x1E00, 0x2D00, 0x7800}},
                           Case{"Esc then a key with no Alt word", "\x1b;", {0x011B, 0x273B}},
                           Case{"Esc then Enter", "\x1b\r", {0x011B, 0x1C0D}},
                           Case{"Esc [ alone is Esc and [", "\x1b[", {0x011B, 0x1A5B}},
                           Case{"Esc O alone is Alt+O", "\x1bO", {0x1800}}};
INSTANTIATE_TEST_SUITE_P(EscAndAlt, KeyTable, testing::ValuesIn(kEscAndAlt), CaseName);

const Case kCursorAndEditingKeys[] = {
    Case{"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
    Case{"application-mode arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {0x4800, 0x5000, 0x4D00, 0x4B00}},
    Case{"xterm Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
    Case{"VT220 editing keys",
         "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
         {0x4700, 0x5200, 0x5300, 0x4F00, 0x4900, 0x5100}},
    Case{"rxvt Home and End", "\x1b[7~\x1b[8~", {0x4700, 0x4F00}},
    Case{"Shift+Tab", "\x1b[Z", {0x0F00}},
    Case{"Ctrl+Left, Ctrl+End, Ctrl+PgUp", "\x1b[1;5D\x1b[1;5F\x1b[5;5~", {0x7300, 0x7500, 0x8400}},
    Case{"Shift+Up is Up", "\x1b[1;2A", {0x4800}},
    Case{"Ctrl+Alt+Del is Del", "\x1b[3;7~", {0x5300}}};
INSTANTIATE_TEST_SUITE_P(CursorAndEditingKeys, KeyTable, testing::ValuesIn(kCursorAndEditingKeys),
                         CaseName);

const Case kFunctionKeys[] = {
    Case{"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    Case{"xterm F5-F12",
         "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
    Case{"VT220 and rxvt F1-F4",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
         {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    Case{"Linux console F1-F5",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    Case{"Shift+F1, Ctrl+F10, Alt+F4", "\x1b[1;2P\x1b[21;5~\x1b[1;3S", {0x5400, 0x6700, 0x6B00}},
    Case{"plain CSI F3", "\x1b[R", {0x3D00}}};
INSTANTIATE_TEST_SUITE_P(FunctionKeys, KeyTable, testing::ValuesIn(kFunctionKeys), CaseName);

const Case kNotKeys[] = {
    Case{"cursor position report",
         "\x1b[12;40R"
         "a",
         {0x1E61}},
    Case{"device attributes reply",
         "\x1b[?62;22c"
         "a",
         {0x1E61}},
    Case{"focus in and out",
         "\x1b[I\x1b[O"
         "a",
         {0x1E61}},
    Case{"SGR mouse report",
         "\x1b[<0;10;5M"
         "a",
         {0x1E61}},
    Case{"unknown tilde key",
         "\x1b[99~"
         "a",
         {0x1E61}},
    Case{"a sequence broken by a control keeps the control", "\x1b[1\r", {0x1C0D}}};
INSTANTIATE_TEST_SUITE_P(NotKeys, KeyTable, testing::ValuesIn(kNotKeys), CaseName);

// As long as bytes can be held back between two reads, and no longer: a sequence of 16 bytes
// is a key, one byte more is no key, however the reads split them.
const Case kTooLong[] = {
    Case{"Del with zeros to 16 bytes", "\x1b[" + std::string(12, '0') + "3~", {0x5300}},
    Case{"Del with zeros to 17 bytes", "\x1b[" + std::string(13, '0') + "3~" + "a", {0x1E61}},
    Case{"F1 past 16 bytes", "\x1b[" + std::string(20, '0') + "11~" + "b", {0x3062}},
    Case{"Up past 16 bytes", "\x1b[" + std::string(14, '0') + "1;1A\r", {0x1C0D}},
    Case{"application-mode key past 16 bytes",
         "\x1bO" + std::string(15, '1') + "P" + "c",
         {0x2E63}}};
INSTANTIATE_TEST_SUITE_P(TooLong, KeyTable, testing::ValuesIn(kTooLong), CaseName);

// What a run of bytes means does not depend on how the reads split it: every sequence of the
// tables gives the same keys whole and read one byte at a time.
TEST(KeyDecoder, KeysDoNotDependOnTheReads) {
  const std::vector<std::pair<const Case*, size_t>> tables = {
      {kCharactersAndControls, std::size(kCharactersAndControls)},
      {kEscAndAlt, std::size(kEscAndAlt)},
      {kCursorAndEditingKeys, std::size(kCursorAndEditingKeys)},
      {kFunctionKeys, std::size(kFunctionKeys)},
      {kNotKeys, std::size(kNotKeys)},
      {kTooLong, std::size(kTooLong)}};
  for (const auto& [cases, count] : tables) {
    for (size_t i = 0; i < count; ++i) {
      const Case& c = cases[i];
      for (bool utf8 : {true, false}) {
        EXPECT_EQ(Decode(c.bytes, utf8, 1), Decode(c.bytes, utf8)) << c.what << " utf8 " << utf8;
      }
      EXPECT_EQ(Decode(c.bytes, true, 1), c.words) << c.what;
    }
  }
}

// A sequence split across reads is still one key, and nothing comes out before it is whole.
TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  for (const std::string& whole : {std::string("\x1b[1;5D"), std::string("\xe2\x95\x94"),
                                   std::string("\x1b[[C"), std::string("\x1bOP")}) {
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      KeyDecoder d;
      pc::KeyStroke out[64];
      auto* b = reinterpret_cast<const uint8_t*>(whole.data());
      EXPECT_EQ(DecodeKeys(&d, b, cut, false, out), 0u);
      EXPECT_TRUE(host::term::KeysPending(d));
      ASSERT_EQ(DecodeKeys(&d, b + cut, whole.size() - cut, false, out), 1u) << cut;
      EXPECT_EQ(out[0].word, Decode(whole)[0]);
      EXPECT_FALSE(host::term::KeysPending(d));
    }
  }
}

// A lone Esc waits for the delay; a second Esc right after gives the first at once.
TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  KeyDecoder d;
  pc::KeyStroke out[64];
  const uint8_t esc = 0x1B;
  EXPECT_EQ(DecodeKeys(&d, &esc, 1, false, out), 0u);
  EXPECT_EQ(DecodeKeys(&d, &esc, 1, false, out), 1u);
  EXPECT_EQ(out[0].word, pc::kKeyEsc);
  EXPECT_EQ(DecodeKeys(&d, nullptr, 0, true, out), 1u);
  EXPECT_EQ(out[0].word, pc::kKeyEsc);
  EXPECT_FALSE(host::term::KeysPending(d));
}

// Without UTF-8, bit 7 is the Meta key: Alt with the character.
TEST(KeyDecoder, MetaBitIsAlt) {
  EXPECT_EQ(Decode("\xe1\xf8\xb1", false), (std::vector<uint16_t>{0x1E00, 0x2D00, 0x7800}));
  EXPECT_EQ(Decode("\xc3\xa9", true), (std::vector<uint16_t>{0x0082}));
}

// Endless garbage never grows the held-back bytes or stops the keys behind it.
TEST(KeyDecoder, OverlongSequenceIsDropped) {
  std::string bytes = "\x1b[" + std::string(100, '1') + "~x";
  EXPECT_EQ(Decode(bytes), (std::vector<uint16_t>{0x2D78}));
}

}  // namespace
