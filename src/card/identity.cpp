#include "card/identity.h"

#include "card/film.h"
#include "card/json.h"

namespace greetcard {
namespace {

// The film libraries as the build found them: where the film module cannot
// be loaded. Marked, so that no key of a film the module made matches.
std::string filmLibrariesBuiltWith(Format format) {
  const std::string versions = formatRow(format).encoder == Encoder::WebP
                                   ? "libwebp " GREETCARD_LIBWEBP_VERSION
                                   : "libavcodec " GREETCARD_LIBAVCODEC_VERSION " libavformat " GREETCARD_LIBAVFORMAT_VERSION;
  return versions + " (built with; the film module is not loaded)";
}

// The film libraries of `format` (WebP or MP4) as the film module runs them,
// or as the build found them where the module cannot be loaded. Asked of the
// module once: the libraries of a process never change.
const std::string& filmLibrariesRunning(Format format) {
  const auto running = [](Format film) {
    const Outcome<std::string> libraries = filmLibraries(film);
    return libraries ? *libraries : filmLibrariesBuiltWith(film);
  };
  static const std::string webp = running(Format::WebP), mp4 = running(Format::Mp4);
  return formatRow(format).encoder == Encoder::WebP ? webp : mp4;
}

}  // namespace

EncodedBy encodedBy(Format format) {
  EncodedBy by{.program = "greetcard " GREETCARD_PROGRAM_VERSION, .encoder = {}};
  switch (formatRow(format).encoder) {
    case Encoder::Png:
      by.encoder = "libdeflate " GREETCARD_LIBDEFLATE_VERSION;
      break;
    case Encoder::Jpeg:
      by.encoder = "libjpeg-turbo " GREETCARD_LIBJPEG_VERSION;
      break;
    case Encoder::Bmp:
      by.encoder = "the card library";  // whose version is the program's
      break;
    case Encoder::WebP:
    case Encoder::Mp4:
      by.encoder = filmLibrariesRunning(format);
      break;
  }
  return by;
}

std::string encodingKey(std::string_view acceptedName, const CardOptions& card, Format format,
                        const FilmOptions& film) {
  return encodingKey(acceptedName, card, format, film, encodedBy(format));
}

std::string encodingKey(std::string_view acceptedName, const CardOptions& card, Format format,
                        const FilmOptions& film, const EncodedBy& by) {
  std::string key = "greetcard encoding " + std::to_string(kEncodingVersion) + "; " + by.program + "; " +
                    std::string(formatRow(format).name) + " by " + by.encoder + "; caption " +
                    (card.caption ? "yes" : "no") + "; year " + std::to_string(card.year) + "; scale " +
                    std::to_string(card.scale) + "; address " + card.address;
  if (isFilm(format)) key += "; film " + shortestNumber(film.seconds) + " s at " + std::to_string(film.fps) + " fps";
  // The free texts, the address and the name, can hold no ';', and the name
  // comes last: no name or address can pass for another field.
  key += "; name ";
  key += acceptedName;
  return key;
}

}  // namespace greetcard
