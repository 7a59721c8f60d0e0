#include "card/card.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "card/guarded.h"

namespace greetcard {
namespace {

// Each pixel of `canvas` as a block of `size` x `size` pixels of `out`.
void enlargeInto(const Canvas& canvas, int size, Canvas& out) {
  for (int y = 0; y < canvas.height(); ++y) {
    const std::uint32_t* from = canvas.data() + static_cast<std::size_t>(y) * canvas.width();
    std::uint32_t* first = out.data() + static_cast<std::size_t>(y) * size * out.width();
    for (int x = 0; x < canvas.width(); ++x) std::fill_n(first + x * size, size, from[x]);
    for (int copy = 1; copy < size; ++copy) std::copy_n(first, out.width(), first + copy * out.width());
  }
}

// The card of a name, without the checks.
Card paintAccepted(std::string_view name, const CardOptions& options) {
  Card card{makeRecipe(name), Canvas(0, 0)};
  card.picture = paintArt(card.recipe, {.threads = options.threads, .scale = options.scale});
  printCardGreeting(card.picture, name, options);
  return card;
}

// The name quoted, for a failure that concerns its card.
std::string cardOf(std::string_view name) { return "the card of '" + std::string(name) + "'"; }

}  // namespace

Outcome<> acceptName(std::string_view name) {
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
  return {};
}

Outcome<Card> paintCard(std::string_view name, const CardOptions& options) {
  if (auto accepted = acceptName(name); !accepted) return accepted.failure();
  if (auto checked = checkCardOptions(options); !checked) return checked.failure();
  return guarded("paint", cardOf(name), [&]() -> Outcome<Card> { return paintAccepted(name, options); });
}

void printCardGreeting(Canvas& art, std::string_view acceptedName, const CardOptions& options) {
  if (options.caption) printGreeting(art, acceptedName, options.year, options.scale);
}

Outcome<FilmFrames> filmFrames(const FilmOptions& film) {
  const auto total = static_cast<long long>(std::llround(film.seconds * film.fps));
  const auto holding = static_cast<long long>(std::llround(kFilmHoldSeconds * film.fps));
  if (!std::isfinite(film.seconds) || film.fps < 1 || total - holding < 1 || total > INT_MAX) {
    return refusal("a film of " + std::to_string(film.seconds) + " s at " + std::to_string(film.fps) +
                   " frames a second leaves no frame for the painting");
  }
  return FilmFrames{static_cast<int>(total - holding), static_cast<int>(holding)};
}

Outcome<> writeCardFilm(std::string_view name, const CardOptions& card, const FilmOptions& film, Format format,
                        const std::string& path) {
  const auto refused = [&path](const Failure& failure) {
    return Failure{FailureKind::Refused, "write", path, failure.reason};
  };
  if (auto accepted = acceptName(name); !accepted) return refused(accepted.failure());
  if (auto checked = checkCardOptions(card); !checked) return refused(checked.failure());
  const Outcome<FilmFrames> counted = filmFrames(film);
  if (!counted) return refused(counted.failure());
  const FilmFrames frames = *counted;
  return guarded("write", path, [&]() -> Outcome<> {
    const ScanGeometry geometry(card.scale);
    const int pixelSize = format == Format::Mp4 ? kMp4PixelSize : 1;
    auto opened = openFilm(format, path, {geometry.width * pixelSize, geometry.height * pixelSize, film.fps});
    if (!opened) return opened.failure();
    FilmWriter& writer = **opened;

    const Recipe recipe = makeRecipe(name);
    Canvas canvas(geometry.width, geometry.height);
    Canvas enlarged(geometry.width * pixelSize, pixelSize == 1 ? 0 : geometry.height * pixelSize);
    PixelFields fields = startFields(recipe.palette);
    ArtRows rows(recipe.params, recipe.palette, fields, geometry);
    const auto add = [&]() -> Outcome<> {
      if (film.stop && film.stop()) return Failure{FailureKind::Stopped, "write", path, "stopped before its end"};
      if (pixelSize == 1) return writer.addFrame(canvas.data(), canvas.width());
      enlargeInto(canvas, pixelSize, enlarged);
      return writer.addFrame(enlarged.data(), enlarged.width());
    };
    int painted = 0;
    for (int k = 1; k <= frames.painting; ++k) {
      // Rows shown by frame k, counted in whole numbers so the last frame shows all.
      const auto upTo =
          static_cast<int>((static_cast<long long>(k) * geometry.rows + frames.painting - 1) / frames.painting);
      for (; painted < upTo; ++painted) rows.paint(canvas, painted);
      if (auto added = add(); !added) return added;
    }
    printCardGreeting(canvas, name, card);
    for (int k = 0; k < frames.holding; ++k) {
      if (auto added = add(); !added) return added;
    }
    return writer.finish();
  });
}

}  // namespace greetcard
