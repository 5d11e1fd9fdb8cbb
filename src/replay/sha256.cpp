// SHA-256's digest as text, whichever SHA-256 the build has.
#include "replay/sha256.h"

namespace rebote {

namespace {

constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

}  // namespace

std::string hex_text(const std::array<uint8_t, Sha256::DIGEST_BYTES>& digest) {
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const uint8_t byte : digest) {
    hex.push_back(HEX_DIGITS[byte >> 4]);
    hex.push_back(HEX_DIGITS[byte & 0xF]);
  }
  return hex;
}

}  // namespace rebote
