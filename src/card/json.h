// JSON in the card library and the programs on it (the recipe, the list
// renderer's manifests and their check, the web service's answers): values
// are made, read and escaped by one library, nlohmann's JSON (Debian's
// nlohmann-json3-dev). Json keeps an object's members in the order they are
// put in; JsonSorted keeps them in the order of their names.
//
// jsonText writes a value as the library's dump writes it (the same
// escapes, the same layout), except for numbers that are not held as whole
// numbers: those are printed as the shortest decimal that reads back to the
// same double (shortestNumber). The library's own printer (Grisu2) reads
// back too, but gives 17 digits where 16 suffice, or another last digit,
// for about one recipe in forty ("0.14405437386035921" for
// 0.1440543738603592), and "6.0" for 6.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "card/failure.h"

namespace greetcard {

using Json = nlohmann::ordered_json;
using JsonSorted = nlohmann::json;

// The text of `value`: on one line without blanks when `indent` is
// negative, otherwise a member or element a line, each level `indent`
// blanks further in, "name": value. Bytes of a string that are not UTF-8
// are written as U+FFFD.
std::string jsonText(const Json& value, int indent = -1);
std::string jsonText(const JsonSorted& value, int indent = -1);

// The value of a JSON text, or a refusal whose reason says where and what
// is wrong ("syntax error while parsing value - invalid literal; last read:
// 'x'" at line 1, column 2).
Outcome<JsonSorted> parseJson(std::string_view text);

// The member `name` of an object as a string; "" when the object has no such
// member, or it is no string.
std::string stringMember(const JsonSorted& object, std::string_view name);

// The member `name` of an object as a whole number; nullopt when the object
// has no such member, or it is no number, or not a whole one.
std::optional<std::int64_t> wholeMember(const JsonSorted& object, std::string_view name);

// The shortest decimal that reads back to the same double, as std::to_chars
// writes it: "6", "2.5", "0.1440543738603592", "1e-07".
std::string shortestNumber(double value);

}  // namespace greetcard
