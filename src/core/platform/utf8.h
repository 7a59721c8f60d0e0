// UTF-8, as every text of a card is given.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace greetcard {

// Decodes the UTF-8 sequence starting at `pos` of `s` (pos < s.size()):
// gives its code point and moves `pos` past it, or nullopt, leaving `pos`
// where it was, for a malformed sequence (overlong forms, surrogates and
// values above U+10FFFF included).
std::optional<char32_t> decodeUtf8(std::string_view s, std::size_t& pos);

}  // namespace greetcard
