// Print streams: the memory ring growing, filling and draining in order, the spool file as a
// ring, the table of open streams, and text reaching the printer through the stand-in `lp`.
#include "widgets/printstream.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "console/video.h"
#include "platform/dos.h"
#include "platform/video.h"
#include "tests/printer.h"
#include "tests/rig.h"
#include "tests/support.h"

namespace {

using testsupport::ReadFile;

class PrintStreamTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (PrintStream*& s : OpenStreams) s = nullptr;
  }
  static std::string Pattern(size_t n, size_t from = 0) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char('A' + (from + i) % 26);
    return s;
  }
  rig::Pc pc_;
  testsupport::ScratchDir dir_;
};

bool Closed(const PrintStream& s) {
  return s.open == 0 && s.device == -1 && s.spoolRead == -1 && s.spoolWrite == -1 &&
         s.ring == nullptr && s.pending == 0;
}

TEST_F(PrintStreamTest, MemoryRingGrowsBy2048UpToItsMaximum) {
  std::string dev = dir_.Path("dev");
  std::string data = Pattern(7000);
  PrintStream s;
  ASSERT_EQ(StreamOpen(dev.c_str(), nullptr, 6000, 10000, &s), 1);
  EXPECT_EQ(s.ringSize, 6000);
  EXPECT_EQ(StreamWrite(data.data(), 7000, &s), 1);
  EXPECT_EQ(s.pending, 7000);
  EXPECT_EQ(s.ringSize, 8048);
  EXPECT_EQ(StreamClose(&s), 1);
  EXPECT_TRUE(Closed(s));
  EXPECT_EQ(StreamClose(&s), 0);
  // Closing drops what was pending: the device never saw a byte.
  EXPECT_EQ(ReadFile(dev), "");

  ASSERT_EQ(StreamOpen(dev.c_str(), nullptr, 6000, 6000, &s), 1);
  EXPECT_EQ(StreamWrite(data.data(), 7000, &s), 1);
  EXPECT_EQ(s.pending, 6000);
  EXPECT_EQ(s.ringSize, 6000);
  // Full: nothing more is taken.
  EXPECT_EQ(StreamWrite("x", 1, &s), 0);
  StreamClose(&s);
}

TEST_F(PrintStreamTest, PumpSendsBytesInOrderThroughTheWrapAndShrinksTheRing) {
  std::string dev = dir_.Path("dev");
  PrintStream s;
  ASSERT_EQ(StreamOpen(dev.c_str(), nullptr, 6000, 10000, &s), 1);
  std::string first = Pattern(5000);
  ASSERT_EQ(StreamWrite(first.data(), 5000, &s), 1);
  // One byte a call without burst.
  EXPECT_EQ(StreamPump(), 1);
  EXPECT_EQ(StreamPump(), 1);
  EXPECT_EQ(ReadFile(dev), "AB");
  s.burst = 1;
  while (s.pending > 1000) EXPECT_EQ(StreamPump(), 512);
  // The ring wraps: the next bytes go to its start while the old ones still wait at its end.
  std::string second = Pattern(4500, 5000);
  ASSERT_EQ(StreamWrite(second.data(), 4500, &s), 1);
  uint16_t sent;
  while ((sent = StreamPump()) != 0) EXPECT_LE(sent, 512);
  EXPECT_EQ(s.pending, 0);
  EXPECT_EQ(ReadFile(dev), first + second);
  // Drained, the ring shrank again in steps of 2048.
  EXPECT_LT(s.ringSize, 2048);
  EXPECT_EQ((8048 - s.ringSize) % 2048, 0);
  StreamClose(&s);
}

