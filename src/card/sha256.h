// SHA-256 through OpenSSL's libcrypto, which uses the CPU's SHA instructions
// where there are some: the digests of the cards and lists in a list run's
// manifest, and the web service's ETags of recipes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace greetcard {

// A digest taken over bytes given in pieces.
class Sha256 {
 public:
  // Throws std::bad_alloc when libcrypto cannot start a digest.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const void* bytes, std::size_t size);
  // The digest of every byte added, as 64 small hexadecimal digits; the
  // digest is over afterwards.
  std::string hex();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

// The SHA-256 of `bytes`, as 64 small hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace greetcard
