// The two memory areas: the 64 KiB work segment and the 16 KiB video buffer.
#pragma once

#include <array>
#include <cstdint>

namespace rebote {

inline constexpr uint32_t WORK_SEGMENT_BYTES = 0x10000;
inline constexpr uint32_t VIDEO_MEMORY_BYTES = 0x4000;
// The adapter decodes 14 address bits, so any offset lands inside the buffer.
inline constexpr uint16_t VIDEO_ADDRESS_MASK = 0x3FFF;
inline constexpr uint16_t WORK_SEGMENT_PARAGRAPH = 0x7000;

// 16-bit offsets wrap within each area, as a segment does.
struct Memory {
  std::array<uint8_t, WORK_SEGMENT_BYTES> work{};
  std::array<uint8_t, VIDEO_MEMORY_BYTES> video{};

  uint16_t work_word(uint16_t offset) const {
    return static_cast<uint16_t>(work[offset] | (work[static_cast<uint16_t>(offset + 1)] << 8));
  }
  uint8_t& video_byte(uint16_t offset) { return video[offset & VIDEO_ADDRESS_MASK]; }
  uint8_t video_byte(uint16_t offset) const { return video[offset & VIDEO_ADDRESS_MASK]; }
};

}  // namespace rebote
