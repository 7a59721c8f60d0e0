// The command line of greetcard-render: what it asks for, read from argv as
// raw bytes (a name is judged byte for byte, invalid UTF-8 included), then
// checked: values, their ranges and how the options fit together. Every
// range comes from the constant that holds it, in the card library or here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"
#include "core/seeding/shard.h"

namespace greetcard::cli {

// Most worker threads -j accepts.
inline constexpr unsigned kMaxJobs = 64;
// The format of the files whose names the program makes, and of -o -, unless
// --format names another.
inline constexpr Format kDefaultFormat = Format::Png;
// -o - : the picture goes to standard output.
inline constexpr std::string_view kStandardOutput = "-";

struct Options {
  enum class Action { Render, Check, Help, Version };
  Action action = Action::Render;
  std::optional<std::string> name;       // NAME: one card
  std::optional<std::string> namesFile;  // --names: a list, "-" for stdin
  std::optional<std::string> output;     // -o: the card's picture, "-" for standard output
  std::optional<std::string> outDir;     // --out-dir: where generated file names go
  std::optional<Format> format;          // --format: format of generated file names (or of -o -)
  Format outputFormat = kDefaultFormat;  // format of -o, from its extension (or --format for -o -)
  std::optional<std::string> animate;    // --animate: the film of one card
  Format animateFormat = Format::WebP;   // format of --animate, from its extension
  unsigned jobs = 0;                     // -j; 0: one per core
  bool caption = true;                   // off with --no-caption
  bool recipe = false;                   // --recipe
  int scale = 1;                         // --scale
  int year = kGreetingYear;              // --year
  std::string address{kMakerAddress};    // --address: the sender's, in place of the maker's
  FilmOptions film;                      // --duration, --fps
  // A list shared among tasks, resumed, recorded and checked.
  std::optional<Shard> shard;            // --shard I/N
  bool shardAuto = false;                // --shard auto: the shard from the scheduler's environment
  std::optional<std::uint32_t> shards;   // --shards: the number of shards for --shard auto
  bool force = false;                    // --force: paint cards whose files are there already
  std::optional<std::string> manifest;   // --manifest: what became of every line of the run
  std::vector<std::string> manifests;    // --check MANIFEST...: the manifests to check against --names
};

// The options of a command line, or why it cannot be run (a Failure of kind
// Refused whose message says what is wrong).
Outcome<Options> parseArguments(int argc, const char* const* argv);

// The --help text.
std::string usageText();

// Threads to use: -j, or one per core.
unsigned jobsOf(const Options& options);

// Whether -o sends the picture to standard output.
bool toStandardOutput(const Options& options);

// The format of the files whose names the program makes (kDefaultFormat unless --format says otherwise).
Format generatedFormat(const Options& options);

// How the options ask a card to be painted, on `threads` threads.
CardOptions cardOptionsOf(const Options& options, unsigned threads);

}  // namespace greetcard::cli
