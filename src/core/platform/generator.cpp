#include "core/platform/generator.h"

#include <cstring>

namespace greetcard {

float Generator::next() {
  // Unsigned 32-bit arithmetic wraps mod 2^32, a multiple of 2^24, so masking
  // afterwards gives the product mod 2^24 exactly.
  s_ = (s_ * kMultiplier + kIncrement) & kMask24;
  return static_cast<float>(s_) / kScale;  // exact: s_ < 2^24
}

namespace {

// The bits of a float or double as an unsigned whole number of their width
// (std::bit_cast, which not every standard library has yet).
template <typename Bits, typename Value>
Bits bitsOf(Value value) {
  static_assert(sizeof(Bits) == sizeof(Value));
  Bits bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

float Generator::reset(float n) {
  const auto b = bitsOf<std::uint32_t>(n);
  s_ = (b + (b >> 24)) & kMask24;
  return next();
}

void Generator::randomize(double n) {
  constexpr std::uint32_t kLow8 = 0xFFu;
  constexpr std::uint32_t kLow16 = 0xFFFFu;
  const auto h = static_cast<std::uint32_t>(bitsOf<std::uint64_t>(n) >> 32);
  s_ = (s_ & kLow8) | (((h & kLow16) ^ (h >> 16)) << 8);
}

}  // namespace greetcard
