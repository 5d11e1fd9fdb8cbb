// The fingerprint of a game: a SHA-256 of its frames, counted from the game's own start.
#include "replay/frame_fingerprint.h"

namespace rebote {

namespace {

constexpr std::array<uint32_t, 64> ROUND_CONSTANTS = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
constexpr std::array<uint32_t, 8> INITIAL_STATE = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr size_t BLOCK_BYTES = 64;
constexpr size_t LENGTH_BYTES = 8;
constexpr uint8_t PADDING_MARK = 0x80;
constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

uint32_t rotate_right(uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

}  // namespace

Sha256::Sha256() : state_(INITIAL_STATE) {}

void Sha256::compress(const uint8_t* block) {
  std::array<uint32_t, 64> w{};
  for (size_t i = 0; i < 16; ++i) {
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 | uint32_t{block[4 * i + 2]} << 8 |
           uint32_t{block[4 * i + 3]};
  }
  for (size_t i = 16; i < w.size(); ++i) {
    const uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::array<uint32_t, 8> v = state_;
  for (size_t i = 0; i < w.size(); ++i) {
    const uint32_t s1 = rotate_right(v[4], 6) ^ rotate_right(v[4], 11) ^ rotate_right(v[4], 25);
    const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const uint32_t t1 = v[7] + s1 + choice + ROUND_CONSTANTS[i] + w[i];
    const uint32_t s0 = rotate_right(v[0], 2) ^ rotate_right(v[0], 13) ^ rotate_right(v[0], 22);
    const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    const uint32_t t2 = s0 + majority;
    v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
  }
  for (size_t i = 0; i < state_.size(); ++i) state_[i] += v[i];
}

void Sha256::add(std::string_view bytes) {
  total_bytes_ += bytes.size();
  for (const char c : bytes) {
    block_[block_used_++] = static_cast<uint8_t>(c);
    if (block_used_ == BLOCK_BYTES) {
      compress(block_.data());
      block_used_ = 0;
    }
  }
}

std::string Sha256::hex_digest() {
  const uint64_t bits = total_bytes_ * 8;
  block_[block_used_++] = PADDING_MARK;
  if (block_used_ > BLOCK_BYTES - LENGTH_BYTES) {
    while (block_used_ < BLOCK_BYTES) block_[block_used_++] = 0;
    compress(block_.data());
    block_used_ = 0;
  }
  while (block_used_ < BLOCK_BYTES - LENGTH_BYTES) block_[block_used_++] = 0;
  for (size_t i = 0; i < LENGTH_BYTES; ++i) block_[block_used_++] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  compress(block_.data());
  std::string hex;
  for (const uint32_t word : state_) {
    for (int shift = 28; shift >= 0; shift -= 4) hex.push_back(HEX_DIGITS[(word >> shift) & 0xF]);
  }
  return hex;
}

void FrameFingerprint::add(const FrameRecord& r, uint64_t game_start_tick, long frames_before_game) {
  line_.clear();
  const auto put = [this](long long value) {
    line_ += std::to_string(value);
    line_ += ' ';
  };
  put(static_cast<long long>(r.tick - game_start_tick));
  put(r.frame - frames_before_game);
  for (const int value :
       {r.FASE, r.VIDAS, r.PUNTOS, r.BALL_X, r.BALL_Y, r.JUMP_COUNT, r.KNOCKOUT_COUNT, r.HOLE_COUNT, r.OBJECT_HIT}) {
    put(value);
  }
  for (const auto& hole : r.holes) {
    for (const int value : hole) put(value);
  }
  line_ += '|';
  for (const auto& object : r.objects) {
    for (const int value : object) put(value);
  }
  line_ += '\n';
  hash_.add(line_);
}

}  // namespace rebote
