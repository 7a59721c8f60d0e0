// The digest the service names bytes by (ETags, the built-in files' names):
// SHA-256, its first 128 bits in small hex digits.
#pragma once

#include <string>
#include <string_view>

namespace greetcard::serve {

// 32 hex digits of the SHA-256 of `bytes`.
std::string hexDigest(std::string_view bytes);

}  // namespace greetcard::serve