TEST_F(PrintStreamTest, TranslationNewLinesAndFiles) {
  std::string dev = dir_.Path("dev");
  PrintStream s;
  ASSERT_EQ(StreamOpen(dev.c_str(), nullptr, 64, 64, &s), 1);
  s.burst = 1;
  uint8_t upper[256];
  for (int i = 0; i < 256; ++i) upper[i] = uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
  StreamSetTranslation(1, upper, &s);
  EXPECT_EQ(StreamPutString("ab", &s), 1);
  StreamSetTranslation(0, upper, &s);
  EXPECT_EQ(StreamPutChar('c', &s), 1);
  s.lineEndGroups = 2;
  s.feedsPerGroup = 2;
  EXPECT_EQ(StreamNewLine(&s), 1);
  StreamPump();
  EXPECT_EQ(ReadFile(dev), "ABc\r\n\n\r\n\n");
  // A file that would reach the maximum is refused whole; a smaller one is copied.
  std::string big = dir_.WriteFile("big", Pattern(64));
  std::string small = dir_.WriteFile("small", Pattern(63));
  EXPECT_EQ(StreamPrintFile(big.c_str(), &s), 0);
  EXPECT_EQ(s.pending, 0);
  EXPECT_EQ(StreamPrintFile(small.c_str(), &s), 1);
  EXPECT_EQ(s.pending, 63);
  EXPECT_EQ(StreamPrintFile(dir_.Path("missing").c_str(), &s), 0);
  EXPECT_EQ(StreamNewLine(&s), 0);  // 63 + 4 reaches 64
  StreamClose(&s);
}

TEST_F(PrintStreamTest, WindowAndScreenAsText) {
  host::emu::SetMonochrome(false);
  VideoMode = 3;
  ScreenCols = 80;
  ScreenRows = 25;
  VideoBuffer = {pc::kColourTextSegment, 0};
  for (int i = 0; i < 2000; ++i) {
    pc::WriteCell(pc::AddressPlus(VideoBuffer, uint16_t(i * 2)), uint16_t(0x1700 | ('a' + i % 26)));
  }
  TextWindow win = {};
  WindowInit(10, 5, 17, 8, 1, 1, &win);  // framed: 6 x 2 inside
  win.colour = 0x70;
  WindowShow(&win);
  WindowPrintAt(0, 0, "Uno", &win);
  WindowPrintAt(1, 1, "Dos", &win);
  std::string dev = dir_.Path("dev");
  PrintStream s;
  ASSERT_EQ(StreamOpen(dev.c_str(), nullptr, 64, 64, &s), 1);
  s.burst = 1;
  EXPECT_EQ(StreamPrintWindow(&win, &s), 1);
  // The cursor is left at the start of the last inside row.
  EXPECT_EQ(win.cursorCol, 0);
  EXPECT_EQ(win.cursorRow, 1);
  while (StreamPump() != 0) {
  }
  EXPECT_EQ(ReadFile(dev), "Uno   \r\n Dos  \r\n");
  // 6 x 2 characters and a line feed for each row (the carriage returns are not counted)
  // reach a maximum of 14: refused whole.
  StreamClose(&s);
  ASSERT_EQ(StreamOpen(dev.c_str(), nullptr, 14, 14, &s), 1);
  EXPECT_EQ(StreamPrintWindow(&win, &s), 0);
  EXPECT_EQ(s.pending, 0);
  StreamClose(&s);
  WindowClose(&win);
  // The screen: 25 rows of 80 characters, each followed by a line end.
  ASSERT_EQ(StreamOpen(dev.c_str(), nullptr, 4096, 4096, &s), 1);
  s.burst = 1;
  EXPECT_EQ(StreamPrintScreen(&s), 1);
  while (StreamPump() != 0) {
  }
  std::string printed = ReadFile(dev);
  ASSERT_EQ(printed.size(), 25u * 82);
  EXPECT_EQ(printed.substr(0, 4), "abcd");
  EXPECT_EQ(printed.substr(80, 6), "\r\ncdef");
  StreamClose(&s);
  ASSERT_EQ(StreamOpen(dev.c_str(), nullptr, 2025, 2025, &s), 1);
  EXPECT_EQ(StreamPrintScreen(&s), 0);
  EXPECT_EQ(s.pending, 0);
  StreamClose(&s);
}

