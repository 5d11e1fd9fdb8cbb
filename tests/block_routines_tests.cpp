// The block routines: copy and XOR of pictures through the row table.
#include <gtest/gtest.h>

#include "lowlevel/block_routines.h"
#include "platform/display.h"

namespace rebote {
namespace {

constexpr int16_t PICTURE = 0x600;

class BlockRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int r = 0; r < 200; ++r) {
      const uint16_t offset = Display::scan_line_offset(r);
      memory.work[2 * r] = static_cast<uint8_t>(offset);
      memory.work[2 * r + 1] = static_cast<uint8_t>(offset >> 8);
    }
    for (int i = 0; i < 2 * 2 * 24; ++i) memory.work[PICTURE + i] = static_cast<uint8_t>(0x5A + i);
  }
  int pixel(int x, int y) const { return display.pixel(x, y); }
  Memory memory;
  Display display{memory};
};

TEST_F(BlockRoutinesTest, XorTwiceRestoresTheScreen) {
  for (size_t i = 0; i < memory.video.size(); ++i) memory.video[i] = static_cast<uint8_t>(i * 7);
  const auto before = memory.video;
  WINXOR(memory, 31, 5, 16, 2, PICTURE);
  EXPECT_NE(memory.video, before);
  WINXOR(memory, 31, 5, 16, 2, PICTURE);
  EXPECT_EQ(memory.video, before);
}

TEST_F(BlockRoutinesTest, XorMixesColoursBitwise) {
  memory.work[PICTURE] = 0b01'10'11'00;  // colours 1, 2, 3, 0
  memory.work[PICTURE + 1] = 0;
  memory.video[0] = 0b10'10'10'10;  // colour 2 everywhere
  WINXOR(memory, 0, 0, 1, 1, PICTURE);
  EXPECT_EQ(pixel(0, 0), 3);
  EXPECT_EQ(pixel(1, 0), 0);
  EXPECT_EQ(pixel(2, 0), 1);
  EXPECT_EQ(pixel(3, 0), 2);
}

TEST_F(BlockRoutinesTest, CopyAtTheRightEdgeFillsTheLastEightPixelsOnly) {
  memory.video.fill(0);
  for (int i = 0; i < 4 * 24; ++i) memory.work[PICTURE + i] = 0xFF;
  WINPOKE(memory, 176, 76, 24, 2, PICTURE);
  for (int y = 176; y < 200; ++y) {
    EXPECT_EQ(pixel(303, y), 0);
    for (int x = 304; x < 320; ++x) EXPECT_EQ(pixel(x, y), 3) << x << "," << y;
  }
  EXPECT_EQ(pixel(319, 175), 0);
  int lit = 0;
  for (const uint8_t byte : memory.video) lit += byte != 0;
  EXPECT_EQ(lit, 24 * 4);  // nothing beyond the rectangle
}

TEST_F(BlockRoutinesTest, OddFirstRowStartsInTheOddBank) {
  memory.video.fill(0);
  memory.work[PICTURE] = 0xC0;
  WINPOKE(memory, 17, 0, 1, 1, PICTURE);
  EXPECT_EQ(memory.video[0x2000 + 8 * 80], 0xC0);
  EXPECT_EQ(pixel(0, 17), 3);
}

TEST_F(BlockRoutinesTest, ARowTableThatPointsOutsideTheBufferWrapsInsideIt) {
  memory.work[0] = 0xF0;  // row 0 at FFF0h: far outside the 16 KiB buffer
  memory.work[1] = 0xFF;
  memory.video.fill(0);
  WINPOKE(memory, 0, 20, 1, 4, PICTURE);
  EXPECT_EQ(memory.video[(0xFFF0 + 20) & 0x3FFF], memory.work[PICTURE]);
  // A picture running past the end of the work segment reads from its start.
  WINPOKE(memory, 1, 0, 1, 2, -2);
  EXPECT_EQ(memory.video[0x2000 + 2], memory.work[0]);
}

}  // namespace
}  // namespace rebote
