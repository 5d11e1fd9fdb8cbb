// The fingerprint of a game: a SHA-256 of its frames, each numbered from the game's first one.
#include "replay/frame_fingerprint.h"

namespace rebote {

namespace {

// Turns each frame into 16-bit words gathered in a buffer, which goes to the hash when the next
// word has no room and once more before the digest is read.
constexpr std::size_t WORD_BYTES = 2;

}  // namespace

void FrameFingerprint::put(int value) {
  if (used_ + WORD_BYTES > buffer_.size()) flush();
  // Only the low 16 bits go in, low byte first: -2 becomes FE FF.
  const auto word = static_cast<uint16_t>(value);
  buffer_[used_] = static_cast<uint8_t>(word);
  buffer_[used_ + 1] = static_cast<uint8_t>(word >> 8);
  used_ += WORD_BYTES;
}

void FrameFingerprint::flush() {
  hash_.add(buffer_.data(), used_);
  used_ = 0;
}

void FrameFingerprint::add(const FrameRecord& r) {
  for (const int value :
       {r.FASE, r.VIDAS, r.PUNTOS, r.BALL_X, r.BALL_Y, r.JUMP_COUNT, r.KNOCKOUT_COUNT, r.HOLE_COUNT, r.OBJECT_HIT}) {
    put(value);
  }
  // Without the lengths, a value moved from the last hole to the first object could give the same
  // words.
  put(static_cast<int>(r.holes.size()));
  for (const auto& hole : r.holes) {
    for (const int value : hole) put(value);
  }
  put(static_cast<int>(r.objects.size()));
  for (const auto& object : r.objects) {
    for (const int value : object) put(value);
  }
}

std::string FrameFingerprint::hex_digest() {
  flush();
  return hash_.hex_digest();
}

}  // namespace rebote
