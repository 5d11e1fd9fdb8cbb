// The fingerprint of a game: a SHA-256 of its frames in their order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/frame_record.h"
#include "replay/sha256.h"

namespace rebote {

// The frames of one game, from its first, as records of 16-bit little-endian words (the game's variables are
// 16-bit): the state a frame leaves (phase, lives, score, ball, counts), then the holes and the objects, each
// list after its length. Neither the tick of a frame nor the time between frames is in it, so the same game
// started later in a session, paused, or waited on gives the same fingerprint. Records gather in a buffer and
// go to the hash whole.
class FrameFingerprint {
 public:
  void add(const FrameRecord& record);
  std::string hex_digest();

 private:
  static constexpr std::size_t BUFFER_BYTES = 4096;
  void put(int value);
  void flush();

  Sha256 hash_;
  std::array<uint8_t, BUFFER_BYTES> buffer_{};
  std::size_t used_ = 0;
};

}  // namespace rebote
