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

std::string lowerCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
// at most kMaxFilmSeconds; a decimal number is fine.
std::optional<double> parseSeconds(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!(value > kFilmHoldSeconds && value <= kMaxFilmSeconds)) return std::nullopt;  // NaN fails too
  return value;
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
      const std::string lower = lowerCase(value);
      if (lower == "png") {
        o.format = FileFormat::Png;
      } else if (lower == "bmp") {
        o.format = FileFormat::Bmp;
      } else if (lower == "webp") {
        o.format = FileFormat::WebP;
      } else if (lower == "mp4") {
        o.format = FileFormat::Mp4;
      } else {
        return UsageError{"unknown format " + inQuotes(value) + " for " + spelling + "; use png, bmp, webp or mp4"};
      }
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
      const auto fps = parseWhole(value, kMinFps, kMaxFps);
      if (!fps) return badNumber(kMinFps, kMaxFps);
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
                          shortNumber(kFilmHoldSeconds) + " s) and at most " + shortNumber(kMaxFilmSeconds)};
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
      return UsageError{"--animate names the film of one card; for the films of a list use --format webp|mp4"};
    }
  }
  if (o.output) {
    if (o.outDir) return UsageError{"-o and --out-dir cannot be used together; put the folder into -o"};
    if (*o.output == kStandardOutput) {
      if (o.format && isFilm(*o.format)) {
        return UsageError{"-o - writes a picture (png or bmp) to standard output; a film needs a file, "
                          "e.g. --animate card.webp"};
      }
      if (o.recipe) {
        return UsageError{"--recipe and -o - would both write to standard output; give -o a file name"};
      }
      o.outputFormat = o.format ? imageFormatOf(*o.format) : ImageFormat::Png;
    } else {
      const auto format = formatOfPath(*o.output);
      if (!format) {
        return UsageError{"cannot tell the format of " + inQuotes(*o.output) +
                          " from its name; it must end in .png or .bmp"};
      }
      if (o.format && (isFilm(*o.format) || imageFormatOf(*o.format) != *format)) {
        return UsageError{"--format disagrees with the extension of " + inQuotes(*o.output)};
      }
      o.outputFormat = *format;
    }
  }
  if (o.animate) {
    const auto format = filmFormatOfPath(*o.animate);
    if (!format) {
      return UsageError{"cannot tell the film format of " + inQuotes(*o.animate) +
                        " from its name; it must end in .webp or .mp4"};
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
      return UsageError{spelled->second + " applies only to a film; add --animate FILE, or --format webp|mp4"};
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

bool isFilm(FileFormat format) { return format == FileFormat::WebP || format == FileFormat::Mp4; }

ImageFormat imageFormatOf(FileFormat format) { return format == FileFormat::Bmp ? ImageFormat::Bmp : ImageFormat::Png; }

FilmFormat filmFormatOf(FileFormat format) { return format == FileFormat::Mp4 ? FilmFormat::Mp4 : FilmFormat::WebP; }

std::string_view extensionOf(FileFormat format) {
  return isFilm(format) ? greetcard::extensionOf(filmFormatOf(format)) : greetcard::extensionOf(imageFormatOf(format));
}

unsigned jobsOf(const Options& options) {
  if (options.jobs > 0) return options.jobs;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
}

bool toStandardOutput(const Options& options) { return options.output == kStandardOutput; }

FileFormat generatedFormat(const Options& options) { return options.format.value_or(FileFormat::Png); }

CardOptions cardOptionsOf(const Options& options, unsigned threads) {
  return {.threads = threads, .caption = options.caption, .year = options.year, .scale = options.scale};
}

namespace {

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
  return R"(Usage: greetcard-render [OPTIONS] NAME
       greetcard-render [OPTIONS] --names FILE

Paints the New Year greeting card of a name: the art, with the name and the
wish printed over its foot. A name has at most 100 characters, each a small
letter a to z or a blank.

One card:
  NAME                   the name (one argument; quote it when it has blanks)
  -o, --output FILE      write the card to FILE; .png or .bmp (any case) picks
                         the format; - writes it to standard output (PNG, or
                         the --format given). Without -o the card goes to the
                         current folder (or --out-dir) as NAME.png, blanks
                         turned into _, card.png for the empty name
  --recipe               print the card's recipe (one JSON object) on stdout;
                         a card is written too only when -o is given
  --animate FILE         write the painting as a film to FILE: .webp (lossless
                         animated WebP) or .mp4 (H.264), any case; the picture
                         is written too only when -o is given

A mailing list:
  --names FILE           render every name of FILE, one name a line (UTF-8;
                         CRLF line ends and a byte-order mark are fine; empty
                         lines are skipped); - reads the names from stdin.
                         A name given twice gets one card
  --out-dir DIR          folder for the cards (created when missing; default
                         the current folder); each card is NAME.png as above

Both:
  --format png|bmp|webp|mp4
                         format of the files whose names are made (default
                         png); webp and mp4 write each card as a film of its
                         painting, NAME.webp or NAME.mp4
  --scale N              paint the card again at N times its size, 1 to 8
                         (default 1; 2 gives 1400 x 1050)
  --year N               the year the greeting wishes for, 1 to 9999 (default
                         2010); it changes nothing but the greeting
  --duration SECONDS     length of a film, more than 2 (the finished card is
                         held 2 s) and at most 600; default 6
  --fps N                frames per second of a film, 1 to 120 (default 30)
  --no-caption           the art alone, without the caption
  -j, --jobs N           threads (1 to 64; default one per core): a list
                         renders N cards at once, one card is painted by N
                         threads (the pixels are the same for any N)
  -h, --help             show this text and exit
  --version              show the version and exit

Exit status:
)" + exitStatusText();
}

}  // namespace greetcard::cli
