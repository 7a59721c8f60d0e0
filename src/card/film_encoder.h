// A film encoder as the film module (greetcard-film.so) makes it, and the
// module's entries, which the card library finds by name when it loads the
// module (film.cpp): what the loader and the module have in common.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "card/bytes.h"
#include "card/failure.h"
#include "card/formats.h"

namespace greetcard {

// Frames per second a film encoder takes: WebP times its frames in whole
// milliseconds, so 1000 is the most. (A card's film offers fewer: see
// kMaxCardFilmFps in card.h.)
inline constexpr int kMinFilmEncoderFps = 1;
inline constexpr int kMaxFilmEncoderFps = 1000;

// Size of every frame in pixels, and frames per second.
struct FilmShape {
  int width;
  int height;
  int fps;
};

// A film made in memory.
class FilmEncoder {
 public:
  virtual ~FilmEncoder() = default;
  // Adds one frame, shown for 1/fps s: width x height pixels, each 0xFFRRGGBB, rows `stride` pixels apart.
  // After a failure the encoder takes no more frames and finish() reports that failure.
  virtual Outcome<> addFrame(const std::uint32_t* pixels, std::ptrdiff_t stride) = 0;
  // Ends the film and gives its bytes. A film needs at least one frame.
  virtual Outcome<Bytes> finish() = 0;
};

using OpenedEncoder = Outcome<std::unique_ptr<FilmEncoder>>;

// The module's entry: an encoder of the format and shape into `opened`.
inline constexpr const char* kFilmModuleEntry = "greetcardOpenFilmEncoder";
using FilmModuleEntry = void (*)(Format format, const FilmShape& shape, OpenedEncoder& opened);

// The module's second entry: the codec libraries that encode a film format,
// with their versions as the module runs them ("libwebp 1.2.4 ..."), into
// `libraries`; "" for a format that is no film.
inline constexpr const char* kFilmModuleLibraries = "greetcardFilmLibraries";
using FilmModuleLibraries = void (*)(Format format, std::string& libraries);

}  // namespace greetcard
