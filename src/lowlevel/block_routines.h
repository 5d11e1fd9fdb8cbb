// Moving rectangles of pictures from the work segment onto the screen, by copy or XOR.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/memory.h"

namespace rebote {

// The start of every screen row comes from the row table at the start of the
// work segment; nothing is clipped. Offsets wrap within their 64 KiB area and
// the screen offset within the 16 KiB video buffer.
inline void WINPOKE(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture);
inline void WINXOR(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture);

namespace block_detail {

inline constexpr int ROW_TABLE_ENTRY_BYTES = 2;

enum class BlockOp { Copy, Xor };

// The block, row by row, wrapping where it must.
void move_any(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture, BlockOp op);
// One row that may run past the end of the video buffer.
void move_row_any(Memory& memory, uint16_t source, uint16_t screen, int bytes, BlockOp op);

// Whether neither the picture nor the rows' entries in the row table run past
// the end of the work segment.
inline bool within_work_segment(uint16_t table, uint16_t source, int rows, int row_bytes) {
  return rows > 0 && table + ROW_TABLE_ENTRY_BYTES * rows <= static_cast<int>(WORK_SEGMENT_BYTES) &&
         source + row_bytes * rows <= static_cast<int>(WORK_SEGMENT_BYTES);
}

// Rows of one machine word each (the ball, the objects, the floor tiles): one
// load, XOR and store a row, inline, where the block lies within the work segment.
// Forced inline: a position-independent build would otherwise call the hot paths.
template <typename Word, BlockOp op>
[[gnu::always_inline]] inline void move_word_rows(Memory& memory, uint16_t table, int16_t column, int rows,
                                                  uint16_t source) {
  constexpr int bytes = sizeof(Word);
  const uint8_t* entry = memory.work.data() + table;
  const uint8_t* from = memory.work.data() + source;
  uint8_t* video = memory.video.data();
#pragma GCC unroll 16
  for (int r = 0; r < rows; ++r, entry += ROW_TABLE_ENTRY_BYTES, from += bytes) {
    const auto start = static_cast<uint16_t>(entry[0] | (entry[1] << 8));
    const auto screen = static_cast<uint16_t>((start + column) & VIDEO_ADDRESS_MASK);
    if (screen + bytes > static_cast<int>(VIDEO_MEMORY_BYTES)) {
      move_row_any(memory, static_cast<uint16_t>(from - memory.work.data()), screen, bytes, op);
      continue;
    }
    Word picture = 0;
    std::memcpy(&picture, from, bytes);
    if constexpr (op == BlockOp::Xor) {
      Word shown = 0;
      std::memcpy(&shown, video + screen, bytes);
      picture ^= shown;
    }
    std::memcpy(video + screen, &picture, bytes);
  }
}

template <BlockOp op>
[[gnu::always_inline]] inline void move(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words,
                                        int16_t picture) {
  const auto table = static_cast<uint16_t>(2 * row);
  const auto source = static_cast<uint16_t>(picture);
  if (words == 2 && within_work_segment(table, source, rows, sizeof(uint32_t))) {
    move_word_rows<uint32_t, op>(memory, table, column, rows, source);
  } else if (words == 4 && within_work_segment(table, source, rows, sizeof(uint64_t))) {
    move_word_rows<uint64_t, op>(memory, table, column, rows, source);
  } else {
    move_any(memory, row, column, rows, words, picture, op);
  }
}

}  // namespace block_detail

inline void WINPOKE(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
  block_detail::move<block_detail::BlockOp::Copy>(memory, row, column, rows, words, picture);
}

inline void WINXOR(Memory& memory, int16_t row, int16_t column, int16_t rows, int16_t words, int16_t picture) {
  block_detail::move<block_detail::BlockOp::Xor>(memory, row, column, rows, words, picture);
}

}  // namespace rebote
