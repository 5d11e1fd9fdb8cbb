// Moving rectangles of pictures from the work segment onto the screen, by copy or XOR.
#include "lowlevel/block_routines.h"

#include <cstring>

namespace rebote {

namespace {

using block_detail::BlockOp;

// One row of the rectangle. Offsets that run past the end of their area wrap
// round to its start, byte by byte; the usual row needs no wrapping at all.
void move_row(Memory& memory, uint16_t source, uint16_t screen, int bytes, BlockOp op) {
  const bool wraps = (screen & VIDEO_ADDRESS_MASK) + bytes > static_cast<int>(VIDEO_MEMORY_BYTES) ||
                     source + bytes > static_cast<int>(WORK_SEGMENT_BYTES);
  if (!wraps) {
    const uint8_t* from = &memory.work[source];
    uint8_t* to = &memory.video[screen & VIDEO_ADDRESS_MASK];
    if (op == BlockOp::Copy) {
      std::memcpy(to, from, static_cast<size_t>(bytes));
    } else {
      int i = 0;
      for (; i + 8 <= bytes; i += 8) {  // eight bytes at a time
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, to + i, 8);
        std::memcpy(&b, from + i, 8);
        a ^= b;
        std::memcpy(to + i, &a, 8);
      }
      for (; i < bytes; ++i) to[i] = static_cast<uint8_t>(to[i] ^ from[i]);
    }
    return;
  }
  for (int i = 0; i < bytes; ++i) {
    const uint8_t byte = memory.work[source++];
    uint8_t& target = memory.video_byte(screen++);
    target = op == BlockOp::Copy ? byte : static_cast<uint8_t>(target ^ byte);
  }
}

void move_block(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture, BlockOp op) {
  if (words <= 0) return;
  const int row_bytes = 2 * words;
  auto source = static_cast<uint16_t>(picture);
  auto table = static_cast<uint16_t>(2 * row);
  for (int r = 0; r < rows; ++r) {
    move_row(memory, source, static_cast<uint16_t>(memory.work_word(table) + column), row_bytes, op);
    source = static_cast<uint16_t>(source + row_bytes);
    table = static_cast<uint16_t>(table + block_detail::ROW_TABLE_ENTRY_BYTES);
  }
}

}  // namespace

namespace block_detail {

void move_any(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture, BlockOp op) {
  move_block(memory, row, column, rows, words, picture, op);
}

void move_row_any(Memory& memory, uint16_t source, uint16_t screen, int bytes, BlockOp op) {
  move_row(memory, source, screen, bytes, op);
}

}  // namespace block_detail

}  // namespace rebote
