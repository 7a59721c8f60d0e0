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

}  // namespace

int runSingle(const Options& options) {
  const std::string& name = *options.name;
  if (auto accepted = acceptName(name); !accepted) {
    reportError("refused name: " + accepted.failure().message());
    return kExitUsage;
  }
  const Targets targets = targetsOf(options, name);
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

  bool failed = false;
  const auto fail = [&failed](const Failure& failure) {
    report(failure);
    failed = true;
  };
  // One card alone: nothing is kept for another name.
  CardMaker maker;
  const CardOptions card = cardOptionsOf(options, jobsOf(options));
  if (targets.picture) {
    const CardOrder order{.name = name, .options = card, .format = targets.pictureFormat};
    const Outcome<Card> painted = maker.paint(order);
    if (!painted) {
      fail(painted.failure());
    } else {
      if (options.recipe) {
        if (auto printed = printRecipe(painted->recipe); !printed) fail(printed.failure());
      }
      if (interruptRequested()) {
        reportError("interrupted; nothing written");
        return interruptedStatus();
      }
      const Outcome<> written = [&]() -> Outcome<> {
        if (*targets.picture != kStandardOutput) return CardMaker::write(order, *painted, *targets.picture);
        const Outcome<Bytes> bytes = CardMaker::encode(order, *painted);
        if (!bytes) return bytes.failure();
        return writeStandardOutput(*bytes);
      }();
      if (!written) fail(written.failure());
    }
  } else if (options.recipe) {
    if (auto printed = printRecipe(makeRecipe(name)); !printed) fail(printed.failure());
  }

  if (targets.film) {
    if (interruptRequested()) {
      reportError(targets.picture && !failed ? "interrupted; the film was not made" : "interrupted; nothing written");
      return interruptedStatus();
    }
    // The film's painting runs row by row on one thread, as the window
    // paints; a stop asked for meanwhile gives the film up.
    CardOrder order{.name = name, .options = card, .format = targets.filmFormat, .film = options.film};
    order.film.stop = interruptRequested;
    const Outcome<> written = maker.write(order, *targets.film);
    if (!written && written.failure().kind == FailureKind::Stopped) {
      reportError("interrupted; the film was not made");
      return interruptedStatus();
    }
    if (!written) fail(written.failure());
  }
  return failed ? kExitFailed : kExitDone;
}

}  // namespace greetcard::cli
