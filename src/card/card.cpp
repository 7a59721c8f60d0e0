/*
 * Ties the card steps together. Names and options are checked before anything is painted. A
 * picture card is painted, greeted and encoded, with its PNG split at the rows above the greeting.
 * A film card is painted row by row into frames that are handed to a film encoder. paintCard and
 * encodeCardFilm run their work inside guarded, and writeCardFilm opens its atomic file before
 * painting, so a path that cannot be written fails first.
 */
#include "card/card.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "card/atomic_file.h"
#include "card/guarded.h"
#include "card/json.h"
#include "core/platform/in_quotes.h"

namespace greetcard {
namespace {

// Each pixel of `canvas` as a block of `size` x `size` pixels of `out`.
void enlargeInto(const Canvas& canvas, int size, Canvas& out) {
  // The first of each source row's `size` output rows is filled pixel by pixel, then copied whole
  // to the rows below it: at size 2, source pixel (3, 1) fills output columns 6..7 of rows 2..3.
  // `out` must be exactly `size` times the canvas on each side.
  for (int y = 0; y < canvas.height(); ++y) {
    const std::uint32_t* from = canvas.data() + static_cast<std::size_t>(y) * canvas.width();
    std::uint32_t* first = out.data() + static_cast<std::size_t>(y) * size * out.width();
    for (int x = 0; x < canvas.width(); ++x) std::fill_n(first + x * size, size, from[x]);
    for (int copy = 1; copy < size; ++copy) std::copy_n(first, out.width(), first + copy * out.width());
  }
}

}  // namespace

Outcome<> acceptName(std::string_view name) {
  // checkName's problem message becomes the refusal; an accepted name gives an empty Outcome.
  if (const auto problem = checkName(name)) return refusal(problem->message());
  return {};
}

Outcome<> checkCardOptions(const CardOptions& options) {
  if (options.scale < 1 || options.scale > kMaxScale) {
    return refusal("a card is painted at a scale of 1 to " + std::to_string(kMaxScale) + ", not " +
                   std::to_string(options.scale));
  }
  if (options.year < kMinYear || options.year > kMaxYear) {
    return refusal("a greeting wishes for a year from " + std::to_string(kMinYear) + " to " +
                   std::to_string(kMaxYear) + ", not " + std::to_string(options.year));
  }
  if (const auto problem = checkAddress(options.address)) return refusal(problem->message());
  return {};
}

Outcome<Card> paintCard(std::string_view name, const CardOptions& options) {
  // Both checks run before guarded, so a refused name or option fails as a refusal; the picture
  // starts as a 0 x 0 canvas that paintArt's result replaces.
  if (auto accepted = acceptName(name); !accepted) return accepted.failure();
  if (auto checked = checkCardOptions(options); !checked) return checked.failure();
  return guarded("paint", "the card of " + inQuotes(name), [&]() -> Outcome<Card> {
    Card card{makeRecipe(name), Canvas(0, 0)};
    card.picture = paintArt(card.recipe, {.threads = options.threads, .scale = options.scale, .progress = options.progress});
    printCardGreeting(card.picture, name, options);
    return card;
  });
}

// Only a picture of exactly kWidth x kHeight times a scale from 1 to kMaxScale counts as a card's
// size; any other size gives no split, and its PNG is compressed whole.
std::optional<int> cardPngTopRows(int width, int height) {
  for (int scale = 1; scale <= kMaxScale; ++scale) {
    if (width == kWidth * scale && height == kHeight * scale) return rowsAboveGreeting(scale);
  }
  return std::nullopt;
}

Outcome<> writeCardPicture(const Canvas& picture, const std::string& path, Format format, const PngTop* top) {
  return writeImage(picture, path, format, {cardPngTopRows(picture.width(), picture.height()), top});
}

Outcome<Bytes> encodeCardPicture(const Canvas& picture, Format format, const PngTop* top) {
  return encodeImage(picture, format, {cardPngTopRows(picture.width(), picture.height()), top});
}

Outcome<> writeCard(const Card& card, const std::string& path, Format format) {
  return writeCardPicture(card.picture, path, format, card.pngTop.get());
}

Outcome<Bytes> encodeCard(const Card& card, Format format) {
  return encodeCardPicture(card.picture, format, card.pngTop.get());
}

void printCardGreeting(Canvas& art, std::string_view acceptedName, const CardOptions& options) {
  if (options.caption) printGreeting(art, acceptedName, options.year, options.scale, options.address);
}

Outcome<FilmFrames> filmFrames(const FilmOptions& film) {
  if (film.fps < kMinCardFilmFps || film.fps > kMaxCardFilmFps) {
    return refusal("a film has " + std::to_string(kMinCardFilmFps) + " to " + std::to_string(kMaxCardFilmFps) +
                   " frames per second, not " + std::to_string(film.fps));
  }
  if (!(film.seconds <= kMaxCardFilmSeconds)) {  // NaN too
    return refusal("a film lasts at most " + shortestNumber(kMaxCardFilmSeconds) + " s, not " +
                   shortestNumber(film.seconds));
  }
  // At 6 s and 30 fps, total is 180 and holding is lround(2 x 30) = 60, which leaves 120 painting
  // frames; at 2.4 s and 1 fps, total is 2 and holding is 2, so the film is refused.
  const auto total = static_cast<int>(std::lround(film.seconds * film.fps));
  const auto holding = static_cast<int>(std::lround(kFilmHoldSeconds * film.fps));
  if (total - holding < 1) {
    return refusal("a film of " + shortestNumber(film.seconds) + " s at " + std::to_string(film.fps) +
                   " frames a second leaves no frame for the painting");
  }
  return FilmFrames{total - holding, holding};
}

// A ceiling division in 64 bits, so k x rows cannot overflow: with 120 painting frames and 500
// rows, frame 1 shows (500 + 119) / 120 = 5 rows and frame 120 shows 60119 / 120 = 500.
int FilmFrames::rowsShownBy(int k, int rows) const {
  // In whole numbers, so that the last frame shows every row.
  return static_cast<int>((static_cast<long long>(k) * rows + painting - 1) / painting);
}

Outcome<Bytes> encodeCardFilm(std::string_view name, const CardOptions& card, const FilmOptions& film, Format format) {
  if (auto accepted = acceptName(name); !accepted) return accepted.failure();
  if (auto checked = checkCardOptions(card); !checked) return checked.failure();
  const Outcome<FilmFrames> counted = filmFrames(film);
  if (!counted) return counted.failure();
  const FilmFrames frames = *counted;
  const std::string what = "make", filmOf = "the film of " + inQuotes(name);
  // Failures from the encoder are relabelled as making this film, keeping their kind and reason.
  const auto named = [&](const Failure& failure) { return Failure{failure.kind, what, filmOf, failure.reason}; };
  return guarded(what, filmOf, [&]() -> Outcome<Bytes> {
    const ScanGeometry geometry(card.scale);
    // MP4 frames are kMp4PixelSize times the card on each side; for WebP, `enlarged` gets zero
    // height and holds no pixels.
    const int pixelSize = format == Format::Mp4 ? kMp4PixelSize : 1;
    auto opened = openFilmEncoder(format, {geometry.width * pixelSize, geometry.height * pixelSize, film.fps});
    if (!opened) return named(opened.failure());
    FilmEncoder& encoder = **opened;

    const Recipe recipe = makeRecipe(name);
    Canvas canvas(geometry.width, geometry.height);
    Canvas enlarged(geometry.width * pixelSize, pixelSize == 1 ? 0 : geometry.height * pixelSize);
    ArtRows rows(recipe, geometry);
    // The stop callback is asked before every frame, holding ones included; each frame is sent as
    // the canvas itself or, for MP4, as its enlargement.
    const auto add = [&]() -> Outcome<> {
      if (film.stop && film.stop()) return Failure{FailureKind::Stopped, what, filmOf, "stopped before its end"};
      if (pixelSize == 1) return encoder.addFrame(canvas.data(), canvas.width());
      enlargeInto(canvas, pixelSize, enlarged);
      return encoder.addFrame(enlarged.data(), enlarged.width());
    };
    int painted = 0;
    for (int k = 1; k <= frames.painting; ++k) {
      // `painted` carries over between frames, so each frame paints only the rows from the
      // previous frame's count up to its own, in order.
      for (const int upTo = frames.rowsShownBy(k, geometry.rows); painted < upTo; ++painted) rows.paint(canvas, painted);
      if (auto added = add(); !added) return named(added.failure());
    }
    // The greeting is printed only after the last painting frame, so only the holding frames show
    // it.
    printCardGreeting(canvas, name, card);
    for (int k = 0; k < frames.holding; ++k) {
      if (auto added = add(); !added) return named(added.failure());
    }
    Outcome<Bytes> bytes = encoder.finish();
    if (!bytes) return named(bytes.failure());
    return std::move(*bytes);
  });
}

Outcome<> writeCardFilm(std::string_view name, const CardOptions& card, const FilmOptions& film, Format format,
                        const std::string& path) {
  // Every failure here, refusals included, is relabelled as writing `path`, keeping its kind and
  // reason.
  const auto named = [&path](const Failure& failure) { return Failure{failure.kind, "write", path, failure.reason}; };
  // What no film can be made of is refused before the file is tried.
  if (auto accepted = acceptName(name); !accepted) return named(accepted.failure());
  if (auto checked = checkCardOptions(card); !checked) return named(checked.failure());
  if (auto counted = filmFrames(film); !counted) return named(counted.failure());
  if (!isFilm(format)) return named(refusal(std::string(formatRow(format).name) + " is not a film format"));
  // The file is opened before any frame is painted, and a failed open is returned as it is; the
  // bytes are committed only once the whole film has been encoded.
  AtomicFile file(path);
  if (auto opened = file.open(); !opened) return opened;
  const Outcome<Bytes> bytes = encodeCardFilm(name, card, film, format);
  if (!bytes) return named(bytes.failure());
  return file.commit(bytes->data(), bytes->size());
}

}  // namespace greetcard
