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
// Steps 2 to 4 at once: paintCard(text, {.threads = 2}); at four times the
// size, for print: paintCard(text, {.threads = 2, .scale = 4}).
// The painting as a film: writeCardFilm(text, {}, {.seconds = 6, .fps = 30},
// FilmFormat::WebP, "ana.webp").
//
// Steps 1 and 2 need no Qt; the greeting and the encoding need a
// QGuiApplication (the card's font is loaded through Qt).
#pragma once

#include <functional>
#include <string_view>

#include "card/failure.h"
#include "card/film.h"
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
  int scale = 1;              // 1..kMaxScale: the card re-painted at that many times its size
  // Asked as the art is painted, with the share done (see ArtOptions); false
  // gives the painting up, and paintCard throws PaintingStopped.
  std::function<bool(double share)> progress = nullptr;
};

// A painted card and what it was made from.
struct Card {
  Recipe recipe;
  Canvas picture;
};

// The card of a name that checkName accepts: its recipe, its art, and its
// greeting unless left out.
Card paintCard(std::string_view acceptedName, const CardOptions& options = {});

// The greeting of the options printed on a painted art of the card (a copy
// of the art of another name with the same seed is this name's art too).
void printCardGreeting(Canvas& art, std::string_view acceptedName, const CardOptions& options);

// A film of the painting: the rows appearing as the window paints them,
// then the greeting, then the finished card held for kFilmHoldSeconds.
inline constexpr double kFilmHoldSeconds = 2;
inline constexpr double kFilmSeconds = 6;      // length of a film unless told otherwise
inline constexpr int kFilmFramesPerSecond = 30;
struct FilmOptions {
  double seconds = kFilmSeconds;  // the whole film; more than kFilmHoldSeconds
  int fps = kFilmFramesPerSecond;
  // Asked before every frame; when it answers true the film is given up:
  // nothing is written and the failure's reason is kFilmStopped.
  std::function<bool()> stop;
};
inline constexpr std::string_view kFilmStopped = "stopped before its end";

// An MP4 (H.264, 4:2:0) keeps one colour for each 2 x 2 block of its
// pixels, which on a card of one-pixel strokes moves colours by 10 to 30
// levels on average. So an MP4 shows each pixel of the card as a block of
// this many pixels a side: the colour of every card pixel survives, and the
// film is twice the card's size.
inline constexpr int kMp4PixelSize = 2;

// Frames of a film: round(seconds x fps) in all, the last round(2 x fps) of
// them the finished card. Throws std::invalid_argument when no frame is left
// for the painting.
struct FilmFrames {
  int painting;  // frames while the rows appear; frame k (1..painting) shows ceil(k x rows / painting) rows
  int holding;   // frames of the finished card
};
FilmFrames filmFrames(const FilmOptions& film);

// Paints the card of an accepted name as a film (threads of the options
// are not used: the rows are painted in order) and writes it to `path`. A
// WebP film is the card's size; an MP4 film kMp4PixelSize times it.
std::optional<Failure> writeCardFilm(std::string_view acceptedName, const CardOptions& card, const FilmOptions& film,
                                     FilmFormat format, const std::string& path);

}  // namespace greetcard
