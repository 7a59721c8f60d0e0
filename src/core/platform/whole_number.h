// Whole numbers as people write them on a command line, in a query or in an
// environment variable: the one reader every program and library of the card
// uses, so that "2026x", "+3", " 4" or "1e3" are refused alike everywhere.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace greetcard {

// `text` as a whole number from `low` to `high`, written in decimal digits
// alone (no sign, blank or other character, not empty); nullopt otherwise,
// also when it is too large to hold.
std::optional<std::uint64_t> wholeNumber(std::string_view text, std::uint64_t low = 0,
                                         std::uint64_t high = std::numeric_limits<std::uint64_t>::max());

}  // namespace greetcard
