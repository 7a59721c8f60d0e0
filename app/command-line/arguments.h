// The command line of every program of the card, read one way: CLI11 (Debian's
// libcli11-dev) splits the arguments, and this module hands each program the
// options it knows, in the order given, with the spelling given, the
// arguments that are no options, and what is wrong with the line's form, in
// the words every program uses. What a value means, its range and how the
// options fit together are each program's own; the messages for those come
// from here too, so that every program says "bad value '0' for --year; give
// a whole number from 1 to 9999" alike.
//
// The forms read: an option's value after it, whatever it looks like
// (-o -x.png), after "=" (--output=a.png) or after its letter (-oa.png);
// flags of one letter together (-hj2: -h, then -j 2); "--" ends the options;
// "-" is an argument. An argument that starts with "-" and is no option
// ("-1", "---x", "-xh") is an unknown option.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace greetcard::cmdline {

// An option a program takes. Every spelling (-o and --output, say) is a row
// of its own, so that a message can repeat the spelling that was given.
struct OptionSpelling {
  int id;                     // what the option sets: the program's own number
  std::string_view spelling;  // "-o", "--output"
  bool takesValue;
  // "--out-dir=" is an empty value for the program to judge, not a fault
  // of the line's form ("--out-dir is given an empty value").
  bool emptyIsValue = false;
};

// One thing the command line gave, in its order.
struct Argument {
  enum class Kind { Option, Operand, Unknown };
  static Argument option(int id, std::string_view spelled, std::string value = {});
  static Argument operand(std::string text);
  static Argument unknown(std::string text);
  static Argument faulty(std::string fault);  // neither: CLI11 could not read the line

  Kind kind = Kind::Operand;
  int id = -1;          // Option: its OptionSpelling's id
  std::string spelled;  // Option: as given ("-o", "--output"); Unknown: the whole argument
  std::string value;    // Option: its value ("" for a flag); Operand: the argument
  // What is wrong with its form: an unknown option, an option without its
  // value, a flag given a value, an empty value after "=".
  std::optional<std::string> fault;
};

// Reads argv[1] to argv[argc - 1] by `options`.
std::vector<Argument> readArguments(std::span<const OptionSpelling> options, int argc, const char* const* argv);

// The words of every program's messages.
std::string unknownOption(std::string_view argument);         // unknown option '--colour'
std::string unexpectedArgument(std::string_view argument);    // unexpected argument 'ana'
std::string needsValue(std::string_view spelled);             // -o needs a value
std::string badValue(std::string_view value, std::string_view where, std::string_view why);
                                                             // bad value 'x' for --year; WHY
// "give a whole number from 1 to 9999", or "... from 0 up" without `high`.
std::string wholeNumberWanted(std::uint64_t low, std::optional<std::uint64_t> high = std::nullopt);

// A whole number from `low` to `high` given to `where` (an option as spelled,
// a query's key, an environment variable): the number, or the message
// "bad value 'x' for WHERE; give a whole number from LOW to HIGH".
struct WholeNumberRead {
  std::optional<std::uint64_t> number;
  std::string problem;
};
WholeNumberRead readWholeNumber(std::string_view value, std::string_view where, std::uint64_t low,
                                std::optional<std::uint64_t> high = std::nullopt);

}  // namespace greetcard::cmdline
