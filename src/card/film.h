// The painting of a card as a film on disk: an animated lossless WebP or an H.264 MP4.
//
// A writer takes the frames one by one; the encoded film stays in memory (some 200 to 300 KB for a 6 s card
// film) and goes to disk on finish(), into a temporary file in the target's folder (QSaveFile) that is then
// renamed into place. The temporary file is created when the writer is opened, so a folder that is missing
// or cannot be written is found before any frame is made. A failure, or a writer dropped before finish(),
// leaves no file and never destroys an earlier file of that name.
//
// WebP: lossless, so every frame decodes to exactly the pixels given. Frame i starts at
// round(i * 1000 / fps) ms; a fps that does not divide 1000 gives durations that differ by 1 ms (30 fps: 33,
// 34, 33, 33, 34, 33, ...) and the film lasts round(n * 1000 / fps) ms. A frame equal to the one before is
// not stored again: the earlier one is shown longer, so a held picture costs nothing. A film that is one
// picture all through is stored as a still WebP (libwebp's choice: smaller, and it shows the same), which
// has no duration.
//
// MP4: H.264 High profile, yuv420p, constant frame rate (time base 1/fps), moov atom in front. 4:2:0 cannot
// carry an odd width or height (H.264 crops 4:2:0 pictures in steps of 2 pixels), so such a film is one
// pixel wider or taller than its frames, the last column or row repeated. The first MP4 writer lowers the
// process-wide libav log level to errors, so that libx264's progress notes do not reach the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "card/failure.h"
#include "card/formats.h"

namespace greetcard {

// Size of every frame in pixels, and frames per second.
struct FilmShape {
  int width;
  int height;
  int fps;
};

class FilmWriter {
 public:
  virtual ~FilmWriter() = default;
  // Adds one frame, shown for 1/fps s: width x height pixels, each 0xFFRRGGBB, rows `stride` pixels apart.
  // After a failure the writer takes no more frames and finish() reports that failure.
  virtual Outcome<> addFrame(const std::uint32_t* pixels, std::ptrdiff_t stride) = 0;
  // Ends the film and puts it at its path. Until then the path is untouched; a failure leaves no file
  // and never destroys an earlier file of that name. A film needs at least one frame.
  virtual Outcome<> finish() = 0;
};

// A writer, or why there is none.
using OpenedFilm = Outcome<std::unique_ptr<FilmWriter>>;

// Opens a writer for a film at `path`, or says why it cannot (a folder that is missing or cannot be
// written is found here, before any frame is made; a picture format is refused). The writers live in the module greetcard-film.so,
// loaded on the first call (see kFilmModule); a module that cannot be found or loaded is a failure too.
OpenedFilm openFilm(Format format, const std::string& path, const FilmShape& shape);

// File name of the module that holds the film writers and links the codec libraries. It is looked for
// next to the program, then where the programs install it (lib/<arch>/greetcard beside bin), then in
// the build folder.
inline constexpr std::string_view kFilmModule = "greetcard-film.so";

}  // namespace greetcard
