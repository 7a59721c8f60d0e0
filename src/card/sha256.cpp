/*
 * Wraps a libcrypto EVP digest context set up for SHA-256: the constructor starts it, add feeds it
 * bytes in any number of pieces, and hex finishes it once and spells the digest as lowercase hex.
 * sha256Hex does all three for a single buffer.
 */
#include "card/sha256.h"

#include <openssl/evp.h>

#include <new>

namespace greetcard {

Sha256::Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::add(const void* bytes, std::size_t size) { EVP_DigestUpdate(context_.get(), bytes, size); }

std::string Sha256::hex() {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(context_.get(), digest, &size);
  std::string out;
  out.reserve(2 * size);
  for (unsigned k = 0; k < size; ++k) {
    // High nibble first, so the byte 0xA5 becomes "a5".
    out += kDigits[digest[k] >> 4];
    out += kDigits[digest[k] & 0xF];
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

}  // namespace greetcard
