// Which names are accepted, and what a refusal says.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/seeding/name.h"

namespace greetcard {
namespace {

// One row of the name-rule table: the name given to checkName, whether it must be accepted, and a
// piece of text the refusal's message must contain.
struct NameCase {
  const char* label;
  std::string name;
  bool accepted;
  // Matched as a substring with find, so a row pins only the part of the message it cares about;
  // accepted rows leave it empty and it is never read, because the check runs only when a problem
  // was returned.
  std::string messagePart;  // must appear in the refusal's message
};

// Found by argument-dependent lookup in this namespace, so gtest shows a failing row by its label
// instead of printing the name's raw bytes, several of which are not valid UTF-8.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, AcceptOrRefuseWithReason) {
  const NameCase& c = GetParam();
  const auto problem = checkName(c.name);
  // Accepted means checkName returned no problem; both a refused good name and an accepted bad
  // name stop here before any message is looked at.
  ASSERT_EQ(!problem.has_value(), c.accepted) << c.label;
  if (problem) {
    // For the "digit" row the message must hold "'1' (U+0031) at position 4": positions count
    // characters from 1.
    EXPECT_NE(problem->message().find(c.messagePart), std::string::npos) << problem->message();
  }
}

// The limit is 100 characters: 100 pass, 101 fail, and the last row shows the length verdict is
// given even when character 101 is itself refused. Invalid UTF-8 is reported by byte value and
// byte position, not by character. In "position counts characters" the two-byte č is reported at
// position 1, the first refused character.
INSTANTIATE_TEST_SUITE_P(
    Table, NameRules,
    ::testing::Values(
        NameCase{"empty", "", true, ""}, NameCase{"blanks only", "   ", true, ""},
        NameCase{"letters and blanks", " ana  marija ", true, ""},
        NameCase{"100 letters", std::string(100, 'q'), true, ""},
        NameCase{"101 letters", std::string(101, 'q'), false, "101 characters"},
        NameCase{"upper case", "Abc", false, "'A' (U+0041) at position 1"},
        NameCase{"digit", "abc1", false, "'1' (U+0031) at position 4"},
        NameCase{"hyphen", "a-b", false, "'-' (U+002D) at position 2"},
        NameCase{"full stop", "abc.", false, "position 4"},
        NameCase{"tab", "a\tb", false, "character U+0009 at position 2"},
        NameCase{"NUL byte", std::string("ab\0c", 4), false, "character U+0000 at position 3"},
        NameCase{"c with caron", "a\xC4\x8D", false, "character '\xC4\x8D' (U+010D) at position 2"},
        NameCase{"position counts characters", "\xC4\x8D" "a-", false, "'\xC4\x8D' (U+010D) at position 1"},
        NameCase{"lone continuation byte", "ab\x80", false, "byte 0x80 at byte position 3"},
        NameCase{"cut-off sequence", "ab\xC4", false, "byte 0xC4 at byte position 3"},
        NameCase{"overlong encoding", "\xC0\xA0", false, "not valid UTF-8"},
        NameCase{"surrogate", "\xED\xA0\x80", false, "not valid UTF-8"},
        NameCase{"101 characters with a bad one: length first", std::string(100, 'a') + "A", false,
                 "101 characters"}));

// How a refusal shows the offending character: quoted with its code when it
// shows as itself, by its code alone when quoting would show nothing or
// something misleading (a control, a space other than the blank, a line or
// paragraph separator, a format character, a noncharacter).
struct ShownCase {
  const char* label;
  std::string character;  // UTF-8
  // The whole message is compared, so this must be exactly the text between "character " and " at
  // position 2".
  std::string shown;      // what the message says after "character "
};

void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.label; }

class RefusedCharacterShown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(RefusedCharacterShown, QuotedWhenPrintableCodeAloneOtherwise) {
  // One accepted "a" comes first, so every row's refused character sits at position 2, which the
  // fixed message below relies on.
  const auto problem = checkName("a" + GetParam().character);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->message(),
            "character " + GetParam().shown + " at position 2 is not allowed; use small letters a to z and blanks");
}

