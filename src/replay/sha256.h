// SHA-256, fed in pieces: the system's crypto library natively, a portable one in the browser's build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rebote {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const uint8_t* bytes, std::size_t count);
  void add(std::string_view bytes) { add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  // The digest in lower-case hexadecimal; the object is spent afterwards.
  std::string hex_digest();

  static constexpr std::size_t DIGEST_BYTES = 32;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest's bytes in lower-case hexadecimal.
std::string hex_text(const std::array<uint8_t, Sha256::DIGEST_BYTES>& digest);

}  // namespace rebote
