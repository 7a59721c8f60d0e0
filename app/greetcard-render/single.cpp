#include "single.h"

#include <set>

#include <unistd.h>

#include "card/card.h"
#include "card/card_maker.h"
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
  Format pictureFormat = kDefaultFormat;
  std::optional<std::string> film;
  Format filmFormat = Format::WebP;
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
    const Format format = generatedFormat(options);
    const std::string path = cardPath(options, name, format);
    if (isFilm(format)) {
      targets.film = path;
      targets.filmFormat = format;
    } else {
      targets.picture = path;
      targets.pictureFormat = format;
    }
    targets.generated = true;
  }
  return targets;
}

// The folders the files go into must take a file, before anything is painted.
Outcome<> foldersTakeFiles(const Options& options, const Targets& targets) {
  if (targets.generated && options.outDir) {
    if (auto made = makeOutputFolder(*options.outDir); !made) return made;
  }
  std::set<std::filesystem::path> folders;
  if (targets.picture && *targets.picture != kStandardOutput) folders.insert(folderOf(*targets.picture));
  if (targets.film) folders.insert(folderOf(*targets.film));
  for (const auto& folder : folders) {
    if (auto takes = checkFolderTakesFiles(folder); !takes) return takes;
  }
  return {};
}

// A picture on standard output is bytes for a file or a program; on a
// terminal they would show as a screenful of garbage and could upset it.
bool pictureForATerminal(const Targets& targets) {
  return targets.picture == kStandardOutput && isatty(STDOUT_FILENO) != 0;
}

Outcome<> printRecipe(const Recipe& recipe) {
  return writeStandardOutput(recipeJson(recipe) + "\n");
}

// What became of one part of the card (its picture, its film).
enum class Made { Done, Failed, Interrupted };

// The picture, to its file or to standard output, and the recipe printed from
// its painting before it is written.
Made makePicture(const Options& options, const Targets& targets, CardMaker& maker, const CardOrder& order) {
  const Outcome<Card> painted = maker.paint(order);
  if (!painted) {
    report(painted.failure());
    return Made::Failed;
  }
  Made made = Made::Done;
  if (options.recipe) {
    if (auto printed = printRecipe(painted->recipe); !printed) {
      report(printed.failure());
      made = Made::Failed;
    }
  }
  if (interruptRequested()) {
    reportError("interrupted; nothing written");
    return Made::Interrupted;
  }
  const Outcome<> written = [&]() -> Outcome<> {
    if (*targets.picture != kStandardOutput) return CardMaker::write(order, *painted, *targets.picture);
    const Outcome<Bytes> bytes = CardMaker::encode(order, *painted);
    if (!bytes) return bytes.failure();
    return writeStandardOutput(*bytes);
  }();
  if (!written) {
    report(written.failure());
    return Made::Failed;
  }
  return made;
}

// The film. Its painting runs row by row on one thread, as the window paints;
// a stop asked for meanwhile gives the film up. `pictureWritten` tells what a
// stop before it leaves.
Made makeFilm(const Targets& targets, CardMaker& maker, CardOrder order, bool pictureWritten) {
  if (interruptRequested()) {
    reportError(pictureWritten ? "interrupted; the film was not made" : "interrupted; nothing written");
    return Made::Interrupted;
  }
  order.film.stop = interruptRequested;
  const Outcome<> written = maker.write(order, *targets.film);
  if (!written && written.failure().kind == FailureKind::Stopped) {
    reportError("interrupted; the film was not made");
    return Made::Interrupted;
  }
  if (!written) {
    report(written.failure());
    return Made::Failed;
  }
  return Made::Done;
}

// The exit status of a card refused before anything is painted: a refused
// name, a picture for a terminal, a folder that takes no file.
std::optional<int> refusedBeforePainting(const Options& options, const std::string& name, const Targets& targets) {
  if (auto accepted = acceptName(name); !accepted) {
    reportError("refused name: " + accepted.failure().message());
    return kExitUsage;
  }
  if (pictureForATerminal(targets)) {
    const std::string format(formatRow(targets.pictureFormat).name);
    reportError("standard output is a terminal, which cannot show a " + format +
                " picture; send it to a file or a program (-o - > card." + format +
                ", -o - | viewer) or give -o a file name");
    return kExitUsage;
  }
  if (auto ready = foldersTakeFiles(options, targets); !ready) {
    report(ready.failure());
    return kExitFailed;
  }
  return std::nullopt;
}

}  // namespace

int runSingle(const Options& options) {
  const std::string& name = *options.name;
  const Targets targets = targetsOf(options, name);
  if (const auto status = refusedBeforePainting(options, name, targets)) return *status;

  // One card alone: nothing is kept for another name.
  CardMaker maker;
  const CardOptions card = cardOptionsOf(options, jobsOf(options));
  bool failed = false;
  if (targets.picture) {
    const Made made = makePicture(options, targets, maker, {.name = name, .options = card, .format = targets.pictureFormat});
    if (made == Made::Interrupted) return interruptedStatus();
    failed = made == Made::Failed;
  } else if (options.recipe) {
    if (auto printed = printRecipe(makeRecipe(name)); !printed) {
      report(printed.failure());
      failed = true;
    }
  }
  if (targets.film) {
    const CardOrder order{.name = name, .options = card, .format = targets.filmFormat, .film = options.film};
    const Made made = makeFilm(targets, maker, order, targets.picture && !failed);
    if (made == Made::Interrupted) return interruptedStatus();
    failed = failed || made == Made::Failed;
  }
  return failed ? kExitFailed : kExitDone;
}

}  // namespace greetcard::cli
