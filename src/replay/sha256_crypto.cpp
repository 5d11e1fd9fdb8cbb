// SHA-256 from the system's crypto library (OpenSSL's libcrypto), which uses the CPU's SHA instructions.
#include <openssl/evp.h>

#include <new>

#include "replay/sha256.h"

namespace rebote {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();  // the library has no room for a digest
  }
}

Sha256::~Sha256() = default;

void Sha256::add(const uint8_t* bytes, std::size_t count) {
  if (count != 0) EVP_DigestUpdate(state_->context, bytes, count);
}

std::string Sha256::hex_digest() {
  std::array<uint8_t, DIGEST_BYTES> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return hex_text(digest);
}

}  // namespace rebote
