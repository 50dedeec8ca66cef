// The mouse layer over the emulated driver: present or not, the screen's ranges, cells from
// pixels, press and release counts, motion and the text pointer.
#include "console/mouse.h"

#include <gtest/gtest.h>

#include "console/video.h"
#include "platform/host/machine/emulator.h"
#include "platform/mouse.h"
#include "tests/rig.h"

namespace {

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MousePresent = 0;
    ScreenCols = 80;
    ScreenRows = 25;
    CellHeight = 8;
  }
  void TearDown() override { MousePresent = 0; }
  rig::Pc pc_;
};

TEST_F(MouseTest, WithoutAMouseNothingIsInstalledOrChanged) {
  uint16_t result[2] = {7, 7};
  MouseReset(result);
  EXPECT_EQ(result[0], 0);
  EXPECT_EQ(result[1], 0);
  MouseInit();
  EXPECT_EQ(MousePresent, 0);
  MouseShow();
  EXPECT_FALSE(host::emu::PeekMousePointer().shown);
  MouseDone();
  // A mouse attached later still has the driver's own full-screen limits: MouseInit set none.
  host::emu::SetMouseSource(true);
  host::emu::MouseAtPixel(639, 199, 0);
  EXPECT_EQ(pc::MouseDriverState().x, 639);
  EXPECT_EQ(pc::MouseDriverState().y, 199);
}

TEST_F(MouseTest, InitLimitsThePointerToTheScreen) {
  host::emu::SetMouseSource(true);
  uint16_t result[2];
  MouseReset(result);
  EXPECT_EQ(result[0], 0xFFFF);
  EXPECT_EQ(result[1], 3);
  MouseInit();
  EXPECT_EQ(MousePresent, 0xFFFF);
  host::emu::MouseAtPixel(639, 199, 0);
  EXPECT_EQ(pc::MouseDriverState().x, 632);
  EXPECT_EQ(pc::MouseDriverState().y, 192);
  host::emu::MouseAtPixel(0, 0, 0);
  EXPECT_EQ(pc::MouseDriverState().x, 0);
  EXPECT_EQ(pc::MouseDriverState().y, 0);
  uint16_t state[4] = {1, 0xBEEF, 1, 1};
  MouseGetState(state);
  EXPECT_EQ(state[1], 0xBEEF);
  EXPECT_EQ(state[2], 0);
  EXPECT_EQ(state[3], 0);
}

TEST_F(MouseTest, APressAtTheLastPixelIsTheLastCell) {
  host::emu::SetMouseSource(true);
  uint16_t result[2];
  MouseReset(result);
  MousePresent = result[0];
  host::emu::MouseAtPixel(639, 199, pc::kMouseLeft);
  uint16_t state[4] = {};
  MouseGetState(state);
  EXPECT_EQ(state[0], pc::kMouseLeft);
  EXPECT_EQ(state[2], 79);
  EXPECT_EQ(state[3], 24);
  uint16_t info[4] = {};
  MousePressInfo(0, info);
  EXPECT_EQ(info[0], pc::kMouseLeft);
  EXPECT_EQ(info[1], 1);
  EXPECT_EQ(info[2], 79);
  EXPECT_EQ(info[3], 24);
  // The count was taken.
  MousePressInfo(0, info);
  EXPECT_EQ(info[1], 0);
}

TEST_F(MouseTest, PressesAndReleasesAreCountedPerButton) {
  host::emu::SetMouseSource(true);
  MouseInit();
  host::emu::MouseReported(10, 5, pc::kMouseLeft);
  host::emu::MouseReported(10, 5, 0);
  host::emu::MouseReported(12, 6, pc::kMouseLeft);
  host::emu::MouseReported(13, 7, pc::kMouseLeft | pc::kMouseRight);
  host::emu::MouseReported(14, 8, pc::kMouseRight);
  uint16_t info[4];
  MousePressInfo(0, info);
  EXPECT_EQ(info[0], pc::kMouseRight);
  EXPECT_EQ(info[1], 2);
  EXPECT_EQ(info[2], 12);
  EXPECT_EQ(info[3], 6);
  MousePressInfo(1, info);
  EXPECT_EQ(info[1], 1);
  EXPECT_EQ(info[2], 13);
  EXPECT_EQ(info[3], 7);
  MousePressInfo(2, info);
  EXPECT_EQ(info[1], 0);
  MouseReleaseInfo(0, info);
  EXPECT_EQ(info[1], 2);
  EXPECT_EQ(info[2], 14);
  EXPECT_EQ(info[3], 8);
  MouseReleaseInfo(1, info);
  EXPECT_EQ(info[1], 0);
}

TEST_F(MouseTest, MoveToMotionAndRowsOfAnotherCellHeight) {
  host::emu::SetMouseSource(true);
  MouseInit();
  MouseMoveTo(20, 10);
  uint16_t state[4] = {};
  MouseGetState(state);
  EXPECT_EQ(state[2], 20);
  EXPECT_EQ(state[3], 10);
  EXPECT_EQ(pc::MouseDriverState().x, 160);
  int16_t motion[2] = {9, 9};
  MouseMotion(motion);  // moves by the program are not motion of the mouse
  EXPECT_EQ(motion[0], 0);
  EXPECT_EQ(motion[1], 0);
  host::emu::MouseAtPixel(176, 64, 0);
  MouseMotion(motion);
  EXPECT_EQ(motion[0], 16);   // 16 pixels, 8 mickeys per 8 pixels
  EXPECT_EQ(motion[1], -32);  // -16 pixels, 16 mickeys per 8 pixels
  MouseRatio(16, 8);
  host::emu::MouseAtPixel(168, 72, 0);
  MouseMotion(motion);
  EXPECT_EQ(motion[0], -16);
  EXPECT_EQ(motion[1], 8);
  // Rows follow the cell height: 14-pixel cells put pixel row 70 on row 5.
  CellHeight = 14;
  host::emu::MouseAtPixel(0, 70, 0);
  MouseGetState(state);
  EXPECT_EQ(state[3], 5);
}

TEST_F(MouseTest, ShowHideAndTheTextPointer) {
  host::emu::SetMouseSource(true);
  MouseInit();
  EXPECT_FALSE(host::emu::PeekMousePointer().shown);
  MouseShow();
  MouseShow();  // the driver does not count above shown
  host::emu::MousePointer p = host::emu::PeekMousePointer();
  EXPECT_TRUE(p.shown);
  // The default pointer inverts the cell's colours (without intensity or blink) and keeps its
  // character.
  EXPECT_EQ(host::emu::UnderTextPointer(p, 0x1E41), 0x6141);
  MouseHide();
  EXPECT_FALSE(host::emu::PeekMousePointer().shown);
  MouseShow();
  EXPECT_TRUE(host::emu::PeekMousePointer().shown);
  MouseHide();
  MouseHide();
  MouseShow();
  EXPECT_FALSE(host::emu::PeekMousePointer().shown);
  MouseShow();
  MouseTextCursor(0, 0x0000, 0x4F18);
  p = host::emu::PeekMousePointer();
  EXPECT_EQ(p.kind, 0);
  EXPECT_EQ(host::emu::UnderTextPointer(p, 0x1E41), 0x4F18);
  MouseDone();
  EXPECT_EQ(MousePresent, 0);
  EXPECT_FALSE(host::emu::PeekMousePointer().shown);
}

}  // namespace
