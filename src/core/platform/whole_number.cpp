/*
 * Parses an unsigned decimal string made of digits alone, then checks it for overflow and against
 * the caller's bounds.
 */
#include "core/platform/whole_number.h"

#include <charconv>

namespace greetcard {

std::optional<std::uint64_t> wholeNumber(std::string_view text, std::uint64_t low, std::uint64_t high) {
  if (text.empty()) return std::nullopt;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;  // too large
  // Both bounds are inclusive: low 1 and high 10 accept "1" and "10".
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace greetcard
