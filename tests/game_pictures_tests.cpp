// The colour rules the game's pictures must keep, read from the built graphics file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lowlevel/pictures.h"

namespace rebote {
namespace {

// Loads the built PINCHA.BIN whole for each test and checks pixels and bytes of its pictures. A
// PIC_ value is a byte offset counted from behind the 7-byte block header, and colour() and byte()
// add the row and position to it. The tests pin where colour 2, the floor, must stand and where it
// must not.
constexpr size_t BLOCK_HEADER_BYTES = 7;
constexpr int FLOOR = 2;

class GamePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(std::filesystem::path(REBOTE_BUILD_DIR) / "PINCHA.BIN", std::ios::binary);
    file_.assign(std::istreambuf_iterator<char>(in), {});
    // A fatal failure in SetUp skips the test body, so a short file is never indexed.
    ASSERT_GE(file_.size(), BLOCK_HEADER_BYTES + GRAPHICS_BLOCK_BYTES);
  }
  // Four pixels share a byte, the leftmost in the top two bits. With words = 2, x = 5 in row 3 is
  // byte 3 * 4 + 1 = 13, shifted right by 4.
  int colour(uint16_t picture, int words, int x, int row) const {
    const uint8_t byte = static_cast<uint8_t>(file_[BLOCK_HEADER_BYTES + picture + row * 2 * words + x / 4]);
    return (byte >> (6 - 2 * (x % 4))) & 3;
  }
  uint8_t byte(uint16_t picture, int words, int row, int index) const {
    return static_cast<uint8_t>(file_[BLOCK_HEADER_BYTES + picture + row * 2 * words + index]);
  }
  std::vector<char> file_;
};

TEST_F(GamePictures, FloorIsSolidWhereTheBallLooksAndRepeatsEveryTwoBytes) {
  for (int row = 0; row < 8; ++row) {
    for (int group = 0; group < 32; group += 8) {
      EXPECT_EQ(colour(PIC_FLOOR, 4, group, row), FLOOR) << row << "," << group;
      EXPECT_EQ(colour(PIC_FLOOR, 4, group + 7, row), FLOOR) << row << "," << group + 7;
    }
    // Byte 5 is compared with byte 1, byte 6 with byte 0: the pattern is 8 pixels wide.
    for (int i = 2; i < 8; ++i) EXPECT_EQ(byte(PIC_FLOOR, 4, row, i), byte(PIC_FLOOR, 4, row, i % 2)) << row;
  }
}

TEST_F(GamePictures, BottomStripDoesNotHoldUpAFallingBall) {
  for (const int row : {1, 3}) {
    for (const int x : {0, 7, 8, 15}) EXPECT_NE(colour(PIC_BOTTOM_STRIP, 2, x, row), FLOOR) << row << "," << x;
  }
}

TEST_F(GamePictures, MovingObjectsCarryNoFloorColour) {
  // 16 rows of 4 bytes make 0x40, the step to the next picture.
  for (uint16_t picture = PIC_OBJECT_1; picture <= PIC_OBJECT_4; picture += 0x40) {
    int coloured = 0;
    for (int row = 0; row < 16; ++row) {
      for (int x = 0; x < 16; ++x) {
        const int c = colour(picture, 2, x, row);
        EXPECT_NE(c, FLOOR) << std::hex << picture << std::dec << " " << x << "," << row;
        coloured += c != 0;
      }
    }
    EXPECT_GT(coloured, 30) << "drawn, not blank: " << std::hex << picture;
  }
}

}  // namespace
}  // namespace rebote
