// SHA-256 written out, for the browser's build, which has no system crypto library: whole blocks compressed
// straight from the input.
#include <algorithm>
#include <cstring>

#include "replay/sha256.h"

namespace rebote {

namespace {

// Computes SHA-256 over input that arrives in pieces of whatever size. add() compresses full
// 64-byte blocks at once and keeps the remainder in the state, where the next add() finishes it.
// hex_digest() appends the padding and the length in that same state, so it ends the stream: it is
// called once, after the last add(). Between calls block_used stays below 64.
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
// `bits` must lie from 1 to 31, since a shift by 32 is undefined for a 32-bit value; the callers
// pass 2 to 25.
uint32_t rotate_right(uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

}  // namespace

struct Sha256::State {
  std::array<uint32_t, 8> words = INITIAL_STATE;
  std::array<uint8_t, BLOCK_BYTES> block{};
  std::size_t block_used = 0;
  uint64_t total_bytes = 0;

  // Expands one block into 64 words, runs 64 rounds on a copy of the chaining words and adds the
  // outcome to them.
  void compress(const uint8_t* block_bytes) {
    std::array<uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
      // Bytes are joined with the highest first whatever the machine's order: 01 02 03 04 becomes
      // 0x01020304.
      w[i] = uint32_t{block_bytes[4 * i]} << 24 | uint32_t{block_bytes[4 * i + 1]} << 16 |
             uint32_t{block_bytes[4 * i + 2]} << 8 | uint32_t{block_bytes[4 * i + 3]};
    }
    for (std::size_t i = 16; i < w.size(); ++i) {
      const uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<uint32_t, 8> v = words;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const uint32_t s1 = rotate_right(v[4], 6) ^ rotate_right(v[4], 11) ^ rotate_right(v[4], 25);
      const uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + s1 + choice + ROUND_CONSTANTS[i] + w[i];
      const uint32_t s0 = rotate_right(v[0], 2) ^ rotate_right(v[0], 13) ^ rotate_right(v[0], 22);
      const uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      // The whole list is evaluated before the assignment, so each entry reads the previous
      // round's values.
      v = {t1 + s0 + majority, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (std::size_t i = 0; i < words.size(); ++i) words[i] += v[i];
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::add(const uint8_t* bytes, std::size_t count) {
  State& s = *state_;
  s.total_bytes += count;
  if (s.block_used != 0) {
    // With 50 bytes held and 100 arriving, 14 complete the block, 64 are compressed straight from
    // the input and 22 are kept.
    const std::size_t taken = std::min(count, BLOCK_BYTES - s.block_used);
    std::memcpy(s.block.data() + s.block_used, bytes, taken);
    s.block_used += taken;
    bytes += taken;
    count -= taken;
    // The input ended inside the block; going on would set block_used to 0 and lose the bytes
    // held.
    if (s.block_used < BLOCK_BYTES) return;
    s.compress(s.block.data());
    s.block_used = 0;
  }
  for (; count >= BLOCK_BYTES; bytes += BLOCK_BYTES, count -= BLOCK_BYTES) s.compress(bytes);
  std::memcpy(s.block.data(), bytes, count);
  s.block_used = count;
}

std::string Sha256::hex_digest() {
  State& s = *state_;
  const uint64_t bits = s.total_bytes * 8;
  s.block[s.block_used++] = PADDING_MARK;
  // The length needs the last 8 bytes. With 55 bytes held the mark makes 56 and it still fits;
  // with 56 the mark makes 57, so this block is filled with zeros and the length goes into
  // another.
  if (s.block_used > BLOCK_BYTES - LENGTH_BYTES) {
    while (s.block_used < BLOCK_BYTES) s.block[s.block_used++] = 0;
    s.compress(s.block.data());
    s.block_used = 0;
  }
  while (s.block_used < BLOCK_BYTES - LENGTH_BYTES) s.block[s.block_used++] = 0;
  for (std::size_t i = 0; i < LENGTH_BYTES; ++i) s.block[s.block_used++] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  s.compress(s.block.data());
  std::array<uint8_t, DIGEST_BYTES> digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(s.words[i / 4] >> (24 - 8 * (i % 4)));
  return hex_text(digest);
}

}  // namespace rebote
