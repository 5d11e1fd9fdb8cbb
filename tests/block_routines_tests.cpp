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

// Byte by byte, every offset wrapped within its area: what both routines do.
void move_byte_by_byte(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture,
                       bool copy) {
  auto source = static_cast<uint16_t>(picture);
  for (int r = 0; r < rows; ++r) {
    auto screen = static_cast<uint16_t>(memory.work_word(static_cast<uint16_t>(2 * (row + r))) + column);
    for (int i = 0; i < 2 * words; ++i) {
      uint8_t& target = memory.video_byte(screen++);
      target = copy ? memory.work[source++] : target ^ memory.work[source++];
    }
  }
}

TEST_F(BlockRoutinesTest, CopyAndXorOfEveryWidthMatchByteByByteAtTheEdgesOfBothAreas) {
  struct Case {
    int16_t row;
    int16_t column;
    int16_t rows;
    int16_t words;
    int16_t picture;
    uint16_t first_row_start;  // written into the row table at row
  };
  const Case cases[] = {
      {31, 5, 16, 2, PICTURE, 0x1000},     // the ball: rows of four bytes
      {36, 70, 8, 4, PICTURE, 0x0B40},     // a floor tile: rows of eight bytes
      {10, 0, 3, 2, PICTURE, 0x3FFE},      // the first row runs past the end of the buffer
      {10, 0, 3, 4, PICTURE, 0x3FFA},      // the same with eight bytes
      {10, 4, 2, 4, PICTURE, 0x3FF4},      // the column takes it past the end
      {10, -8, 2, 2, PICTURE, 0x0004},     // a column before the buffer's start
      {10, 0, 2, 4, -4, 0x0100},           // the picture runs past the end of the work segment
      {0x7FFE, 0, 3, 2, PICTURE, 0x0200},  // the row table's entries run past it
      {10, 0, 4, 3, PICTURE, 0x3FF8},      // six bytes, the generic path
      {10, 0, 0, 4, PICTURE, 0x0100},      // no rows
      {10, 0, -2, 2, PICTURE, 0x0100},     // rows below zero
      {10, 0, 2, 0, PICTURE, 0x0100},      // no words
  };
  for (const bool copy : {false, true}) {
    for (const Case& c : cases) {
      const auto entry = static_cast<uint16_t>(2 * c.row);
      memory.work[entry] = static_cast<uint8_t>(c.first_row_start);
      memory.work[static_cast<uint16_t>(entry + 1)] = static_cast<uint8_t>(c.first_row_start >> 8);
      for (size_t i = 0; i < memory.video.size(); ++i) memory.video[i] = static_cast<uint8_t>(i * 13 + 1);
      for (int i = 0; i < 64; ++i)
        memory.work[static_cast<uint16_t>(c.picture + i)] = static_cast<uint8_t>(0xA5 ^ (i * 29));
      Memory expected = memory;
      move_byte_by_byte(expected, c.row, c.column, c.rows, c.words, c.picture, copy);
      (copy ? WINPOKE : WINXOR)(memory, c.row, c.column, c.rows, c.words, c.picture);
      EXPECT_EQ(memory.video, expected.video)
          << (copy ? "copy" : "xor") << ", row " << c.row << ", start " << c.first_row_start << ", words " << c.words;
      SetUp();
    }
  }
}

}  // namespace
}  // namespace rebote
