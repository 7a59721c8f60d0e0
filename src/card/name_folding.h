// A name as a person types it ("Ana", "Jörg", "O'Neil", "Anna-Maria") folded
// to the letters a card is painted from: capitals made small, accents and
// other marks dropped from Latin letters (ß, æ, ø and ł written as their
// plain letters), apostrophes and hyphens left out. What cannot be folded
// (a digit, another script, a mark of punctuation) keeps the name's reason.
#pragma once

#include <string>
#include <string_view>

#include "card/failure.h"

namespace greetcard {

// The name a typed name is painted as: an accepted name (acceptName takes
// it), equal to `typed` when that is accepted already. A text that folds to
// no accepted name is refused with the reason checkName gives for what it
// folds to (its first character that is still not allowed, or its length),
// so the reason names what the person must change.
Outcome<std::string> foldName(std::string_view typed);

}  // namespace greetcard
