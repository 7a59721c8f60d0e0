#include "command-line/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "core/platform/in_quotes.h"
#include "core/platform/whole_number.h"

namespace greetcard::cmdline {
namespace {

// CLI11 reads "--year=" as "--year" alone, and would then take the next
// argument as its value. So the value of a known long option given after
// "=" is marked with a NUL byte, which no argument can hold: CLI11 sees a
// value even when it is empty, and the mark tells that it came after "=".
constexpr char kAfterEquals = '\0';

bool isLongSpelling(std::span<const OptionSpelling> options, std::string_view name) {
  return std::any_of(options.begin(), options.end(),
                     [name](const OptionSpelling& option) { return option.spelling == name; });
}

std::string marked(std::span<const OptionSpelling> options, std::string_view argument) {
  const std::size_t equals = argument.find('=');
  if (!argument.starts_with("--") || equals == std::string_view::npos ||
      !isLongSpelling(options, argument.substr(0, equals))) {
    return std::string(argument);
  }
  std::string text(argument.substr(0, equals + 1));
  text += kAfterEquals;
  text.append(argument.substr(equals + 1));
  return text;
}

// An argument as it was given, the mark taken out again (an option's value
// or an argument may be a marked "--year=..." itself: -o --year=x).
std::string unmarked(std::string text) {
  const std::size_t equals = text.find('=');
  if (equals != std::string::npos && equals + 1 < text.size() && text[equals + 1] == kAfterEquals) {
    text.erase(equals + 1, 1);
  }
  return text;
}

// An option as CLI11 read it, and how many other arguments came before it.
struct Read {
  const OptionSpelling* option;
  std::string value;
  std::size_t othersBefore;
};

Argument optionOf(const Read& read) {
  Argument argument = Argument::option(read.option->id, read.option->spelling);
  const bool afterEquals = !read.value.empty() && read.value.front() == kAfterEquals;
  if (!read.option->takesValue) {
    // A flag: CLI11 gives "true" when it stands alone.
    if (afterEquals) {
      argument.fault = argument.spelled + " takes no value (given " + inQuotes(read.value.substr(1)) + ")";
    }
    return argument;
  }
  argument.value = afterEquals ? read.value.substr(1) : unmarked(read.value);
  if (afterEquals && argument.value.empty() && !read.option->emptyIsValue) {
    argument.fault = argument.spelled + " is given an empty value";
  }
  return argument;
}

}  // namespace

Argument Argument::option(int id, std::string_view spelled, std::string value) {
  Argument argument;
  argument.kind = Kind::Option;
  argument.id = id;
  argument.spelled = spelled;
  argument.value = std::move(value);
  return argument;
}

Argument Argument::operand(std::string text) {
  Argument argument;
  argument.value = std::move(text);
  return argument;
}

Argument Argument::unknown(std::string text) {
  Argument argument;
  argument.kind = Kind::Unknown;
  argument.fault = unknownOption(text);
  argument.spelled = std::move(text);
  return argument;
}

Argument Argument::faulty(std::string fault) {
  Argument argument;
  argument.kind = Kind::Unknown;
  argument.fault = std::move(fault);
  return argument;
}

namespace {

// What CLI11 read: the options, the other arguments in their order, and the
// last option when its value is missing.
struct Cli11Reading {
  std::vector<Read> reads;
  std::vector<std::string> others;
  std::optional<Argument> unfinished;
};

Cli11Reading readByCli11(std::span<const OptionSpelling> options, int argc, const char* const* argv) {
  Cli11Reading reading;
  CLI::App line;
  line.set_help_flag();
  line.allow_extras();
  for (const OptionSpelling& option : options) {
    CLI::Option* read = line.add_option(std::string(option.spelling), [&reading, &line, &option](const CLI::results_t& values) {
      reading.reads.push_back({&option, values.empty() ? std::string() : values.back(), line.remaining_size()});
      return true;
    });
    // Told as each is read, so that its place among the others is known.
    read->trigger_on_parse();
    read->expected(option.takesValue ? 1 : 0);
  }
  std::vector<std::string> reversed;
  for (int k = argc - 1; k >= 1; --k) reversed.push_back(marked(options, argv[k]));
  try {
    line.parse(reversed);
  } catch (const CLI::ArgumentMismatch& e) {
    // Only the last argument can lack its value; CLI11 names the option
    // first in its message.
    const std::string_view what = e.what();
    for (const OptionSpelling& option : options) {
      if (what.starts_with(std::string(option.spelling) + ":")) {
        reading.unfinished = Argument::option(option.id, option.spelling);
        reading.unfinished->fault = needsValue(option.spelling);
        break;
      }
    }
    if (!reading.unfinished) reading.unfinished = Argument::faulty(e.what());
  } catch (const CLI::ParseError& e) {
    reading.unfinished = Argument::faulty(e.what());
  }
  reading.others = line.remaining();
  return reading;
}

// The arguments CLI11 did not take as options, in their order: unknown
// options and operands; after "--" every one is an operand. The place of
// "--" itself stays empty, so that the places CLI11 counted hold.
std::vector<std::optional<Argument>> othersOf(std::vector<std::string> texts) {
  std::vector<std::optional<Argument>> others;
  bool optionsEnded = false;
  for (std::string& text : texts) {
    text = unmarked(std::move(text));
    if (!optionsEnded && text == "--") {
      optionsEnded = true;
      others.emplace_back();
    } else if (!optionsEnded && text.size() > 1 && text.front() == '-') {
      others.push_back(Argument::unknown(std::move(text)));
    } else {
      others.push_back(Argument::operand(std::move(text)));
    }
  }
  return others;
}

}  // namespace

std::vector<Argument> readArguments(std::span<const OptionSpelling> options, int argc, const char* const* argv) {
  Cli11Reading reading = readByCli11(options, argc, argv);
  std::vector<std::optional<Argument>> others = othersOf(std::move(reading.others));
  std::vector<Argument> arguments;
  std::size_t taken = 0;
  const auto takeOthers = [&](std::size_t until) {
    for (; taken < std::min(until, others.size()); ++taken) {
      if (others[taken]) arguments.push_back(std::move(*others[taken]));
    }
  };
  for (const Read& read : reading.reads) {
    takeOthers(read.othersBefore);
    arguments.push_back(optionOf(read));
  }
  takeOthers(others.size());
  if (reading.unfinished) arguments.push_back(std::move(*reading.unfinished));
  return arguments;
}

std::string unknownOption(std::string_view argument) { return "unknown option " + inQuotes(argument); }

std::string unexpectedArgument(std::string_view argument) { return "unexpected argument " + inQuotes(argument); }

std::string needsValue(std::string_view spelled) { return std::string(spelled) + " needs a value"; }

std::string badValue(std::string_view value, std::string_view where, std::string_view why) {
  return "bad value " + inQuotes(value) + " for " + std::string(where) + "; " + std::string(why);
}

std::string wholeNumberWanted(std::uint64_t low, std::optional<std::uint64_t> high) {
  return "give a whole number from " + std::to_string(low) + (high ? " to " + std::to_string(*high) : " up");
}

WholeNumberRead readWholeNumber(std::string_view value, std::string_view where, std::uint64_t low,
                                std::optional<std::uint64_t> high) {
  const auto number = wholeNumber(value, low, high.value_or(std::numeric_limits<std::uint64_t>::max()));
  if (number) return {number, {}};
  return {std::nullopt, badValue(value, where, wholeNumberWanted(low, high))};
}

}  // namespace greetcard::cmdline
