#include "single.h"

#include <cstdio>
#include <exception>

#include "card/card.h"
#include "card/recipe_json.h"
#include "exit_status.h"
#include "interrupt.h"
#include "report.h"

namespace greetcard::cli {
namespace {

void printRecipe(const Recipe& recipe) {
  const std::string json = recipeJson(recipe) + "\n";
  std::fputs(json.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int runSingle(const Options& options) {
  const std::string& name = *options.name;
  if (const auto problem = checkName(name)) {
    reportError("refused name: " + problem->message());
    return kExitUsage;
  }
  if (options.recipe && !options.output) {
    printRecipe(makeRecipe(name));
    return kExitDone;
  }

  ImageFormat format = options.format.value_or(ImageFormat::Png);
  std::string path;
  if (options.output) {
    path = *options.output;
    format = options.outputFormat;
  } else {
    if (options.outDir && !makeOutputFolder(*options.outDir)) return kExitNotWritten;
    path = cardPath(options, name, format);
  }

  std::optional<Failure> failure;
  try {
    const Card card = paintCard(name, {.threads = jobsOf(options), .caption = options.caption});
    if (options.recipe) printRecipe(card.recipe);
    if (interruptRequested()) {
      reportError("interrupted; nothing written");
      return kExitInterrupted;
    }
    failure = writeImage(card.picture, path, format);
  } catch (const std::exception& e) {
    failure = Failure{"render", path, e.what()};
  }
  if (failure) {
    report(*failure);
    return kExitNotWritten;
  }
  return kExitDone;
}

}  // namespace greetcard::cli
