/*
 * Builds a card's recipe as one JSON object and prints it with jsonText. The object holds the
 * name, the seed, the nine members of its params and a nested palette object. The palette's
 * three-element wave arrays are built by list.
 */
#include "card/recipe_json.h"

#include "card/json.h"

namespace greetcard {
namespace {

template <typename T>
Json list(const std::array<T, 3>& values) {
  Json out = Json::array();
  // Each element is converted to double, so integer and floating arrays are printed by the same
  // number rule.
  for (const T value : values) out.push_back(static_cast<double>(value));
  return out;
}

}  // namespace

std::string recipeJson(const Recipe& recipe) {
  const Params& p = recipe.params;
  const PaletteWaves& w = recipe.palette.waves;
  const Json palette = {{"base", w.base}, {"spread", w.spread}, {"per", list(w.per)}, {"ph", list(w.ph)},
                        {"div", list(w.div)}};
  // The seed is converted to double like every other number the text holds.
  const Json json = {{"name", recipe.name}, {"seed", static_cast<double>(recipe.seed)},
                     {"tip1", p.tip1},      {"tip2", p.tip2},
                     {"tip3", p.tip3},      {"pozic0", p.pozic0},
                     {"fi0", p.fi0},        {"r0", p.r0},
                     {"fak1", p.fak1},      {"fak2", p.fak2},
                     {"fak3", p.fak3},      {"palette", palette}};
  return jsonText(json, 1);
}

}  // namespace greetcard
