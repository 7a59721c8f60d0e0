// JSON text as the project writes it: the library's own layout and escapes,
// and every number that is not whole as the shortest decimal that reads back
// (where the library's printer gives 17 digits, or another last digit); what
// is read back, and why a text is refused.
#include "card/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace greetcard {
namespace {

// Values without numbers that are not whole: the text is the library's dump,
// on one line and indented.
TEST(JsonText, IsTheLibrarysLayoutAndEscapes) {
  const Json values[] = {
      Json::object(),
      Json::array(),
      {{"b", 1}, {"a", {{"inner", Json::array()}, {"list", {1, -2, 3}}}}, {"c", nullptr}, {"d", true}},
      {{"text", "quote \" backslash \\ tab \t new line \n bell \x07 delete \x7f"}},
      {{"unicode", "\xc5\xbe \xe2\x80\xa8 \xf0\x9f\x8e\x89"}, {"slash", "a/b"}},
      {{"whole", std::numeric_limits<std::int64_t>::min()}, {"unsigned", std::numeric_limits<std::uint64_t>::max()}},
      Json(std::string("alone")),
  };
  for (const Json& value : values) {
    EXPECT_EQ(jsonText(value), value.dump()) << value.dump();
    EXPECT_EQ(jsonText(value, 1), value.dump(1)) << value.dump();
    EXPECT_EQ(jsonText(value, 4), value.dump(4)) << value.dump();
  }
  // A sorted object keeps its members in the order of their names.
  const JsonSorted sorted = {{"zeta", 1}, {"alpha", 2}, {"mid", {{"y", 1}, {"x", 2}}}};
  EXPECT_EQ(jsonText(sorted), R"({"alpha":2,"mid":{"x":2,"y":1},"zeta":1})");
}

TEST(JsonText, WritesTheShortestDecimalOfEveryDouble) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {6.0, "6"},
      {-0.0, "-0"},
      {2.5, "2.5"},
      {600.0, "600"},
      {0.1440543738603592, "0.1440543738603592"},  // the library writes 0.14405437386035921
      {24.978469848632812, "24.978469848632812"},  // the library writes 24.978469848632813
      {1e-7, "1e-07"},
      {1e21, "1e+21"},
      {200000.0, "2e+05"},  // the shorter of the two forms, as std::to_chars chooses
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonText(Json(c.value)), c.text) << c.text;
    EXPECT_EQ(jsonText(Json{{"n", c.value}}, 1), std::string("{\n \"n\": ") + c.text + "\n}") << c.text;
  }
  for (const double value : {0.1440543738603592, 24.978469848632812, 3.216143790364266, 1.0 / 3}) {
    EXPECT_EQ(std::stod(jsonText(Json(value))), value);
  }
}

TEST(JsonText, WritesBytesThatAreNotUtf8AsReplacementCharacters) {
  EXPECT_EQ(jsonText(Json("a\xff" "b")), "\"a\xef\xbf\xbd" "b\"");
  EXPECT_EQ(jsonText(JsonSorted{{"path", "cards/\xc3"}}), "{\"path\":\"cards/\xef\xbf\xbd\"}");
}

TEST(ParseJson, ReadsAValueOrSaysWhereTheTextGoesWrong) {
  const Outcome<JsonSorted> read = parseJson(R"({"line":3,"name":"ana","big":1e300,"half":2.5,"neg":-4,"whole":7.0})");
  ASSERT_TRUE(read.ok()) << read.failure().message();
  EXPECT_EQ(stringMember(*read, "name"), "ana");
  EXPECT_EQ(stringMember(*read, "line"), "");  // not a string
  EXPECT_EQ(stringMember(*read, "missing"), "");
  EXPECT_EQ(wholeMember(*read, "line"), 3);
  EXPECT_EQ(wholeMember(*read, "neg"), -4);
  EXPECT_EQ(wholeMember(*read, "whole"), 7);
  EXPECT_EQ(wholeMember(*read, "half"), std::nullopt);
  EXPECT_EQ(wholeMember(*read, "big"), std::nullopt);
  EXPECT_EQ(wholeMember(*read, "name"), std::nullopt);
  EXPECT_EQ(wholeMember(*read, "missing"), std::nullopt);
  EXPECT_EQ(wholeMember(*parseJson(R"({"n":18446744073709551615})"), "n"), std::nullopt);

  for (const char* text : {R"({"greetcard_manifest":1,"shard":"0/1")", "", "nope", "{\"a\":1} x"}) {
    const Outcome<JsonSorted> refused = parseJson(text);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_EQ(refused.failure().kind, FailureKind::Refused);
    EXPECT_TRUE(refused.failure().reason.starts_with("parse error at line 1, column ")) << refused.failure().reason;
  }
}

}  // namespace
}  // namespace greetcard
