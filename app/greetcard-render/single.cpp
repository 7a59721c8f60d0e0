#include "single.h"

#include <exception>
#include <set>

#include "card/card.h"
#include "card/recipe_json.h"
#include "exit_status.h"
#include "interrupt.h"
#include "report.h"

namespace greetcard::cli {
namespace {

// Where the card of one NAME goes: its picture (a file or standard output)
// and its film, either or both.
struct Targets {
  std::optional<std::string> picture;  // a path, or "-" for standard output
  ImageFormat pictureFormat = ImageFormat::Png;
  std::optional<std::string> film;
  FilmFormat filmFormat = FilmFormat::WebP;
  bool generated = false;  // a path is made from the name (in --out-dir, when given)
};

Targets targetsOf(const Options& options, const std::string& name) {
  Targets targets;
  if (options.output) {
    targets.picture = *options.output;
    targets.pictureFormat = options.outputFormat;
  }
  if (options.animate) {
    targets.film = *options.animate;
    targets.filmFormat = options.animateFormat;
  }
  // Without -o and --animate the card goes under a name made from NAME, as a
  // picture or as a film; with --recipe alone nothing is written.
  if (!options.output && !options.animate && !options.recipe) {
    const FileFormat format = generatedFormat(options);
    const std::string path = cardPath(options, name, format);
    if (isFilm(format)) {
      targets.film = path;
      targets.filmFormat = filmFormatOf(format);
    } else {
      targets.picture = path;
      targets.pictureFormat = imageFormatOf(format);
    }
    targets.generated = true;
  }
  return targets;
}

// The folders the files go into must take a file, before anything is painted.
bool foldersTakeFiles(const Options& options, const Targets& targets) {
  if (targets.generated && options.outDir && !makeOutputFolder(*options.outDir)) return false;
  std::set<std::filesystem::path> folders;
  if (targets.picture && *targets.picture != kStandardOutput) folders.insert(folderOf(*targets.picture));
  if (targets.film) folders.insert(folderOf(*targets.film));
  for (const auto& folder : folders) {
    if (const auto failure = checkFolderTakesFiles(folder)) {
      report(*failure);
      return false;
    }
  }
  return true;
}

std::optional<Failure> printRecipe(const Recipe& recipe) {
  return writeStandardOutput(QByteArray::fromStdString(recipeJson(recipe) + "\n"));
}

}  // namespace

int runSingle(const Options& options) {
  const std::string& name = *options.name;
  if (const auto problem = checkName(name)) {
    reportError("refused name: " + problem->message());
    return kExitUsage;
  }
  const Targets targets = targetsOf(options, name);
  if (!foldersTakeFiles(options, targets)) return kExitNotWritten;

  bool failed = false;
  const auto fail = [&failed](const Failure& failure) {
    report(failure);
    failed = true;
  };
  const CardOptions card = cardOptionsOf(options, jobsOf(options));
  if (targets.picture) {
    const bool toStdout = *targets.picture == kStandardOutput;
    const std::string& path = *targets.picture;
    std::optional<Failure> failure;
    try {
      const Card painted = paintCard(name, card);
      if (options.recipe) {
        if (const auto notPrinted = printRecipe(painted.recipe)) fail(*notPrinted);
      }
      if (interruptRequested()) {
        reportError("interrupted; nothing written");
        return kExitInterrupted;
      }
      failure = toStdout ? writeStandardOutput(encodeImage(painted.picture, targets.pictureFormat))
                         : writeImage(painted.picture, path, targets.pictureFormat);
    } catch (const std::exception& e) {
      failure = Failure{"render", toStdout ? "standard output" : path, e.what()};
    }
    if (failure) fail(*failure);
  } else if (options.recipe) {
    if (const auto failure = printRecipe(makeRecipe(name))) fail(*failure);
  }

  if (targets.film) {
    if (interruptRequested()) {
      reportError(targets.picture && !failed ? "interrupted; the film was not made" : "interrupted; nothing written");
      return kExitInterrupted;
    }
    std::optional<Failure> failure;
    try {
      // The film's painting runs row by row on one thread, as the window
      // paints; a stop asked for meanwhile gives the film up.
      FilmOptions film = options.film;
      film.stop = interruptRequested;
      failure = writeCardFilm(name, card, film, targets.filmFormat, *targets.film);
    } catch (const std::exception& e) {
      failure = Failure{"render", *targets.film, e.what()};
    }
    if (failure && failure->reason == kFilmStopped) {
      reportError("interrupted; the film was not made");
      return kExitInterrupted;
    }
    if (failure) fail(*failure);
  }
  return failed ? kExitNotWritten : kExitDone;
}

}  // namespace greetcard::cli
