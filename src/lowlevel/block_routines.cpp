// Moving rectangles of pictures from the work segment onto the screen, by copy or XOR.
#include "lowlevel/block_routines.h"

#include <cstring>

namespace rebote {

namespace {

enum class BlockOp { Copy, Xor };

constexpr int ROW_TABLE_ENTRY_BYTES = 2;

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
    table = static_cast<uint16_t>(table + 2);
  }
}

// Rows of one machine word each (the ball, the objects, the floor tiles): when
// neither the picture nor the rows' entries in the row table run past the end
// of the work segment, each row is one load, XOR and store, unless that one
// row runs past the end of the video buffer.
template <typename Word, BlockOp op>
void move_word_rows(Memory& memory, uint16_t table, int16_t column, int rows, uint16_t source) {
  constexpr int bytes = sizeof(Word);
  const uint8_t* entry = memory.work.data() + table;
  const uint8_t* from = memory.work.data() + source;
  uint8_t* video = memory.video.data();
  for (int r = 0; r < rows; ++r, entry += ROW_TABLE_ENTRY_BYTES, from += bytes) {
    const auto start = static_cast<uint16_t>(entry[0] | (entry[1] << 8));
    const auto screen = static_cast<uint16_t>((start + column) & VIDEO_ADDRESS_MASK);
    if (screen + bytes > static_cast<int>(VIDEO_MEMORY_BYTES)) {
      move_row(memory, static_cast<uint16_t>(from - memory.work.data()), screen, bytes, op);
      continue;
    }
    Word picture = 0;
    std::memcpy(&picture, from, bytes);
    if (op == BlockOp::Xor) {
      Word shown = 0;
      std::memcpy(&shown, video + screen, bytes);
      picture ^= shown;
    }
    std::memcpy(video + screen, &picture, bytes);
  }
}

template <BlockOp op>
void move(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
  const auto table = static_cast<uint16_t>(2 * row);
  const auto source = static_cast<uint16_t>(picture);
  const bool within = rows > 0 && table + ROW_TABLE_ENTRY_BYTES * rows <= static_cast<int>(WORK_SEGMENT_BYTES) &&
                      source + 2 * words * rows <= static_cast<int>(WORK_SEGMENT_BYTES);
  if (within && words == 2) return move_word_rows<uint32_t, op>(memory, table, column, rows, source);
  if (within && words == 4) return move_word_rows<uint64_t, op>(memory, table, column, rows, source);
  move_block(memory, row, column, rows, words, picture, op);
}

}  // namespace

void WINPOKE(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
  move<BlockOp::Copy>(memory, row, column, rows, words, picture);
}

void WINXOR(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
  move<BlockOp::Xor>(memory, row, column, rows, words, picture);
}

}  // namespace rebote
