#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "exit_status.h"

namespace greetcard::cli {
namespace {

std::string inQuotes(std::string_view s) {
  std::string out(1, '\'');
  out.append(s);
  out += '\'';
  return out;
}

// A whole number in [low, high], written in decimal digits alone.
std::optional<long> parseWhole(std::string_view text, long low, long high) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// A film length in seconds: more than the time the finished card is held,
// at most kMaxCardFilmSeconds; a decimal number is fine.
std::optional<double> parseSeconds(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!(value > kFilmHoldSeconds && value <= kMaxCardFilmSeconds)) return std::nullopt;  // NaN fails too
  return value;
}

// The names of formats, and the extensions they are known by.
std::vector<std::string> namesOf(const std::vector<const FormatRow*>& rows) {
  std::vector<std::string> names;
  for (const FormatRow* row : rows) names.emplace_back(row->name);
  return names;
}
std::vector<std::string> extensionsOf(const std::vector<const FormatRow*>& rows) {
  std::vector<std::string> extensions;
  for (const FormatRow* row : rows) {
    for (const std::string_view extension : row->extensions) {
      if (!extension.empty()) extensions.emplace_back(extension);
    }
  }
  return extensions;
}
// The film formats as --format takes them: "webp|mp4".
std::string filmNames() {
  std::string names;
  for (const FormatRow* row : formatRows(FormatKind::Film, true)) names += (names.empty() ? "" : "|") + std::string(row->name);
  return names;
}

std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// What an option sets. Every spelling of an option (-o and --output, say) is
// a CLI11 option of its own, so that a message can repeat the spelling that
// was given.
enum class Setting {
  Output, Names, OutDir, Format, Jobs, Scale, Animate, Duration, Fps, Year,  // take a value
  NoCaption, Recipe, Help, Version,                                          // flags
};

struct Spelling {
  Setting setting;
  const char* name;
  bool takesValue;
};

constexpr Spelling kSpellings[] = {
    {Setting::Output, "-o", true},
    {Setting::Output, "--output", true},
    {Setting::Names, "--names", true},
    {Setting::OutDir, "--out-dir", true},
    {Setting::Format, "--format", true},
    {Setting::Jobs, "-j", true},
    {Setting::Jobs, "--jobs", true},
    {Setting::Scale, "--scale", true},
    {Setting::Animate, "--animate", true},
    {Setting::Duration, "--duration", true},
    {Setting::Fps, "--fps", true},
    {Setting::Year, "--year", true},
    {Setting::NoCaption, "--no-caption", false},
    {Setting::Recipe, "--recipe", false},
    {Setting::Help, "-h", false},
    {Setting::Help, "--help", false},
    {Setting::Version, "--version", false},
};

// CLI11's parser with what it could not place kept with how it recognised
// each argument: an unknown option, or an argument standing where no NAME is
// left to take it, or the "--" that ends the options.
class CommandLine : public CLI::App {
 public:
  CommandLine() : CLI::App("greetcard-render") {
    set_help_flag();  // --help is one of ours: its text and its place among the options
    allow_extras();   // what is left over is judged below, in the program's words
  }
  const missing_t& leftOver() const { return missing_; }
};

// What the flag options got: CLI11 gives "true" for a bare flag and the text
// after "=" for --flag=TEXT, which no flag takes.
constexpr std::string_view kBareFlag = "true";

// Flags that settle the action by themselves.
std::optional<Options::Action> actionOf(Setting setting) {
  if (setting == Setting::Help) return Options::Action::Help;
  if (setting == Setting::Version) return Options::Action::Version;
  return std::nullopt;
}

std::optional<UsageError> setValue(Options& o, Setting setting, std::string_view spelled, std::string_view value,
                                   std::map<Setting, std::string>& given) {
  const std::string spelling(spelled);
  const auto badNumber = [&](long low, long high) {
    return UsageError{"bad value " + inQuotes(value) + " for " + spelling + "; give a whole number from " +
                      std::to_string(low) + " to " + std::to_string(high)};
  };
  given[setting] = spelling;
  switch (setting) {
    case Setting::Output:
      o.output = std::string(value);
      break;
    case Setting::Names:
      o.namesFile = std::string(value);
      break;
    case Setting::OutDir:
      if (value.empty()) return UsageError{"the folder given to " + spelling + " is empty"};
      o.outDir = std::string(value);
      break;
    case Setting::Animate:
      o.animate = std::string(value);
      break;
    case Setting::Format: {
      const auto format = formatNamed(value);
      if (!format || !formatRow(*format).commandLine) {
        return UsageError{"unknown format " + inQuotes(value) + " for " + spelling + "; use " +
                          joinedWithOr(namesOf(formatRows(std::nullopt, true)))};
      }
      o.format = *format;
      break;
    }
    case Setting::Jobs: {
      const auto jobs = parseWhole(value, 1, kMaxJobs);
      if (!jobs) return badNumber(1, kMaxJobs);
      o.jobs = static_cast<unsigned>(*jobs);
      break;
    }
    case Setting::Scale: {
      const auto scale = parseWhole(value, 1, kMaxScale);
      if (!scale) return badNumber(1, kMaxScale);
      o.scale = static_cast<int>(*scale);
      break;
    }
    case Setting::Fps: {
      const auto fps = parseWhole(value, kMinCardFilmFps, kMaxCardFilmFps);
      if (!fps) return badNumber(kMinCardFilmFps, kMaxCardFilmFps);
      o.film.fps = static_cast<int>(*fps);
      break;
    }
    case Setting::Year: {
      const auto year = parseWhole(value, kMinYear, kMaxYear);
      if (!year) return badNumber(kMinYear, kMaxYear);
      o.year = static_cast<int>(*year);
      break;
    }
    case Setting::Duration: {
      const auto seconds = parseSeconds(value);
      if (!seconds) {
        return UsageError{"bad value " + inQuotes(value) + " for " + spelling + "; give the film's length in seconds, " +
                          "more than " + shortNumber(kFilmHoldSeconds) + " (the finished card is held " +
                          shortNumber(kFilmHoldSeconds) + " s) and at most " + shortNumber(kMaxCardFilmSeconds)};
      }
      o.film.seconds = *seconds;
      break;
    }
    case Setting::NoCaption:
      o.caption = false;
      break;
    case Setting::Recipe:
      o.recipe = true;
      break;
    case Setting::Help:
    case Setting::Version:
      break;
  }
  return std::nullopt;
}

// Checks that the options asked for fit together.
std::optional<UsageError> checkCombination(Options& o, const std::map<Setting, std::string>& given) {
  if (o.name && o.namesFile) return UsageError{"give either a NAME or --names, not both"};
  if (!o.name && !o.namesFile) return UsageError{"no NAME given (or --names FILE for a list)"};
  if (o.namesFile) {
    if (o.output) return UsageError{"-o names the file of one card; with --names use --out-dir"};
    if (o.recipe) return UsageError{"--recipe describes one card; it cannot be used with --names"};
    if (o.animate) {
      return UsageError{"--animate names the film of one card; for the films of a list use --format " + filmNames()};
    }
  }
  if (o.output) {
    if (o.outDir) return UsageError{"-o and --out-dir cannot be used together; put the folder into -o"};
    const std::vector<const FormatRow*> pictures = formatRows(FormatKind::Picture, true);
    if (*o.output == kStandardOutput) {
      if (o.format && isFilm(*o.format)) {
        return UsageError{"-o - writes a picture (" + joinedWithOr(namesOf(pictures)) +
                          ") to standard output; a film needs a file, e.g. --animate card" +
                          std::string(extensionOf(formatRows(FormatKind::Film, true).front()->format))};
      }
      if (o.recipe) {
        return UsageError{"--recipe and -o - would both write to standard output; give -o a file name"};
      }
      o.outputFormat = o.format.value_or(kDefaultFormat);
    } else {
      const auto format = formatOfPath(*o.output, FormatKind::Picture);
      if (!format || !formatRow(*format).commandLine) {
        return UsageError{"cannot tell the format of " + inQuotes(*o.output) + " from its name; it must end in " +
                          joinedWithOr(extensionsOf(pictures))};
      }
      if (o.format && *o.format != *format) {
        return UsageError{"--format disagrees with the extension of " + inQuotes(*o.output)};
      }
      o.outputFormat = *format;
    }
  }
  if (o.animate) {
    const auto format = formatOfPath(*o.animate, FormatKind::Film);
    if (!format || !formatRow(*format).commandLine) {
      return UsageError{"cannot tell the film format of " + inQuotes(*o.animate) + " from its name; it must end in " +
                        joinedWithOr(extensionsOf(formatRows(FormatKind::Film, true)))};
    }
    if (o.format && !o.output) {
      return UsageError{"--format names the format of generated file names, but --animate writes the film to " +
                        inQuotes(*o.animate) + " alone; add -o FILE to write the picture too"};
    }
    o.animateFormat = *format;
  }
  const bool film = o.animate || (o.format && isFilm(*o.format));
  for (const Setting setting : {Setting::Duration, Setting::Fps}) {
    const auto spelled = given.find(setting);
    if (spelled != given.end() && !film) {
      return UsageError{spelled->second + " applies only to a film; add --animate FILE, or --format " + filmNames()};
    }
  }
  if (film && !filmFrames(o.film)) {
    return UsageError{"a film of " + shortNumber(o.film.seconds) + " s at " + std::to_string(o.film.fps) +
                      " frames a second has no frame left for the painting once the finished card is held " +
                      shortNumber(kFilmHoldSeconds) + " s; give a longer --duration"};
  }
  return std::nullopt;
}

// An option that takes a value can miss it only at the end of the command
// line (CLI11 takes any argument after it, dashes and all, as its value): the
// last argument, "--output=" included, is the option that missed it.
std::string spellingAtTheEnd(int argc, const char* const* argv) {
  std::string last = argc > 1 ? argv[argc - 1] : "";
  if (last.starts_with("--")) last = last.substr(0, last.find('='));
  return last;
}

// CLI11 (2.1) reads "--out-dir=" as "--out-dir" and takes the argument after
// it as the value; an empty value after "=" is refused here instead, before
// the options end at "--" and unless the argument is itself the value of the
// option before it.
std::optional<UsageError> emptyValueAfterEquals(int argc, const char* const* argv) {
  const auto spellingNamed = [](std::string_view name) -> const Spelling* {
    for (const Spelling& spelling : kSpellings) {
      if (spelling.takesValue && name == spelling.name) return &spelling;
    }
    return nullptr;
  };
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--") break;
    if (spellingNamed(arg)) {
      ++k;  // its value, whatever it looks like
      continue;
    }
    if (!arg.starts_with("--") || !arg.ends_with('=')) continue;
    const Spelling* spelling = spellingNamed(arg.substr(0, arg.size() - 1));
    if (!spelling) continue;
    if (spelling->setting == Setting::OutDir) return UsageError{"the folder given to --out-dir is empty"};
    return UsageError{std::string(spelling->name) + " is given an empty value"};
  }
  return std::nullopt;
}

}  // namespace

