#include "core/platform/in_quotes.h"

#include <cstdio>

#include "core/platform/utf8.h"

namespace greetcard {

std::string inQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto character = decodeUtf8(text, pos);
    const bool shows = character && *character >= 0x20 && *character != 0x7F &&
                       !(*character >= 0x80 && *character < 0xA0);
    if (shows) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    // A byte that does not show: itself alone, then the next one is read anew.
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[start]));
    out += escaped;
    pos = start + 1;
  }
  out += '\'';
  return out;
}

}  // namespace greetcard
