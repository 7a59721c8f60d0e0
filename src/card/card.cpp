#include "card/card.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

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

}  // namespace

Card paintCard(std::string_view acceptedName, const CardOptions& options) {
  Card card{makeRecipe(acceptedName), Canvas(0, 0)};
  card.picture =
      paintArt(card.recipe, {.threads = options.threads, .scale = options.scale, .progress = options.progress});
  printCardGreeting(card.picture, acceptedName, options);
  return card;
}

void printCardGreeting(Canvas& art, std::string_view acceptedName, const CardOptions& options) {
  if (options.caption) printGreeting(art, acceptedName, options.year, options.scale);
}

FilmFrames filmFrames(const FilmOptions& film) {
  const auto total = static_cast<int>(std::lround(film.seconds * film.fps));
  const auto holding = static_cast<int>(std::lround(kFilmHoldSeconds * film.fps));
  if (film.fps < 1 || total - holding < 1) {
    throw std::invalid_argument("a film of " + std::to_string(film.seconds) + " s at " + std::to_string(film.fps) +
                                " frames a second leaves no frame for the painting");
  }
  return {total - holding, holding};
}

std::optional<Failure> writeCardFilm(std::string_view acceptedName, const CardOptions& card, const FilmOptions& film,
                                     FilmFormat format, const std::string& path) {
  const FilmFrames frames = filmFrames(film);
  const ScanGeometry geometry(card.scale);
  const int pixelSize = format == FilmFormat::Mp4 ? kMp4PixelSize : 1;
  auto opened = openFilm(format, path, {geometry.width * pixelSize, geometry.height * pixelSize, film.fps});
  if (auto* failure = std::get_if<Failure>(&opened)) return *failure;
  FilmWriter& writer = *std::get<std::unique_ptr<FilmWriter>>(opened);

  const Recipe recipe = makeRecipe(acceptedName);
  Canvas canvas(geometry.width, geometry.height);
  Canvas enlarged(geometry.width * pixelSize, pixelSize == 1 ? 0 : geometry.height * pixelSize);
  PixelFields fields = startFields(recipe.palette);
  ArtRows rows(recipe.params, recipe.palette, fields, geometry);
  const auto add = [&]() -> std::optional<Failure> {
    if (film.stop && film.stop()) return Failure{"write", path, std::string(kFilmStopped)};
    if (pixelSize == 1) return writer.addFrame(canvas.data(), canvas.width());
    enlargeInto(canvas, pixelSize, enlarged);
    return writer.addFrame(enlarged.data(), enlarged.width());
  };
  int painted = 0;
  for (int k = 1; k <= frames.painting; ++k) {
    // Rows shown by frame k, counted in whole numbers so the last frame shows all.
    const auto upTo = static_cast<int>((static_cast<long long>(k) * geometry.rows + frames.painting - 1) / frames.painting);
    for (; painted < upTo; ++painted) rows.paint(canvas, painted);
    if (auto failure = add()) return failure;
  }
  printCardGreeting(canvas, acceptedName, card);
  for (int k = 0; k < frames.holding; ++k) {
    if (auto failure = add()) return failure;
  }
  return writer.finish();
}

}  // namespace greetcard
