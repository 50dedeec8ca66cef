// The DOS build's own snprintf against the C library's, on the host: every conversion, flag,
// width, precision and length the core may use must come out as the C library writes it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// The formatter's source is compiled straight into this file, so the define has to come before the
// include to be seen there. The #undefs after it make snprintf below mean the C library's; a macro
// left over could have the formatter compared with itself.
#define KESTRUM_FORMAT_TEST 1
#include "platform/dos/format.cpp"
#undef snprintf
#undef vsnprintf

// Cutting texts short is what some of these cases are about.
#pragma GCC diagnostic ignored "-Wformat-truncation"

namespace {

// Both formatters into buffers of the same size: the same text and the same answer.
#define EXPECT_SAME_FORMAT(size, ...)                                                              \
  do {                                                                                             \
    char ours[size];                                                                               \
    char theirs[size];                                                                             \
    memset(ours, '#', sizeof ours);                                                                \
    memset(theirs, '#', sizeof theirs);                                                            \
    int a = DosSnprintf(ours, sizeof ours, __VA_ARGS__);                                           \
    int b = snprintf(theirs, sizeof theirs, __VA_ARGS__);                                          \
    EXPECT_EQ(std::string(ours, sizeof ours), std::string(theirs, sizeof theirs)) << #__VA_ARGS__; \
    EXPECT_EQ(a, b) << #__VA_ARGS__;                                                               \
  } while (0)

TEST(DosFormat, IntegersWithFlagsWidthsAndPrecisions) {
  EXPECT_SAME_FORMAT(64, "%d %i %d %d", 0, -1, INT_MAX, INT_MIN);
  // A zero flag pads after the sign, so -42 in %05d gives "-0042" and -7 in %+05d gives "-0007".
  EXPECT_SAME_FORMAT(64, "[%5d|%-5d|%05d|%+d|% d|%+05d|%-+6d]", 42, 42, -42, 42, 42, -7, 3);
  // Precision counts digits without the sign: -7 in %8.3d is "-007" behind four spaces. Zero with
  // precision 0 has no digits, so %.0d gives nothing and %5.0d five spaces.
  EXPECT_SAME_FORMAT(64, "[%.3d|%8.3d|%-8.3d|%.0d|%5.0d]", 7, -7, 7, 0, 0);
  EXPECT_SAME_FORMAT(64, "[%u|%x|%X|%o|%#x|%#X|%#o|%#o|%#x]", 4000000000u, 0xBEEFu, 0xBEEFu, 8u,
                     255u, 255u, 8u, 0u, 0u);
  // A negative width taken from an argument means left-justified: -3 with 9 gives "9" and two
  // spaces.
  EXPECT_SAME_FORMAT(64, "[%*d|%-*d|%.*d|%*d]", 6, 12, 6, 12, 4, 5, -3, 9);
  // The arguments arrive as int and are narrowed by the length: 300 becomes 44 and 70000 becomes
  // 4464.
  EXPECT_SAME_FORMAT(64, "[%hhd|%hhu|%hd|%hu]", 300, 300, 70000, 70000);
  EXPECT_SAME_FORMAT(64, "[%ld|%lu|%lx]", -123456789L, 4000000000UL, 0xDEADBEEFUL);
  // LLONG_MIN has no positive counterpart in its own type, so its digits can't come from plain
  // negation.
  EXPECT_SAME_FORMAT(80, "[%lld|%llu|%llx|%020lld]", LLONG_MIN, ULLONG_MAX, 0x123456789ABCDEFull,
                     -5ll);
  EXPECT_SAME_FORMAT(64, "[%zu|%zd|%jd|%td]", size_t{77}, ptrdiff_t{-77}, intmax_t{-8},
                     ptrdiff_t{9});
}

TEST(DosFormat, CharactersStringsAndPercent) {
  EXPECT_SAME_FORMAT(64, "[%c|%3c|%-3c|%%]", 'a', 'b', 'c');
  // Precision limits the characters taken before the width pads them: %8.2s gives six spaces and
  // "ab".
  EXPECT_SAME_FORMAT(64, "[%s|%8s|%-8s|%.2s|%8.2s|%.*s|%.0s]", "abc", "abc", "abc", "abc", "abc", 3,
                     "abcdef", "abc");
  EXPECT_SAME_FORMAT(64, "%s: %s -> %s: %s", "cannot test", "GETEXEep", "READ", "Read fault");
  EXPECT_SAME_FORMAT(64, "\xA8\xAD text \x82 %s \xA2", "\xA0");
}

// Whole buffers are compared, so the '#' fill beyond the terminator must survive as well.
TEST(DosFormat, CutsAtTheBufferAndAnswersTheWholeLength) {
  EXPECT_SAME_FORMAT(1, "%s", "anything");
  EXPECT_SAME_FORMAT(5, "%d-%s", 123456, "tail");
  // The cut falls inside the padding: "ab", five spaces and the terminator fill the 8 bytes, and
  // the answer is still 11.
  EXPECT_SAME_FORMAT(8, "%-10s|", "ab");
  EXPECT_SAME_FORMAT(6, "%lu.%03u seconds", 12ul, 5u);
  char untouched[4] = {'x', 'x', 'x', 'x'};
  // With size 0 not even a terminator may be written. The macro can't declare arrays of no size,
  // hence the direct call.
  EXPECT_EQ(DosSnprintf(untouched, 0, "%s", "long text"), 9);
  EXPECT_EQ(std::string(untouched, 4), "xxxx");
}

}  // namespace