std::variant<Options, UsageError> parseArguments(int argc, const char* const* argv) {
  if (auto error = emptyValueAfterEquals(argc, argv)) return *error;
  CommandLine line;
  std::map<const CLI::Option*, const Spelling*> spellingOf;
  for (const Spelling& spelling : kSpellings) {
    CLI::Option* option = spelling.takesValue ? line.add_option(spelling.name) : line.add_flag(spelling.name);
    // Every occurrence is kept; walking them in order below lets the last one count.
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    spellingOf[option] = &spelling;
  }
  const CLI::Option* nameOption = line.add_option("NAME")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  Options o;
  try {
    line.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch&) {
    for (const CLI::Option* option : line.parse_order()) {
      if (const auto found = spellingOf.find(option); found != spellingOf.end()) {
        if (const auto action = actionOf(found->second->setting)) {
          o.action = *action;
          return o;
        }
      }
    }
    return UsageError{spellingAtTheEnd(argc, argv) + " needs a value"};
  } catch (const CLI::ParseError& e) {
    return UsageError{e.what()};
  }

  // The command line in the order it was given: --help and --version settle
  // the action by themselves; otherwise the first fault found is told.
  std::map<const CLI::Option*, std::size_t> taken;
  std::vector<std::pair<const Spelling*, std::string>> values;
  for (const CLI::Option* option : line.parse_order()) {
    const std::string& value = option->results().at(taken[option]++);
    if (option == nameOption) {
      if (!o.name) o.name = value;
      continue;
    }
    const Spelling* spelling = spellingOf.at(option);
    if (const auto action = actionOf(spelling->setting)) {
      o.action = *action;
      return o;
    }
    values.emplace_back(spelling, value);
  }
  for (const auto& [kind, text] : line.leftOver()) {
    if (kind == CLI::detail::Classifier::POSITIONAL_MARK) continue;
    if (kind == CLI::detail::Classifier::NONE) {
      return UsageError{"more than one NAME given (" + inQuotes(o.name.value_or("")) + " and " + inQuotes(text) + ")"};
    }
    return UsageError{"unknown option " + inQuotes(text)};
  }
  std::map<Setting, std::string> given;
  for (const auto& [spelling, value] : values) {
    if (!spelling->takesValue && value != kBareFlag) {
      return UsageError{std::string(spelling->name) + " takes no value (given " + inQuotes(value) + ")"};
    }
    if (auto error = setValue(o, spelling->setting, spelling->name, value, given)) return *error;
  }
  if (auto error = checkCombination(o, given)) return *error;
  return o;
}

