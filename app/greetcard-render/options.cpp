/*
 * Turns greetcard-render's command line into Options and builds its --help text. parseArguments
 * reads the arguments against the kSpellings table; --help or --version anywhere ends parsing at
 * once. Otherwise it reports the first fault in the command line's form, takes the operands as the
 * NAME (or as more manifests under --check), and applies each option through setValue. setValue
 * also records, per Setting, the spelling that was typed, so that checkListOptions and
 * checkCombination can repeat it when they refuse options that do not fit together. usageText
 * builds the help from the format tables and the limits, wrapping each description at one column.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "card/json.h"
#include "command-line/arguments.h"
#include "core/platform/cpus.h"
#include "core/platform/in_quotes.h"
#include "exit_status.h"
#include "shard_option.h"

namespace greetcard::cli {
namespace {

// A film length in seconds: more than the time the finished card is held,
// at most kMaxCardFilmSeconds; a decimal number is fine.
std::optional<double> parseSeconds(std::string_view text) {
  double value = 0;
  // from_chars must use up the whole text: "2.5s" leaves the "s" unread and is refused. It skips
  // no leading blanks and takes no '+', so " 3" and "+3" are refused too.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!(value > kFilmHoldSeconds && value <= kMaxCardFilmSeconds)) return std::nullopt;  // NaN fails too
  return value;
}

// The names of formats, and the extensions they are known by.
std::vector<std::string> namesOf(const std::vector<const FormatRow*>& rows) {
  // The names in table order, for the list of choices in a refusal of --format.
  std::vector<std::string> names;
  for (const FormatRow* row : rows) names.emplace_back(row->name);
  return names;
}
// Every non-empty extension of every row, so a format known by several extensions adds each one;
// empty entries are left out so no message lists a blank.
std::vector<std::string> extensionsOf(const std::vector<const FormatRow*>& rows) {
  std::vector<std::string> extensions;
  for (const FormatRow* row : rows) {
    for (const std::string_view extension : row->extensions) {
      if (!extension.empty()) extensions.emplace_back(extension);
    }
  }
  return extensions;
}
// Names of formats as --format takes them, between bars: "webp|mp4".
std::string barredNames(const std::vector<const FormatRow*>& rows) {
  // A bar goes before each name but the first: rows "webp" and "mp4" give "webp|mp4", and no rows
  // give "".
  std::string names;
  for (const FormatRow* row : rows) {
    if (!names.empty()) names += '|';
    names += row->name;
  }
  return names;
}
// The film formats joined with bars, for refusals that point the user to --format.
std::string filmNames() { return barredNames(formatRows(FormatKind::Film, true)); }

// What an option sets. Every spelling of an option (-o and --output, say) is
// a row of its own, so that a message can repeat the spelling that was given.
enum class Setting {
  // The order here matters beyond the ids: `given` is keyed by Setting, so it is walked in this
  // order and not in the order the options were typed.
  Output, Names, OutDir, Format, Jobs, Scale, Animate, Duration, Fps, Year, Address,  // take a value
  Shard, Shards, Manifest, Check,                                            // take a value
  NoCaption, Recipe, Force, Help, Version,                                   // flags
};

using cmdline::OptionSpelling;

// The table stores plain ints and settingOf casts them back, so every row's id must come from a
// Setting.
constexpr int id(Setting setting) { return static_cast<int>(setting); }

// The third field is true for exactly the settings the enum marks as taking a value.
constexpr OptionSpelling kSpellings[] = {
    {id(Setting::Output), "-o", true},
    {id(Setting::Output), "--output", true},
    {id(Setting::Names), "--names", true},
    // "--out-dir=" is told as an empty folder, as "--out-dir ''" is.
    {id(Setting::OutDir), "--out-dir", true, true},
    {id(Setting::Format), "--format", true},
    {id(Setting::Jobs), "-j", true},
    {id(Setting::Jobs), "--jobs", true},
    {id(Setting::Scale), "--scale", true},
    {id(Setting::Animate), "--animate", true},
    {id(Setting::Duration), "--duration", true},
    {id(Setting::Fps), "--fps", true},
    {id(Setting::Year), "--year", true},
    {id(Setting::Address), "--address", true},
    {id(Setting::NoCaption), "--no-caption", false},
    {id(Setting::Recipe), "--recipe", false},
    {id(Setting::Shard), "--shard", true},
    {id(Setting::Shards), "--shards", true},
    {id(Setting::Force), "--force", false},
    {id(Setting::Manifest), "--manifest", true},
    {id(Setting::Check), "--check", true},
    {id(Setting::Help), "-h", false},
    {id(Setting::Help), "--help", false},
    {id(Setting::Version), "--version", false},
};

// Valid only for arguments read against kSpellings, whose ids are all Settings.
Setting settingOf(const cmdline::Argument& option) { return static_cast<Setting>(option.id); }

// Flags that settle the action by themselves.
std::optional<Options::Action> actionOf(Setting setting) {
  if (setting == Setting::Help) return Options::Action::Help;
  if (setting == Setting::Version) return Options::Action::Version;
  return std::nullopt;
}

// Applies one option to `o` and records its spelling in `given`. A repeated option overwrites both
// the value and the spelling, so the last one counts, except that each --check adds a manifest.
// Values out of range are refused here, one option at a time.
Outcome<> setValue(Options& o, Setting setting, const std::string& spelling, std::string_view value,
                   std::map<Setting, std::string>& given) {
  // A whole number from `low` to `high`, into `target`.
  const auto whole = [&](auto& target, std::uint64_t low, std::uint64_t high) -> Outcome<> {
    // readWholeNumber checks the range and writes the refusal message, which names the spelling.
    const cmdline::WholeNumberRead read = cmdline::readWholeNumber(value, spelling, low, high);
    if (!read.number) return refusal(read.problem);
    // The cast is to the target's own type, so `high` must fit in that type or the value would
    // wrap.
    target = static_cast<std::remove_reference_t<decltype(target)>>(*read.number);
    return {};
  };
  // This is recorded before the value is checked, but a refused value ends the parse, so the map
  // is only read when every value was accepted.
  given[setting] = spelling;
  switch (setting) {
    case Setting::Output:
      o.output = std::string(value);
      break;
    case Setting::Names:
      o.namesFile = std::string(value);
      break;
    case Setting::OutDir:
      // An empty value arrives here and gets a refusal of its own, which names the spelling that
      // was used.
      if (value.empty()) return refusal("the folder given to " + spelling + " is empty");
      o.outDir = std::string(value);
      break;
    case Setting::Animate:
      o.animate = std::string(value);
      break;
    case Setting::Format: {
      const auto format = formatNamed(value);
      // A format that is known but not offered on the command line is refused just like an unknown
      // name; the message lists only the formats that are offered.
      if (!format || !formatRow(*format).commandLine) {
        return refusal("unknown format " + inQuotes(value) + " for " + spelling + "; use " +
                       joinedWithOr(namesOf(formatRows(std::nullopt, true))));
      }
      o.format = *format;
      break;
    }
    case Setting::Jobs:
      // The low bound of 1 keeps 0 free to mean "not given", which jobsOf depends on.
      return whole(o.jobs, 1, kMaxJobs);
    case Setting::Scale:
      return whole(o.scale, 1, kMaxScale);
    case Setting::Fps:
      return whole(o.film.fps, kMinCardFilmFps, kMaxCardFilmFps);
    case Setting::Year:
      return whole(o.year, kMinYear, kMaxYear);
    case Setting::Address:
      // An empty address (--address=) is refused too.
      if (auto problem = addressOptionProblem(spelling, value)) return refusal(std::move(*problem));
      o.address = std::string(value);
      break;
    case Setting::Duration: {
      const auto seconds = parseSeconds(value);
      if (!seconds) {
        return refusal(cmdline::badValue(value, spelling,
                                         "give the film's length in seconds, more than " +
                                             shortestNumber(kFilmHoldSeconds) + " (the finished card is held " +
                                             shortestNumber(kFilmHoldSeconds) + " s) and at most " +
                                             shortestNumber(kMaxCardFilmSeconds)));
      }
      o.film.seconds = *seconds;
      break;
    }
    case Setting::Shard: {
      // "auto" is tested before parseShard, so it is never read as I/N; `o.shard` is left unset in
      // that case.
      if (value == kShardAuto) {
        o.shardAuto = true;
        break;
      }
      auto shard = parseShard(value, spelling);
      if (!shard) return shard.failure();
      o.shard = *shard;
      break;
    }
    case Setting::Shards: {
      auto count = parseShardCount(value, spelling);
      if (!count) return count.failure();
      o.shards = *count;
      break;
    }
    case Setting::Manifest:
      o.manifest = std::string(value);
      break;
    case Setting::Check:
      // Any --check switches the action; more manifests come from the operands afterwards.
      o.action = Options::Action::Check;
      o.manifests.emplace_back(value);
      break;
    case Setting::Force:
      o.force = true;
      break;
    case Setting::NoCaption:
      o.caption = false;
      break;
    case Setting::Recipe:
      o.recipe = true;
      break;
    // These flags were handled before setValue runs and have nothing to set.
    case Setting::Help:
    case Setting::Version:
      break;
  }
  return {};
}

// Checks that the options asked for fit together.
// Checks the options of a list shared among tasks, resumed, recorded or
// checked.
Outcome<> checkListOptions(Options& o, const std::map<Setting, std::string>& given) {
  // Under --check, only the list and the manifests may be given; anything else is refused.
  if (o.action == Options::Action::Check) {
    if (!o.namesFile) return refusal("--check compares manifests with the list they were made from; add --names LIST");
    if (*o.namesFile == kStandardOutput) {
      return refusal("--check needs the list as a file (its SHA-256 is compared), not standard input");
    }
    // `given` is walked in Setting order, so when several options clash, the one earliest in the
    // enum is named, not the first one typed.
    for (const auto& [setting, spelling] : given) {
      if (setting != Setting::Names && setting != Setting::Check) {
        return refusal(spelling + " does not go with --check, which only reads --names LIST and the manifests");
      }
    }
    return {};
  }
  // Each of these options only makes sense with a list.
  for (const Setting setting : {Setting::Shard, Setting::Shards, Setting::Force, Setting::Manifest}) {
    const auto spelled = given.find(setting);
    if (spelled != given.end() && !o.namesFile) {
      return refusal(spelled->second + " applies to a list; add --names FILE");
    }
  }
  // --shards only fills in the count for --shard auto. With I/N, or with no --shard at all, it is
  // refused.
  if (const auto spelled = given.find(Setting::Shards); spelled != given.end() && !o.shardAuto) {
    return refusal(spelled->second + " gives the number of shards for --shard auto; with --shard I/N the number is N");
  }
  // The list is compared with `kStandardOutput`, the same "-" that stands for standard output; a
  // list read from stdin has no file to hash.
  if (o.manifest && o.namesFile && *o.namesFile == kStandardOutput) {
    return refusal("--manifest records the list's SHA-256 and needs the list as a file: --names FILE, not -");
  }
  // A --manifest with an empty file name is refused.
  if (o.manifest && o.manifest->empty()) return refusal("the file given to --manifest is empty");
  return {};
}

Outcome<> checkCombination(Options& o, const std::map<Setting, std::string>& given) {
  // Faults in the list options come first. Under --check, their result is final whether it passed
  // or not, since --check takes no other options.
  if (auto fits = checkListOptions(o, given); !fits || o.action == Options::Action::Check) return fits;
  if (o.name && o.namesFile) return refusal("give either a NAME or --names, not both");
  if (!o.name && !o.namesFile) return refusal("no NAME given (or --names FILE for a list)");
  // Options that describe a single card are refused with a list.
  if (o.namesFile) {
    if (o.output) return refusal("-o names the file of one card; with --names use --out-dir");
    if (o.recipe) return refusal("--recipe describes one card; it cannot be used with --names");
    if (o.animate) {
      return refusal("--animate names the film of one card; for the films of a list use --format " + filmNames());
    }
  }
  if (o.output) {
    if (o.outDir) return refusal("-o and --out-dir cannot be used together; put the folder into -o");
    const std::vector<const FormatRow*> pictures = formatRows(FormatKind::Picture, true);
    // Standard output ("-o -") can only take a picture.
    if (*o.output == kStandardOutput) {
      if (o.format && isFilm(*o.format)) {
        return refusal("-o - writes a picture (" + joinedWithOr(namesOf(pictures)) +
                       ") to standard output; a film needs a file, e.g. --animate card" +
                       std::string(extensionOf(formatRows(FormatKind::Film, true).front()->format)));
      }
      if (o.recipe) return refusal("--recipe and -o - would both write to standard output; give -o a file name");
      // For standard output there is no extension to read, so the format is the one given by
      // --format or the default.
      o.outputFormat = o.format.value_or(kDefaultFormat);
    } else {
      const auto format = formatOfPath(*o.output, FormatKind::Picture);
      if (!format || !formatRow(*format).commandLine) {
        return refusal("cannot tell the format of " + inQuotes(*o.output) + " from its name; it must end in " +
                       joinedWithOr(extensionsOf(pictures)));
      }
      // When both --format and the extension of -o are given, they must name the same format.
      if (o.format && *o.format != *format) {
        return refusal("--format disagrees with the extension of " + inQuotes(*o.output));
      }
      o.outputFormat = *format;
    }
  }
  if (o.animate) {
    const auto format = formatOfPath(*o.animate, FormatKind::Film);
    if (!format || !formatRow(*format).commandLine) {
      return refusal("cannot tell the film format of " + inQuotes(*o.animate) + " from its name; it must end in " +
                     joinedWithOr(extensionsOf(formatRows(FormatKind::Film, true))));
    }
    // With --animate, --format is accepted only when -o writes a picture that it can apply to.
    if (o.format && !o.output) {
      return refusal("--format names the format of generated file names, but --animate writes the film to " +
                     inQuotes(*o.animate) + " alone; add -o FILE to write the picture too");
    }
    o.animateFormat = *format;
  }
  // A film is made when --animate is given or --format names a film format; --duration and --fps
  // are refused otherwise.
  const bool film = o.animate || (o.format && isFilm(*o.format));
  for (const Setting setting : {Setting::Duration, Setting::Fps}) {
    const auto spelled = given.find(setting);
    if (spelled != given.end() && !film) {
      return refusal(spelled->second + " applies only to a film; add --animate FILE, or --format " + filmNames());
    }
  }
  // This checks the pairing of duration and fps, which each passed their own range checks, against
  // the time the finished card is held.
  if (film && !filmFrames(o.film)) {
    return refusal("a film of " + shortestNumber(o.film.seconds) + " s at " + std::to_string(o.film.fps) +
                   " frames a second has no frame left for the painting once the finished card is held " +
                   shortestNumber(kFilmHoldSeconds) + " s; give a longer --duration");
  }
  return {};
}

}  // namespace

Outcome<Options> parseArguments(int argc, const char* const* argv) {
  const std::vector<cmdline::Argument> arguments = cmdline::readArguments(kSpellings, argc, argv);
  Options o;
  // --help and --version settle the action by themselves, wherever they
  // stand; otherwise the first fault of the command line's form is told
  // (a second NAME is one, but with --check, whose manifests are any number
  // of arguments), then the first value out of its range, then options
  // that do not fit together.
  for (const cmdline::Argument& argument : arguments) {
    if (argument.kind != cmdline::Argument::Kind::Option) continue;
    if (const auto action = actionOf(settingOf(argument))) {
      o.action = *action;
      return o;
    }
  }
  // This is worked out before the operands are read because --check may come after them, as in "x
  // y --check m".
  const bool checking = std::any_of(arguments.begin(), arguments.end(), [](const cmdline::Argument& argument) {
    return argument.kind == cmdline::Argument::Kind::Option && settingOf(argument) == Setting::Check;
  });
  std::vector<std::string> names;
  for (const cmdline::Argument& argument : arguments) {
    if (argument.fault) return refusal(*argument.fault);
    if (argument.kind != cmdline::Argument::Kind::Operand) continue;
    // Without --check a second operand is a fault. With it, every operand is kept to become a
    // manifest.
    if (names.size() == 1 && !checking) {
      return refusal("more than one NAME given (" + inQuotes(names.front()) + " and " + inQuotes(argument.value) + ")");
    }
    names.push_back(argument.value);
  }
  if (!names.empty()) o.name = names.front();
  std::map<Setting, std::string> given;
  for (const cmdline::Argument& option : arguments) {
    if (option.kind != cmdline::Argument::Kind::Option) continue;
    // The options are applied in the order typed, so for a repeated option the last value counts.
    if (auto set = setValue(o, settingOf(option), option.spelled, option.value, given); !set) return set.failure();
  }
  if (o.action == Options::Action::Check) {
    // The manifests after --check's own.
    o.manifests.insert(o.manifests.end(), names.begin(), names.end());
    // Under --check, the first operand was a manifest and not a NAME.
    o.name.reset();
  }
  if (auto fits = checkCombination(o, given); !fits) return fits.failure();
  return o;
}

// Zero means -j was not given. The default is usableCpus() held to the range 1 to kMaxJobs, so a
// reported 0 still gives one job.
unsigned jobsOf(const Options& options) {
  if (options.jobs > 0) return options.jobs;
  return std::clamp(usableCpus(), 1u, kMaxJobs);
}

// Compares the optional -o with "-", so this is false when -o is absent.
bool toStandardOutput(const Options& options) { return options.output == kStandardOutput; }

// Only the format of the generated file names; a card given with -o takes the format that
// checkCombination chose for it.
Format generatedFormat(const Options& options) { return options.format.value_or(kDefaultFormat); }

// Only the options that change the painting, plus the thread count the caller picks.
CardOptions cardOptionsOf(const Options& options, unsigned threads) {
  return {.threads = threads,
          .caption = options.caption,
          .year = options.year,
          .scale = options.scale,
          .address = options.address};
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
    // find gives npos after the last blank; min turns that into the end of the text.
    const std::size_t end = std::min(words.find(' ', start), words.size());
    const std::string_view word = words.substr(start, end - start);
    // Steps past the blank. Blanks next to each other give empty words, which are skipped, so runs
    // of blanks become one.
    start = end + 1;
    if (word.empty()) continue;
    const bool lineEmpty = line.size() == indent;
    // A line holding only the indent is never broken, so a word longer than the room left stands
    // whole on a line rather than looping.
    if (!lineEmpty && line.size() + 1 + word.size() > kHelpWidth) breakLine();
    // A word gets a blank before it only when it is not the first on its line.
    if (line.size() != indent) line += ' ';
    line += word;
  }
  // The last line is always ended too, so the result ends in '\n'.
  return text + line + "\n";
}

// One option of the help: its spelling, then the description.
std::string optionHelp(std::string_view spelling, const std::string& description) {
  // The spelling starts at the third column and the description at kHelpColumn.
  return wrapped("  " + std::string(spelling), kHelpColumn, description);
}

// The lambda takes unsigned char, so toupper is never given a negative char value.
std::string upperCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The exit statuses of the table, one a line, continuation lines indented.
std::string exitStatusText() {
  // Each status is padded to 5 characters after two blanks, so meanings start at column 7. A '\n'
  // inside a meaning is followed by 7 blanks so that the next line starts under the meaning's
  // first line.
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

// Everything here comes from the format tables and the limits, so the help follows them when they
// change.
std::string usageText() {
  using std::to_string;
  const std::vector<const FormatRow*> pictures = formatRows(FormatKind::Picture, true);
  const std::vector<const FormatRow*> films = formatRows(FormatKind::Film, true);
  const std::string defaultName(formatRow(kDefaultFormat).name);
  const std::string defaultFile = "NAME" + std::string(extensionOf(kDefaultFormat));
  std::vector<std::string> filmsDescribed, filmFiles, filmWords;
  for (const FormatRow* row : films) {
    // The first extension of each film format is the one shown and used in the example file names.
    filmsDescribed.push_back(std::string(row->extensions[0]) + " (" + std::string(row->label) + ")");
    filmFiles.push_back("NAME" + std::string(row->extensions[0]));
    filmWords.emplace_back(row->name);
  }
  const std::string formats = barredNames(formatRows(std::nullopt, true));
  std::string andFilmWords;
  for (std::size_t k = 0; k < filmWords.size(); ++k) {
    // Joins the film names as in prose: "a", "a and b", or "a, b and c".
    andFilmWords += (k == 0 ? "" : k + 1 == filmWords.size() ? " and " : ", ") + filmWords[k];
  }

  std::string text =
      "Usage: greetcard-render [OPTIONS] NAME\n       greetcard-render [OPTIONS] --names FILE\n"
      "       greetcard-render --names FILE --check MANIFEST...\n\n";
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
  text += "\nA list shared among tasks, resumed and checked:\n";
  text += optionHelp("--shard I/N", "render only shard I (from 0) of N: the names of one picture, and every "
                                    "repetition of a name, fall into one shard, refused lines by their line number; "
                                    "the N shards together render every line once");
  text += optionHelp("--shard auto", std::string("the shard from the scheduler's environment: ") + kKubernetesIndex +
                                         " (Kubernetes), " + kSlurmTaskId + " with " + kSlurmTaskMin + ", " +
                                         kSlurmTaskStep + " and " + kSlurmTaskCount + " (Slurm), " + kAwsBatchIndex +
                                         " (AWS Batch)");
  text += optionHelp("--shards N", "the number of shards for --shard auto where the scheduler gives none "
                                   "(Kubernetes, AWS Batch), 1 to " + to_string(kMaxShards));
  text += optionHelp("--force", "paint every card again; without it a card whose file is there is skipped (files "
                                "are renamed into place whole, so a file that is there is complete)");
  text += optionHelp("--manifest FILE", "write what became of every line of the run as JSON Lines: line, name, "
                                        "file, size, SHA-256, outcome (written, skipped, duplicate, refused, failed, "
                                        "not_started); written at the end, and when stopped by SIGINT or SIGTERM");
  text += optionHelp("--check MANIFEST...", "with --names LIST: whether the manifests cover the list exactly once; "
                                            "names the lines missing, failed, refused or covered twice, and manifests "
                                            "of an earlier list");
  text += "\nBoth:\n";
  text += optionHelp("--format " + formats,
                     "format of the files whose names are made (default " + defaultName + "); " + andFilmWords +
                         " write each card as a film of its painting, " + joinedWithOr(filmFiles));
  // The example of --scale 2 is worked out from the card's own width and height.
  text += optionHelp("--scale N", "paint the card again at N times its size, 1 to " + to_string(kMaxScale) +
                                      " (default 1; 2 gives " + to_string(2 * kWidth) + " x " +
                                      to_string(2 * kHeight) + ")");
  text += optionHelp("--year N", "the year the greeting wishes for, " + to_string(kMinYear) + " to " +
                                     to_string(kMaxYear) + " (default " + to_string(kGreetingYear) +
                                     "); it changes nothing but the greeting");
  text += optionHelp("--address TEXT", "the address at the end of the greeting, in place of " +
                                         std::string(kMakerAddress) + ": at most " + to_string(kMaxAddressLength) +
                                         " characters, " + std::string(kAddressRules.characters));
  text += optionHelp("--duration SECONDS", "length of a film, more than " + shortestNumber(kFilmHoldSeconds) +
                                               " (the finished card is held " + shortestNumber(kFilmHoldSeconds) +
                                               " s) and at most " + shortestNumber(kMaxCardFilmSeconds) + "; default " +
                                               shortestNumber(kFilmSeconds));
  text += optionHelp("--fps N", "frames per second of a film, " + to_string(kMinCardFilmFps) + " to " + to_string(kMaxCardFilmFps) +
                                    " (default " + to_string(kFilmFramesPerSecond) + ")");
  text += optionHelp("--no-caption", "the art alone, without the caption");
  text += optionHelp("-j, --jobs N", "threads (1 to " + to_string(kMaxJobs) +
                                         "; default one per CPU this process may use, after its affinity and "
                                         "its cgroup's CPU quota): a list renders N cards at once, one card is "
                                         "painted by N threads (the pixels are the same for any N)");
  text += optionHelp("-h, --help", "show this text and exit");
  text += optionHelp("--version", "show the version and exit");
  // The exit statuses close the text, taken from their table.
  return text + "\nExit status:\n" + exitStatusText();
}

}  // namespace greetcard::cli
