// The film module, greetcard-film.so: the film encoders, built as a module
// of their own that the card library loads when the first film is made. The
// codec libraries behind them (libwebp, libavcodec and the more than a
// hundred libraries it brings) then cost nothing to a process that writes
// pictures only. Its one entry checks the shape and opens the format's
// encoder, as the format table names it.
#include <webp/encode.h>
#include <webp/mux.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <string>

#include "card/film_encoders.h"

namespace greetcard {
namespace {

// Longest side of a frame: WebP's limit, far above any card.
constexpr int kMaxFilmSide = WEBP_MAX_DIMENSION;

// Why a film of this shape cannot be made, or the empty text.
std::string shapeProblem(const FilmShape& shape) {
  if (shape.width < 1 || shape.height < 1 || shape.width > kMaxFilmSide || shape.height > kMaxFilmSide) {
    return "a film frame must be 1 to " + std::to_string(kMaxFilmSide) + " pixels wide and high, not " +
           std::to_string(shape.width) + " x " + std::to_string(shape.height);
  }
  if (shape.fps < kMinFilmEncoderFps || shape.fps > kMaxFilmEncoderFps) {
    return "a film has " + std::to_string(kMinFilmEncoderFps) + " to " + std::to_string(kMaxFilmEncoderFps) +
           " frames per second, not " + std::to_string(shape.fps);
  }
  return {};
}

// A library's version number as "major.minor.micro", from libwebp's
// 0xMMmmpp or libav's AV_VERSION_INT packing (8 bits each).
std::string dotted(unsigned version) {
  return std::to_string((version >> 16) & 0xFFu) + "." + std::to_string((version >> 8) & 0xFFu) + "." +
         std::to_string(version & 0xFFu);
}

}  // namespace
}  // namespace greetcard

// The versions of the libraries this process runs, which a security update
// may change under an unchanged program: what a film's bytes are made by.
extern "C" __attribute__((visibility("default"))) void greetcardFilmLibraries(greetcard::Format format,
                                                                             std::string& libraries) {
  using namespace greetcard;
  switch (formatRow(format).encoder) {
    case Encoder::WebP:
      libraries = "libwebp " + dotted(static_cast<unsigned>(WebPGetEncoderVersion())) + " libwebpmux " +
                  dotted(static_cast<unsigned>(WebPGetMuxVersion()));
      return;
    case Encoder::Mp4:
      // libx264, behind libavcodec, tells no version at run time; its build
      // number is in the name of the library libavcodec links, so a new one
      // comes with a new libavcodec.
      libraries = "libavcodec " + dotted(avcodec_version()) + " libavformat " + dotted(avformat_version()) +
                  " libswscale " + dotted(swscale_version());
      return;
    case Encoder::Png:
    case Encoder::Bmp:
    case Encoder::Jpeg:
      break;
  }
  libraries.clear();
}

extern "C" __attribute__((visibility("default"))) void greetcardOpenFilmEncoder(greetcard::Format format,
                                                                               const greetcard::FilmShape& shape,
                                                                               greetcard::OpenedEncoder& opened) {
  using namespace greetcard;
  if (std::string problem = shapeProblem(shape); !problem.empty()) {
    opened = Failure{FailureKind::Refused, "encode", "the film", std::move(problem)};
    return;
  }
  switch (formatRow(format).encoder) {
    case Encoder::WebP:
      opened = openWebPEncoder(shape);
      return;
    case Encoder::Mp4:
      opened = openMp4Encoder(shape);
      return;
    case Encoder::Png:
    case Encoder::Bmp:
    case Encoder::Jpeg:
      break;
  }
  opened = Failure{FailureKind::Refused, "encode", "the film", std::string(formatRow(format).name) + " is not a film format"};
}