unsigned jobsOf(const Options& options) {
  if (options.jobs > 0) return options.jobs;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
}

bool toStandardOutput(const Options& options) { return options.output == kStandardOutput; }

Format generatedFormat(const Options& options) { return options.format.value_or(kDefaultFormat); }

CardOptions cardOptionsOf(const Options& options, unsigned threads) {
  return {.threads = threads, .caption = options.caption, .year = options.year, .scale = options.scale};
}

namespace {

// The --help text is laid out for a terminal of 80 columns: options from the
// third column, their descriptions from kHelpColumn, no line longer than
// kHelpWidth.
constexpr std::size_t kHelpWidth = 78;
constexpr std::size_t kHelpColumn = 25;

// `words` filled into lines of at most kHelpWidth characters, each line after
// the first (and the first too, when `first` is empty) indented by `indent`.
std::string wrapped(std::string first, std::size_t indent, std::string_view words) {
  std::string text;
  std::string line = std::move(first);
  const auto breakLine = [&] {
    text += line + "\n";
    line = std::string(indent, ' ');
  };
  if (line.size() > indent) {
    breakLine();
  } else {
    line.resize(indent, ' ');
  }
  std::size_t start = 0;
  while (start < words.size()) {
    const std::size_t end = std::min(words.find(' ', start), words.size());
    const std::string_view word = words.substr(start, end - start);
    start = end + 1;
    if (word.empty()) continue;
    const bool lineEmpty = line.size() == indent;
    if (!lineEmpty && line.size() + 1 + word.size() > kHelpWidth) breakLine();
    if (line.size() != indent) line += ' ';
    line += word;
  }
  return text + line + "\n";
}

// One option of the help: its spelling, then the description.
std::string optionHelp(std::string_view spelling, const std::string& description) {
  return wrapped("  " + std::string(spelling), kHelpColumn, description);
}

std::string upperCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The exit statuses of the table, one a line, continuation lines indented.
std::string exitStatusText() {
  std::string text;
  for (const ExitStatusRow& row : kExitStatuses) {
    std::string status = std::to_string(row.status);
    status.resize(5, ' ');
    text += "  " + status;
    for (const char ch : row.meaning) text += ch == '\n' ? std::string("\n       ") : std::string(1, ch);
    text += '\n';
  }
  return text;
}

}  // namespace

