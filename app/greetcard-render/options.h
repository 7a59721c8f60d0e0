// The command line of greetcard-render: what it asks for, read from argv as
// raw bytes by CLI11 (a name is judged byte for byte, invalid UTF-8 included),
// then checked here: values, their ranges and how the options fit together.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "card/card.h"

namespace greetcard::cli {

// Most worker threads -j accepts.
inline constexpr unsigned kMaxJobs = 64;
// --fps: frames per second a film may have.
inline constexpr int kMinFps = 1;
inline constexpr int kMaxFps = 120;
// --duration: the longest film, in seconds (the shortest is just over the
// time the finished card is held, kFilmHoldSeconds).
inline constexpr double kMaxFilmSeconds = 600;
// --year: the years a greeting may wish for (the card library's range).
inline constexpr int kMinYear = kMinGreetingYear;
inline constexpr int kMaxYear = kMaxGreetingYear;
// -o - : the picture goes to standard output.
inline constexpr std::string_view kStandardOutput = "-";

// What a file whose name the program makes holds: a picture or a film.
enum class FileFormat { Png, Bmp, WebP, Mp4 };

bool isFilm(FileFormat format);
ImageFormat imageFormatOf(FileFormat format);  // for Png and Bmp
FilmFormat filmFormatOf(FileFormat format);    // for WebP and Mp4
std::string_view extensionOf(FileFormat format);

struct Options {
  enum class Action { Render, Help, Version };
  Action action = Action::Render;
  std::optional<std::string> name;       // NAME: one card
  std::optional<std::string> namesFile;  // --names: a list, "-" for stdin
  std::optional<std::string> output;     // -o: the card's picture, "-" for standard output
  std::optional<std::string> outDir;     // --out-dir: where generated file names go
  std::optional<FileFormat> format;      // --format: format of generated file names (or of -o -)
  ImageFormat outputFormat = ImageFormat::Png;  // format of -o, from its extension (or --format for -o -)
  std::optional<std::string> animate;    // --animate: the film of one card
  FilmFormat animateFormat = FilmFormat::WebP;  // format of --animate, from its extension
  unsigned jobs = 0;                     // -j; 0: one per core
  bool caption = true;                   // off with --no-caption
  bool recipe = false;                   // --recipe
  int scale = 1;                         // --scale
  int year = kGreetingYear;              // --year
  FilmOptions film;                      // --duration, --fps
};

// A command line that cannot be run, with the reason.
struct UsageError {
  std::string message;
};

std::variant<Options, UsageError> parseArguments(int argc, const char* const* argv);

// The --help text.
std::string usageText();

// Threads to use: -j, or one per core.
unsigned jobsOf(const Options& options);

// Whether -o sends the picture to standard output.
bool toStandardOutput(const Options& options);

// The format of the files whose names the program makes (PNG unless --format says otherwise).
FileFormat generatedFormat(const Options& options);

// How the options ask a card to be painted, on `threads` threads.
CardOptions cardOptionsOf(const Options& options, unsigned threads);

}  // namespace greetcard::cli
