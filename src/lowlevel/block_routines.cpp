// Moving rectangles of pictures from the work segment onto the screen, by copy or XOR.
#include "lowlevel/block_routines.h"

namespace rebote {

namespace {

enum class BlockOp { Copy, Xor };

void move_block(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words,
                int16_t picture, BlockOp op) {
  auto source = static_cast<uint16_t>(picture);
  auto table = static_cast<uint16_t>(2 * row);
  for (int r = 0; r < rows; ++r) {
    auto screen = static_cast<uint16_t>(memory.work_word(table) + column);
    for (int w = 0; w < words; ++w) {
      for (int b = 0; b < 2; ++b) {
        const uint8_t byte = memory.work[source++];
        uint8_t& target = memory.video_byte(screen++);
        target = op == BlockOp::Copy ? byte : static_cast<uint8_t>(target ^ byte);
      }
    }
    table = static_cast<uint16_t>(table + 2);
  }
}

}  // namespace

void WINPOKE(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
  move_block(memory, row, column, rows, words, picture, BlockOp::Copy);
}

void WINXOR(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
  move_block(memory, row, column, rows, words, picture, BlockOp::Xor);
}

}  // namespace rebote
