// Name rules: which names a card accepts, why a name is refused, and the
// file name a card of a name is given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace greetcard {

// Longest accepted name, in characters.
inline constexpr std::size_t kMaxNameLength = 100;

// Why a name is refused.
struct NameProblem {
  enum class Kind { InvalidEncoding, TooLong, BadCharacter };
  Kind kind;
  std::size_t position = 0;  // 1-based: character position, or byte position for invalid encoding
  char32_t character = 0;    // the offending character (BadCharacter) or byte (InvalidEncoding)
  std::size_t length = 0;    // length of the name in characters (TooLong)

  // One line for a person: names the first offending character and its
  // position, or the length. A character that shows is quoted with its code
  // ("character 'ž' (U+017E)"); one that would show nothing or mislead (a
  // control, a space other than the blank, a format character, a
  // noncharacter) is named by its code alone ("character U+200B").
  std::string message() const;
};

// Checks a UTF-8 name: at most 100 characters, each a blank or a letter a..z.
// Returns the first problem found, or nullopt for an accepted name.
std::optional<NameProblem> checkName(std::string_view utf8);

// File-name stem of a name: blanks become '_', the empty name gives "card".
std::string fileStemOf(std::string_view acceptedName);

}  // namespace greetcard
