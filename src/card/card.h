// The card library: the one way from a name to a card. Every program, test
// and benchmark goes through it: accept a name (acceptName), make its recipe
// (makeRecipe), paint its art (paintArt, or row by row with ArtRows), print
// its greeting (printGreeting), encode it in memory as Bytes (encodeCard) or
// atomically to a file (writeCard); all of that
// at once (paintCard); the cards of many names sharing their paintings
// (ArtStore, card/art_store.h);
// the film of the painting (encodeCardFilm, writeCardFilm); the formats
// (card/formats.h).
// examples/card_example.cpp shows each step; the build compiles it and the
// tests run it.
//
// Every call that can fail answers with an Outcome (card/failure.h): the
// value, or a Failure that says what, where and why, and whose kind tells
// the caller what to do. No exception leaves these calls.
//
// No toolkit: the greeting is printed by the core's own text printer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "card/bytes.h"
#include "card/failure.h"
#include "card/film.h"
#include "card/greeting.h"
#include "card/image_file.h"
#include "core/platform/canvas.h"
#include "core/seeding/name.h"
#include "core/synth/art.h"

namespace greetcard {

// Whether a card can be made of `name`: at most kMaxNameLength characters,
// each a small letter a to z or a blank. A refused name is a Failure of kind
// Refused whose message names the first offending character and its
// position, or the length.
Outcome<> acceptName(std::string_view name);

// How a card is painted.
struct CardOptions {
  unsigned threads = 1;       // threads that paint the art; any count gives the same pixels
  bool caption = true;        // print the greeting over the art
  int year = kGreetingYear;   // the year the greeting wishes for, kMinYear..kMaxYear
  int scale = 1;              // 1..kMaxScale: the card re-painted at that many times its size
  std::string address = std::string(kMakerAddress);  // the address at the end of the greeting (kAddressRules)
  // Asked as the art is painted, with the share done (see ArtOptions); false
  // gives the painting up, and paintCard answers with a CannotMake failure
  // ("the painting was stopped before its end").
  std::function<bool(double share)> progress = nullptr;
};

// Whether the options can be painted: a scale or a year out of its range, or
// an address checkAddress refuses, is refused.
Outcome<> checkCardOptions(const CardOptions& options);

// A painted card and what it was made from.
struct Card {
  Recipe recipe;
  Canvas picture;
  // The art's rows above the greeting, compressed as the start of the
  // card's PNG, when an ArtStore kept the art for other names of its seed:
  // writeCard takes them instead of compressing them again. Empty for a card
  // painted alone.
  std::shared_ptr<const PngTop> pngTop = nullptr;
};

// The card of a name: its recipe, its art, and its greeting unless left out.
// A name acceptName refuses, or options checkCardOptions refuses, are
// refused; running out of memory or threads fails with kind CannotMake.
// Cards of many names paint names that share a seed once through an ArtStore
// (card/art_store.h), whose paint gives exactly this card.
Outcome<Card> paintCard(std::string_view name, const CardOptions& options = {});

// The rows at the top of a card's picture (of a card's size at some scale)
// that its PNG compresses on their own: those above the greeting, which
// every card of one painting has in common. None for another picture, which
// is compressed whole.
std::optional<int> cardPngTopRows(int width, int height);

// A card's picture written to `path` atomically. Every PNG of a card is
// split at cardPngTopRows, wherever it is made, and is the same file whether
// its top rows were compressed for it or, as `top`, for another card of its
// painting.
Outcome<> writeCardPicture(const Canvas& picture, const std::string& path, Format format, const PngTop* top = nullptr);
// The same file in memory.
Outcome<Bytes> encodeCardPicture(const Canvas& picture, Format format, const PngTop* top = nullptr);

// The card's picture written to `path` atomically (writeCardPicture). A card
// of a kept art written as a PNG takes the art's top rows as compressed
// once, for all the names of its seed, and compresses only the rows of its
// greeting.
Outcome<> writeCard(const Card& card, const std::string& path, Format format);
// The same file in memory.
Outcome<Bytes> encodeCard(const Card& card, Format format);

// The greeting of the options printed on a painted art of the card (a copy
// of the art of another name with the same seed is this name's art too).
void printCardGreeting(Canvas& art, std::string_view acceptedName, const CardOptions& options);

// A film of the painting: the rows appearing as the window paints them,
// then the greeting, then the finished card held for kFilmHoldSeconds.
inline constexpr double kFilmHoldSeconds = 2;
inline constexpr double kFilmSeconds = 6;      // length of a film unless told otherwise
inline constexpr int kFilmFramesPerSecond = 30;
// What a card's film may be: its frames per second, and its longest length
// (the shortest is just over kFilmHoldSeconds). The film encoders take more
// frames a second (kMaxFilmEncoderFps); a card's film offers fewer.
inline constexpr int kMinCardFilmFps = 1;
inline constexpr int kMaxCardFilmFps = 120;
inline constexpr double kMaxCardFilmSeconds = 600;
struct FilmOptions {
  double seconds = kFilmSeconds;  // the whole film; more than kFilmHoldSeconds, at most kMaxCardFilmSeconds
  int fps = kFilmFramesPerSecond;  // kMinCardFilmFps..kMaxCardFilmFps
  // Asked before every frame; when it answers true the film is given up:
  // nothing is written and the failure is of kind Stopped.
  std::function<bool()> stop = {};
};

// An MP4 (H.264, 4:2:0) keeps one colour for each 2 x 2 block of its
// pixels, which on a card of one-pixel strokes moves colours by 10 to 30
// levels on average. So an MP4 shows each pixel of the card as a block of
// this many pixels a side: the colour of every card pixel survives, and the
// film is twice the card's size.
inline constexpr int kMp4PixelSize = 2;

// Frames of a film: round(seconds x fps) in all, the last round(2 x fps) of
// them the finished card. Refused when the frames per second or the length
// are out of their range, or no frame is left for the painting.
struct FilmFrames {
  int painting;  // frames while the rows appear
  int holding;   // frames of the finished card

  // The rows of a scan of `rows` rows that painting frame k (1..painting)
  // shows: ceil(k x rows / painting), so each frame adds the same share, give
  // or take a row, and the last shows all.
  int rowsShownBy(int k, int rows) const;
};
Outcome<FilmFrames> filmFrames(const FilmOptions& film);

// The card of a name painted as a film of a film format, in memory (threads
// of the options are not used: the rows are painted in order). A WebP film is
// the card's size; an MP4 film kMp4PixelSize times it.
Outcome<Bytes> encodeCardFilm(std::string_view name, const CardOptions& card, const FilmOptions& film, Format format);

// The same film written to `path`, atomically. A folder that cannot take the
// file is found before any frame is painted; every failure names the path.
Outcome<> writeCardFilm(std::string_view name, const CardOptions& card, const FilmOptions& film, Format format,
                        const std::string& path);

}  // namespace greetcard
