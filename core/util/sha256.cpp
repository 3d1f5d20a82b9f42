/*
 * Computes SHA-256 through one OpenSSL context per object, set up on construction, fed by update
 * and finalised by hex.
 */
#include "util/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "util/ascii.h"

namespace quip {

struct Sha256::Ctx {
  EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  ctx_->md = EVP_MD_CTX_new();
  if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is unavailable");
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_->md); }

void Sha256::update(const void* data, size_t size) {
  // An empty view may hold a null pointer; zero bytes skip OpenSSL.
  if (size) EVP_DigestUpdate(ctx_->md, data, size);
}

std::string Sha256::hex() {
  // Sized for the largest EVP digest; len becomes 32 here, hence 64 characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, digest, &len);
  return to_hex({digest, len});
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex();
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace quip
