// The one quoting of a message and the one reader of whole numbers.
#include <gtest/gtest.h>

#include <string>

#include "core/platform/in_quotes.h"
#include "core/platform/whole_number.h"

namespace greetcard {
namespace {

TEST(InQuotes, ShowsPrintableTextAndEscapesBytesThatDoNotShow) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", "''"},
      {"ana", "'ana'"},
      {"--colour", "'--colour'"},
      {"J\xC3\xB6rg", "'J\xC3\xB6rg'"},            // UTF-8 letters stand as they are
      {"a\tb", "'a\\x09b'"},                          // a control byte
      {"--\x01", "'--\\x01'"},
      {"x\x7F", "'x\\x7F'"},                          // DEL
      {"\xC2\x85", "'\\xC2\\x85'"},                   // a C1 control, well-formed UTF-8
      {"ab\xFF", "'ab\\xFF'"},                        // malformed UTF-8
      {"\xC3", "'\\xC3'"},                            // a sequence cut short
      {"\xE2\x82z", "'\\xE2\\x82z'"},                 // cut short before a letter, which shows
  };
  for (const auto& c : cases) EXPECT_EQ(inQuotes(c.text), c.shown) << c.shown;
}

TEST(WholeNumber, TakesDecimalDigitsAloneWithinItsRange) {
  EXPECT_EQ(wholeNumber("0"), 0u);
  EXPECT_EQ(wholeNumber("2026"), 2026u);
  EXPECT_EQ(wholeNumber("007"), 7u);
  EXPECT_EQ(wholeNumber("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(wholeNumber("1", 1, 8), 1u);
  EXPECT_EQ(wholeNumber("8", 1, 8), 8u);
  for (const char* refused : {"", "2026x", "x2026", "+3", "-1", " 4", "4 ", "1e3", "1.5", "0x10",
                              "18446744073709551616"}) {
    EXPECT_EQ(wholeNumber(refused), std::nullopt) << refused;
  }
  EXPECT_EQ(wholeNumber("0", 1, 8), std::nullopt);
  EXPECT_EQ(wholeNumber("9", 1, 8), std::nullopt);
}

}  // namespace
}  // namespace greetcard
