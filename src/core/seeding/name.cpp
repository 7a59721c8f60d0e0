#include "core/seeding/name.h"

#include <cstdio>

#include "core/platform/utf8.h"

namespace greetcard {
namespace {

constexpr char kBlank = ' ';
constexpr char kStemBlank = '_';  // a blank in a stem

// Characters a refusal names by their code alone, since quoting them would
// show nothing, or something misleading: controls (C0, DEL, C1), spaces other
// than the blank, the line and paragraph separators, format characters (Unicode
// category Cf) and noncharacters other than the U+xFFFE/U+xFFFF pairs, which
// are tested apart.
struct CodeRange {
  char32_t first;
  char32_t last;
};
constexpr CodeRange kUnprintable[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},
    {0x2066, 0x206F},   {0x3000, 0x3000},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};
// The last two code points of every plane are noncharacters.
constexpr char32_t kPlaneEndMask = 0xFFFE;

bool printable(char32_t c) {
  if ((c & kPlaneEndMask) == kPlaneEndMask) return false;
  for (const CodeRange& range : kUnprintable) {
    if (c >= range.first && c <= range.last) return false;
  }
  return true;
}

// The UTF-8 bytes of a code point that decodeUtf8 accepted.
std::string utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// "'ž' (U+017E)" for a character that shows, "U+200B" for one that does not.
std::string describe(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  if (!printable(c)) return code;
  std::string shown = "'";
  shown += utf8Of(c);
  shown += "' (";
  shown += code;
  shown += ')';
  return shown;
}

std::string replaced(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& ch : out) {
    if (ch == from) ch = to;
  }
  return out;
}

}  // namespace

std::string NameProblem::message() const {
  switch (kind) {
    case Kind::InvalidEncoding: {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(character));
      return "the " + std::string(rules->what) + " is not valid UTF-8: byte " + std::string(byte) +
             " at byte position " + std::to_string(position);
    }
    case Kind::TooLong:
      return "the " + std::string(rules->what) + " has " + std::to_string(length) + " characters; at most " +
             std::to_string(rules->maxLength) + " are allowed";
    case Kind::BadCharacter:
      return "character " + describe(character) + " at position " + std::to_string(position) + " is not allowed" +
             std::string(rules->in) + "; use " + std::string(rules->characters);
  }
  return {};
}

std::optional<NameProblem> checkText(std::string_view utf8, const TextRules& rules) {
  // First pass: decode and count, so that an over-long text is reported by its
  // length before any character is judged.
  std::size_t length = 0;
  std::optional<NameProblem> firstBad;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    const auto cp = decodeUtf8(utf8, pos);
    if (!cp) {
      NameProblem p{NameProblem::Kind::InvalidEncoding};
      p.position = start + 1;
      p.character = static_cast<unsigned char>(utf8[start]);
      p.rules = &rules;
      return p;
    }
    ++length;
    if (!firstBad && !rules.allowed(*cp)) {
      firstBad = NameProblem{NameProblem::Kind::BadCharacter, length, *cp, 0, &rules};
    }
  }
  if (length > rules.maxLength) {
    NameProblem p{NameProblem::Kind::TooLong};
    p.length = length;
    p.rules = &rules;
    return p;
  }
  return firstBad;
}

std::string stemOf(std::string_view acceptedName) { return replaced(acceptedName, kBlank, kStemBlank); }

std::string nameOfStem(std::string_view stem) { return replaced(stem, kStemBlank, kBlank); }

std::string fileStemOf(std::string_view acceptedName) {
  return acceptedName.empty() ? std::string("card") : stemOf(acceptedName);
}

}  // namespace greetcard
