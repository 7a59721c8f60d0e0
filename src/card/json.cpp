/*
 * Writes JSON text by its own walk over nlohmann values, in insertion order (Json) or in sorted
 * order (JsonSorted), and reads JSON back. Keys and strings are quoted by the library, floats are
 * written in their shortest round-trip form, and a negative indent puts everything on one line.
 * parseJson turns the library's parse exception into a refusal. The member helpers answer with an
 * empty string or nullopt when a member is absent or of the wrong kind.
 */
#include "card/json.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>

namespace greetcard {
namespace {

std::string quoted(const std::string& text) {
  // No indent and no escaping of non-ASCII; invalid UTF-8 is replaced with U+FFFD instead of
  // throwing.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <typename Value>
void write(const Value& value, int indent, int depth, std::string& out) {
  // With indent 2, a member at depth 1 starts on a new line after 4 blanks and its key is followed
  // by ": "; with a negative indent there are no line breaks and only ":".
  const bool lines = indent >= 0;
  const auto newLine = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level * indent), ' ');
  };
  switch (value.type()) {
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::array: {
      const bool object = value.is_object();
      // An empty container stays "{}" or "[]" even when indenting, with no line break inside.
      if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? '{' : '[';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (lines) newLine(depth + 1);
        if (object) {
          out += quoted(it.key());
          out += lines ? ": " : ":";
        }
        write(*it, indent, depth + 1, out);
      }
      if (lines) newLine(depth);
      out += object ? '}' : ']';
      return;
    }
    case nlohmann::json::value_t::number_float: {
      const double number = value.template get<double>();
      // 0.1 is written "0.1" and 2.0 "2"; infinities and NaN become null.
      out += std::isfinite(number) ? shortestNumber(number) : "null";  // as the library writes what JSON cannot hold
      return;
    }
    case nlohmann::json::value_t::string:
      out += quoted(value.template get_ref<const std::string&>());
      return;
    default:  // null, booleans, whole numbers: as the library writes them
      out += value.dump();
      return;
  }
}

}  // namespace

std::string jsonText(const Json& value, int indent) {
  std::string out;
  write(value, indent, 0, out);
  return out;
}

std::string jsonText(const JsonSorted& value, int indent) {
  std::string out;
  write(value, indent, 0, out);
  return out;
}

Outcome<JsonSorted> parseJson(std::string_view text) {
  try {
    return JsonSorted::parse(text);
  } catch (const JsonSorted::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    std::string reason = e.what();
    // Everything up to and including the first "] " is dropped, but only when the message starts
    // with the library's tag.
    if (const std::size_t tag = reason.find("] "); reason.starts_with("[json.exception.") && tag != std::string::npos) {
      reason.erase(0, tag + 2);
    }
    return refusal(reason);
  }
}

std::string stringMember(const JsonSorted& object, std::string_view name) {
  const auto member = object.find(name);
  // An empty string member and a missing one answer alike.
  return member != object.end() && member->is_string() ? member->get<std::string>() : std::string();
}

std::optional<std::int64_t> wholeMember(const JsonSorted& object, std::string_view name) {
  const auto member = object.find(name);
  if (member == object.end() || !member->is_number()) return std::nullopt;
  if (member->is_number_unsigned()) {
    const auto value = member->get<std::uint64_t>();
    // Unsigned values above INT64_MAX do not fit and give nullopt.
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (member->is_number_integer()) return member->get<std::int64_t>();
  const double value = member->get<double>();
  // Whole and within the range of a 64-bit number (2^63 is held exactly).
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0) || std::trunc(value) != value) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

std::string shortestNumber(double value) {
  // The longest shortest form of a double, such as "-1.7976931348623157e+308", is 24 characters,
  // so 32 always suffice.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace greetcard
