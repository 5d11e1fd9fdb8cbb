// The fingerprint of a game: a SHA-256 of its frames, counted from the game's own start.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/frame_record.h"

namespace rebote {

// SHA-256, fed in pieces.
class Sha256 {
 public:
  Sha256();
  void add(std::string_view bytes);
  // The digest in lower-case hexadecimal; the object is spent afterwards.
  std::string hex_digest();

 private:
  void compress(const uint8_t* block);

  std::array<uint32_t, 8> state_{};
  std::array<uint8_t, 64> block_{};
  size_t block_used_ = 0;
  uint64_t total_bytes_ = 0;
};

// The frames of one game, each with its tick and number counted from the game's first frame, so that the same
// game started later in a session has the same fingerprint.
class FrameFingerprint {
 public:
  void add(const FrameRecord& record, uint64_t game_start_tick, long frames_before_game);
  std::string hex_digest() { return hash_.hex_digest(); }

 private:
  Sha256 hash_;
  std::string line_;
};

}  // namespace rebote