std::string usageText() {
  using std::to_string;
  const std::vector<const FormatRow*> pictures = formatRows(FormatKind::Picture, true);
  const std::vector<const FormatRow*> films = formatRows(FormatKind::Film, true);
  const std::string defaultName(formatRow(kDefaultFormat).name);
  const std::string defaultFile = "NAME" + std::string(extensionOf(kDefaultFormat));
  std::vector<std::string> filmsDescribed, filmFiles, filmWords;
  for (const FormatRow* row : films) {
    filmsDescribed.push_back(std::string(row->extensions[0]) + " (" + std::string(row->label) + ")");
    filmFiles.push_back("NAME" + std::string(row->extensions[0]));
    filmWords.emplace_back(row->name);
  }
  std::string formats;
  for (const FormatRow* row : formatRows(std::nullopt, true)) formats += (formats.empty() ? "" : "|") + std::string(row->name);
  std::string andFilmWords;
  for (std::size_t k = 0; k < filmWords.size(); ++k) {
    andFilmWords += (k == 0 ? "" : k + 1 == filmWords.size() ? " and " : ", ") + filmWords[k];
  }

  std::string text = "Usage: greetcard-render [OPTIONS] NAME\n       greetcard-render [OPTIONS] --names FILE\n\n";
  text += wrapped("", 0,
                  "Paints the New Year greeting card of a name: the art, with the name and the wish printed over its "
                  "foot. A name has at most " + to_string(kMaxNameLength) +
                      " characters, each a small letter a to z or a blank.");
  text += "\nOne card:\n";
  text += optionHelp("NAME", "the name (one argument; quote it when it has blanks)");
  text += optionHelp("-o, --output FILE",
                     "write the card to FILE; " + joinedWithOr(extensionsOf(pictures)) +
                         " (any case) picks the format; - writes it to standard output (" + upperCase(defaultName) +
                         ", or the --format given). Without -o the card goes to the current folder (or --out-dir) as " +
                         defaultFile + ", blanks turned into _, card" + std::string(extensionOf(kDefaultFormat)) +
                         " for the empty name");
  text += optionHelp("--recipe",
                     "print the card's recipe (one JSON object) on stdout; a card is written too only when -o is "
                     "given");
  text += optionHelp("--animate FILE", "write the painting as a film to FILE: " + joinedWithOr(filmsDescribed) +
                                           ", any case; the picture is written too only when -o is given");
  text += "\nA mailing list:\n";
  text += optionHelp("--names FILE",
                     "render every name of FILE, one name a line (UTF-8; CRLF line ends and a byte-order mark are "
                     "fine; empty lines are skipped); - reads the names from stdin. A name given twice gets one card");
  text += optionHelp("--out-dir DIR", "folder for the cards (created when missing; default the current folder); "
                                      "each card is " + defaultFile + " as above");
  text += "\nBoth:\n";
  text += optionHelp("--format " + formats,
                     "format of the files whose names are made (default " + defaultName + "); " + andFilmWords +
                         " write each card as a film of its painting, " + joinedWithOr(filmFiles));
  text += optionHelp("--scale N", "paint the card again at N times its size, 1 to " + to_string(kMaxScale) +
                                      " (default 1; 2 gives " + to_string(2 * kWidth) + " x " +
                                      to_string(2 * kHeight) + ")");
  text += optionHelp("--year N", "the year the greeting wishes for, " + to_string(kMinYear) + " to " +
                                     to_string(kMaxYear) + " (default " + to_string(kGreetingYear) +
                                     "); it changes nothing but the greeting");
  text += optionHelp("--duration SECONDS", "length of a film, more than " + shortNumber(kFilmHoldSeconds) +
                                               " (the finished card is held " + shortNumber(kFilmHoldSeconds) +
                                               " s) and at most " + shortNumber(kMaxCardFilmSeconds) + "; default " +
                                               shortNumber(kFilmSeconds));
  text += optionHelp("--fps N", "frames per second of a film, " + to_string(kMinCardFilmFps) + " to " + to_string(kMaxCardFilmFps) +
                                    " (default " + to_string(kFilmFramesPerSecond) + ")");
  text += optionHelp("--no-caption", "the art alone, without the caption");
  text += optionHelp("-j, --jobs N", "threads (1 to " + to_string(kMaxJobs) +
                                         "; default one per core): a list renders N cards at once, one card is "
                                         "painted by N threads (the pixels are the same for any N)");
  text += optionHelp("-h, --help", "show this text and exit");
  text += optionHelp("--version", "show the version and exit");
  return text + "\nExit status:\n" + exitStatusText();
}

}  // namespace greetcard::cli