TEST_F(PrintStreamTest, FourStreamsAreListedAndAFifthIsNot) {
  PrintStream s[5];
  for (int i = 0; i < 5; ++i) {
    std::string dev = dir_.Path("dev" + std::to_string(i));
    ASSERT_EQ(StreamOpen(dev.c_str(), nullptr, 16, 16, &s[i]), 1);
    ASSERT_EQ(StreamPutChar(uint8_t('0' + i), &s[i]), 1);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(OpenStreams[i], &s[i]);
  // The pump walks the table: the fifth stream is never pumped.
  EXPECT_EQ(StreamPump(), 4);
  EXPECT_EQ(ReadFile(dir_.Path("dev4")), "");
  EXPECT_EQ(ReadFile(dir_.Path("dev2")), "2");
  StreamClose(&s[1]);
  EXPECT_EQ(OpenStreams[1], nullptr);
  ASSERT_EQ(StreamOpen(dir_.Path("dev1").c_str(), nullptr, 16, 16, &s[1]), 1);
  EXPECT_EQ(OpenStreams[1], &s[1]);
  for (PrintStream& one : s) StreamClose(&one);
  for (PrintStream* slot : OpenStreams) EXPECT_EQ(slot, nullptr);
}

TEST_F(PrintStreamTest, SpoolFileIsMadeFullLengthAndUsedAsARing) {
  std::string dev = dir_.Path("dev");
  std::string spool = dir_.Path("spool");
  PrintStream s;
  ASSERT_EQ(StreamOpen(dev.c_str(), spool.c_str(), 100, 150, &s), 1);
  EXPECT_EQ(ReadFile(spool), std::string(100, ' '));
  std::string data = Pattern(120);
  // The spool holds 100 bytes: no more may wait, whatever the maximum says, or the last ones
  // would overwrite the first before they were sent.
  EXPECT_EQ(StreamWrite(data.data(), 120, &s), 1);
  EXPECT_EQ(s.pending, 100);
  EXPECT_EQ(ReadFile(spool), data.substr(0, 100));
  s.burst = 1;
  EXPECT_EQ(StreamPump(), 100);
  EXPECT_EQ(ReadFile(dev), data.substr(0, 100));
  // Round again from the spool's start.
  std::string more = Pattern(30, 7);
  EXPECT_EQ(StreamWrite(more.data(), 30, &s), 1);
  EXPECT_EQ(ReadFile(spool), more + data.substr(30, 70));
  EXPECT_EQ(StreamPump(), 30);
  EXPECT_EQ(ReadFile(dev), data.substr(0, 100) + more);
  StreamClose(&s);
  EXPECT_TRUE(Closed(s));
}

TEST_F(PrintStreamTest, FailedOpensLeaveAClosedRecordAndNoHandles) {
  int before = testsupport::OpenDescriptors();
  PrintStream s;
  EXPECT_EQ(StreamOpen(dir_.Path("no/such/dir").c_str(), nullptr, 16, 16, &s), 0);
  EXPECT_TRUE(Closed(s));
  EXPECT_EQ(StreamOpen(dir_.Path("dev").c_str(), dir_.Path("no/spool").c_str(), 16, 16, &s), 0);
  EXPECT_TRUE(Closed(s));
  EXPECT_EQ(testsupport::OpenDescriptors(), before);
  for (PrintStream* slot : OpenStreams) EXPECT_EQ(slot, nullptr);
}

// A spool file that opens for reading but not for writing would take every byte and keep
// none: the open fails.
TEST_F(PrintStreamTest, SpoolThatCannotBeWrittenFailsTheOpen) {
  std::string dev = dir_.Path("dev");
  std::string spool = dir_.WriteFile("spool", std::string(16, ' '));
  EXPECT_EXIT(
      {
        testsupport::FailSystemCall(SYS_openat, 2, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                                    false);
        PrintStream s;
        int16_t open = StreamOpen(dev.c_str(), spool.c_str(), 16, 16, &s);
        _exit(open == 0 && Closed(s) && OpenStreams[0] == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PrintStreamTest, PrinterTakesTheTextAsUtf8) {
  testsupport::StandInPrinter printer(true);
  PrintStream s;
  ASSERT_EQ(StreamOpen("PRN", "PRN", 6000, 6000, &s), 1);
  const char text[] = "Se\xA4or \xA8listo?\r\n\xC9\xCD\xBB\r\n";
  EXPECT_EQ(StreamPutString(text, &s), 1);
  EXPECT_EQ(StreamClose(&s), 1);
  EXPECT_EQ(printer.Printed(), "Señor ¿listo?\r\n╔═╗\r\n");
  // One job: the handles that carried nothing made none.
  EXPECT_EQ(printer.Jobs(), 1);
}

TEST_F(PrintStreamTest, WithoutASpoolerThePrinterDoesNotOpen) {
  testsupport::StandInPrinter printer(false);
  int before = testsupport::OpenDescriptors();
  PrintStream s;
  EXPECT_EQ(StreamOpen("PRN", "PRN", 6000, 6000, &s), 0);
  EXPECT_TRUE(Closed(s));
  EXPECT_EQ(dos::Open("prn", dos::kWrite), -1);
  EXPECT_EQ(testsupport::OpenDescriptors(), before);
}

}  // namespace
