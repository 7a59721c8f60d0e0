/*
 * Shortens the bytes' SHA-256 hex digest to its first 32 digits.
 */
#include "digest.h"

#include "card/sha256.h"

namespace greetcard::serve {

std::string hexDigest(std::string_view bytes) { return sha256Hex(bytes).substr(0, 32); }

}  // namespace greetcard::serve
