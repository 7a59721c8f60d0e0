// The rules of a card's texts: one checker for any text a person gives a card
// (its name, the sender's address), each with its rule set; the name's rules;
// why a text is refused; and the file name a card of a name is given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace greetcard {

// What a text of a card may hold, and how a refusal of it reads.
struct TextRules {
  std::string_view what;          // the text, as a refusal names it: "name" ("the name has 101 characters")
  std::size_t maxLength;          // longest accepted text, in characters
  bool (*allowed)(char32_t c);    // whether a character may stand in the text
  std::string_view in;            // where a refused character stands, as a refusal says it: "" or " in an address"
  std::string_view characters;    // the characters allowed, as a person is told: "small letters a to z and blanks"
};

// Longest accepted name, in characters.
inline constexpr std::size_t kMaxNameLength = 100;
// A name: small letters a to z and blanks.
constexpr bool isNameCharacter(char32_t c) { return c == U' ' || (c >= U'a' && c <= U'z'); }
inline constexpr TextRules kNameRules{"name", kMaxNameLength, isNameCharacter, "",
                                      "small letters a to z and blanks"};

// Why a text is refused.
struct NameProblem {
  enum class Kind { InvalidEncoding, TooLong, BadCharacter };
  Kind kind;
  std::size_t position = 0;  // 1-based: character position, or byte position for invalid encoding
  char32_t character = 0;    // the offending character (BadCharacter) or byte (InvalidEncoding)
  std::size_t length = 0;    // length of the text in characters (TooLong)
  const TextRules* rules = &kNameRules;  // the rules the text broke

  // One line for a person: names the first offending character and its
  // position, or the length. A character that shows is quoted with its code
  // ("character 'ž' (U+017E)"); one that would show nothing or mislead (a
  // control, a space other than the blank, a format character, a
  // noncharacter) is named by its code alone ("character U+200B").
  std::string message() const;
};

// Checks a UTF-8 text against `rules`: at most rules.maxLength characters,
// each one rules.allowed accepts. Returns the first problem found (invalid
// UTF-8 first, then the length, then the first character not allowed), or
// nullopt for an accepted text.
std::optional<NameProblem> checkText(std::string_view utf8, const TextRules& rules);

// Checks a UTF-8 name: at most 100 characters, each a blank or a letter a..z.
// Returns the first problem found, or nullopt for an accepted name.
inline std::optional<NameProblem> checkName(std::string_view utf8) { return checkText(utf8, kNameRules); }

// A name's stem in URLs and file names: blanks become '_' (a name holds no
// '_'); the empty name has the empty stem.
std::string stemOf(std::string_view acceptedName);
// The name a stem stands for: '_' read as a blank.
std::string nameOfStem(std::string_view stem);
// File-name stem of a name: its stem, or "card" for the empty name.
std::string fileStemOf(std::string_view acceptedName);

}  // namespace greetcard
