// Films of a card's painting: an animated lossless WebP or an H.264 MP4, made
// from frames given one by one, in memory (FilmEncoder) or as a file
// (FilmWriter: the encoder and an AtomicFile).
//
// An encoder keeps the encoded film in memory (some 200 to 300 KB for a 6 s
// card film) and hands it over on finish(). A writer creates its temporary
// file when it is opened, so a folder that is missing or cannot be written is
// found before any frame is made; the film goes to disk on finish(). A
// failure, or a writer dropped before finish(), leaves no file and never
// destroys an earlier file of that name.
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
// pixel wider or taller than its frames, the last column or row repeated. The first MP4 encoder lowers the
// process-wide libav log level to errors, so that libx264's progress notes do not reach the terminal.
//
// The encoders live in the module greetcard-film.so (kFilmModule), loaded on the first film: the codec
// libraries behind them cost nothing to a process that writes pictures only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "card/bytes.h"
#include "card/failure.h"
#include "card/film_encoder.h"
#include "card/formats.h"

namespace greetcard {

// An encoder for a film of the format and shape, or why there is none (a
// picture format or a shape no film can have is refused; a film module that
// cannot be found or loaded fails with kind CannotMake).
Outcome<std::unique_ptr<FilmEncoder>> openFilmEncoder(Format format, const FilmShape& shape);

// A film written to a file.
class FilmWriter {
 public:
  virtual ~FilmWriter() = default;
  // Adds one frame, as FilmEncoder::addFrame.
  virtual Outcome<> addFrame(const std::uint32_t* pixels, std::ptrdiff_t stride) = 0;
  // Ends the film and puts it at its path. Until then the path is untouched; a failure leaves no file
  // and never destroys an earlier file of that name. A film needs at least one frame.
  virtual Outcome<> finish() = 0;
};

// Opens a writer for a film at `path`, or says why it cannot: what
// openFilmEncoder refuses, and a folder that is missing or cannot be written
// (found here, before any frame is made). Every failure names the path.
Outcome<std::unique_ptr<FilmWriter>> openFilm(Format format, const std::string& path, const FilmShape& shape);

// The codec libraries a film format is encoded by, with their versions as
// the film module runs them ("libwebp 1.2.4 libwebpmux 1.2.4"); the module
// is loaded for it (nothing is painted). A picture format is refused; a
// module that cannot be had fails with kind CannotMake.
Outcome<std::string> filmLibraries(Format format);

// File name of the module that holds the film encoders and links the codec libraries. It is looked for
// next to the program, then in the folder the programs install it to (lib/<arch>/greetcard beside bin).
inline constexpr std::string_view kFilmModule = "greetcard-film.so";

}  // namespace greetcard
