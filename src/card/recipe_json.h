// The recipe of a card as one JSON object, a member a line: every number
// printed as the double it holds, in the shortest form that reads back to the
// same double (jsonText).
#pragma once

#include <string>

#include "core/synth/art.h"

namespace greetcard {

std::string recipeJson(const Recipe& recipe);

}  // namespace greetcard
