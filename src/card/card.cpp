#include "card/card.h"

namespace greetcard {

Card paintCard(std::string_view acceptedName, const CardOptions& options) {
  Card card{makeRecipe(acceptedName), Canvas(kWidth, kHeight)};
  card.picture = paintArt(card.recipe, {.threads = options.threads});
  if (options.caption) printGreeting(card.picture, card.recipe.name, options.year);
  return card;
}

}  // namespace greetcard