// Printable characters, among them non-Latin letters, a combining mark, a private-use character
// and U+FFFD, are quoted with their code; C0 and C1 controls, DEL, spaces other than the blank,
// format characters, separators and noncharacters are shown by code alone.
INSTANTIATE_TEST_SUITE_P(
    Characters, RefusedCharacterShown,
    ::testing::Values(
        ShownCase{"ascii_letter", "P", "'P' (U+0050)"},
        ShownCase{"tilde", "~", "'~' (U+007E)"},
        ShownCase{"z_with_caron", "\xC5\xBE", "'\xC5\xBE' (U+017E)"},
        ShownCase{"sharp_s", "\xC3\x9F", "'\xC3\x9F' (U+00DF)"},
        ShownCase{"cyrillic_zhe", "\xD0\xB6", "'\xD0\xB6' (U+0436)"},
        ShownCase{"cjk", "\xE4\xB8\xAD", "'\xE4\xB8\xAD' (U+4E2D)"},
        ShownCase{"emoji", "\xF0\x9F\x98\x80", "'\xF0\x9F\x98\x80' (U+1F600)"},
        ShownCase{"combining_acute", "\xCC\x81", "'\xCC\x81' (U+0301)"},
        ShownCase{"private_use", "\xEE\x80\x80", "'\xEE\x80\x80' (U+E000)"},
        ShownCase{"nul", std::string(1, '\0'), "U+0000"},
        ShownCase{"unit_separator", "\x1F", "U+001F"},
        ShownCase{"delete", "\x7F", "U+007F"},
        ShownCase{"c1_next_line", "\xC2\x85", "U+0085"},
        ShownCase{"c1_last", "\xC2\x9F", "U+009F"},
        ShownCase{"no_break_space", "\xC2\xA0", "U+00A0"},
        ShownCase{"soft_hyphen", "\xC2\xAD", "U+00AD"},
        ShownCase{"ogham_space", "\xE1\x9A\x80", "U+1680"},
        ShownCase{"en_quad", "\xE2\x80\x80", "U+2000"},
        ShownCase{"hair_space", "\xE2\x80\x8A", "U+200A"},
        ShownCase{"zero_width_space", "\xE2\x80\x8B", "U+200B"},
        ShownCase{"right_to_left_mark", "\xE2\x80\x8F", "U+200F"},
        ShownCase{"line_separator", "\xE2\x80\xA8", "U+2028"},
        ShownCase{"paragraph_separator", "\xE2\x80\xA9", "U+2029"},
        ShownCase{"right_to_left_override", "\xE2\x80\xAE", "U+202E"},
        ShownCase{"narrow_no_break_space", "\xE2\x80\xAF", "U+202F"},
        ShownCase{"medium_math_space", "\xE2\x81\x9F", "U+205F"},
        ShownCase{"word_joiner", "\xE2\x81\xA0", "U+2060"},
        ShownCase{"invisible_plus", "\xE2\x81\xA4", "U+2064"},
        ShownCase{"left_to_right_isolate", "\xE2\x81\xA6", "U+2066"},
        ShownCase{"nominal_digit_shapes", "\xE2\x81\xAF", "U+206F"},
        ShownCase{"ideographic_space", "\xE3\x80\x80", "U+3000"},
        ShownCase{"byte_order_mark", "\xEF\xBB\xBF", "U+FEFF"},
        ShownCase{"interlinear_annotation", "\xEF\xBF\xB9", "U+FFF9"},
        ShownCase{"interlinear_terminator", "\xEF\xBF\xBB", "U+FFFB"},
        ShownCase{"replacement_character", "\xEF\xBF\xBD", "'\xEF\xBF\xBD' (U+FFFD)"},
        ShownCase{"noncharacter_fdd0", "\xEF\xB7\x90", "U+FDD0"},
        ShownCase{"noncharacter_fffe", "\xEF\xBF\xBE", "U+FFFE"},
        ShownCase{"noncharacter_plane_16", "\xF4\x8F\xBF\xBF", "U+10FFFF"},
        ShownCase{"language_tag", "\xF3\xA0\x80\x81", "U+E0001"}),
    [](const auto& info) { return std::string(info.param.label); });

// Each blank becomes one underscore, so leading, doubled and trailing blanks survive the round
// trip: " a  b " gives "_a__b_" and back. Only the empty name gets a different file stem, "card".
TEST(Stems, BlanksBecomeUnderscoresAndBack) {
  const struct {
    const char* name;
    const char* stem;
    const char* fileStem;
  } cases[] = {
      {"ana marija", "ana_marija", "ana_marija"},
      {" a  b ", "_a__b_", "_a__b_"},
      {"ana", "ana", "ana"},
      {"", "", "card"},  // a file needs a name; a URL's stem may be empty
  };
  // Each row checks stemOf, its inverse nameOfStem on the stem, and fileStemOf.
  for (const auto& c : cases) {
    EXPECT_EQ(stemOf(c.name), c.stem) << c.name;
    EXPECT_EQ(nameOfStem(c.stem), c.name) << c.stem;
    EXPECT_EQ(fileStemOf(c.name), c.fileStem) << c.name;
  }
}

}  // namespace
}  // namespace greetcard
