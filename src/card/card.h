// The card library: the one way from a name to a card. Every program, test
// and benchmark goes through it.
//
//   #include "card/card.h"
//
//   // 1. Accept a name: at most 100 characters, each a small letter a to z or
//   //    a blank. A refused name comes with the reason for a person.
//   if (const auto problem = greetcard::checkName(text)) fail(problem->message());
//
//   // 2. Its recipe: the seed, the palette and the picture's parameters.
//   const greetcard::Recipe recipe = greetcard::makeRecipe(text);
//
//   // 3. Its art, at once on N threads (the pixels never depend on N) ...
//   greetcard::Canvas art = greetcard::paintArt(recipe, threads);
//   //    ... or row by row, as a window shows it being painted:
//   greetcard::PixelFields fields = greetcard::startFields(recipe.palette);
//   greetcard::ArtRows rows(recipe.params, recipe.palette, fields);
//   for (int j = 0; j < greetcard::kScanRows; ++j) rows.paint(art, j);
//
//   // 4. Its greeting, printed over the foot of the picture.
//   greetcard::printGreeting(art, recipe.name);
//
//   // 5. Encoded into a file (atomically; a failure says what, where and why).
//   if (const auto failure = greetcard::writeImage(art, "ana.png", greetcard::ImageFormat::Png))
//     fail(failure->message());
//
// Steps 2 to 4 at once: paintCard(text, {.threads = 2}).
//
// Steps 1 and 2 need no Qt; the greeting and the encoding need a
// QGuiApplication (the card's font is loaded through Qt).
#pragma once

#include <string_view>

#include "card/failure.h"
#include "card/greeting.h"
#include "card/image_file.h"
#include "core/platform/canvas.h"
#include "core/seeding/name.h"
#include "core/synth/art.h"

namespace greetcard {

// How a card is painted.
struct CardOptions {
  unsigned threads = 1;       // threads that paint the art; any count gives the same pixels
  bool caption = true;        // print the greeting over the art
  int year = kGreetingYear;   // the year the greeting wishes for
  int scale = 1;              // card pixels per side of each pixel of the 700 x 525 card
};

// A painted card and what it was made from.
struct Card {
  Recipe recipe;
  Canvas picture;
};

// The card of a name that checkName accepts: its recipe, its art, and its
// greeting unless left out.
Card paintCard(std::string_view acceptedName, const CardOptions& options = {});

}  // namespace greetcard
