#include "card/identity.h"

#include <QtGlobal>
#include <charconv>

namespace greetcard {
namespace {

// The library a format's bytes come from, with its version: the PNG encoder's
// compressor, Qt's image writers, the film module's codecs (the versions the
// build found).
std::string encoderOf(Format format) {
  switch (formatRow(format).encoder) {
    case Encoder::Png:
      return "libdeflate " GREETCARD_LIBDEFLATE_VERSION;
    case Encoder::QtImage:
      return std::string("Qt ") + qVersion();
    case Encoder::WebP:
      return "libwebp " GREETCARD_LIBWEBP_VERSION;
    case Encoder::Mp4:
      return "libavcodec " GREETCARD_LIBAVCODEC_VERSION " libavformat " GREETCARD_LIBAVFORMAT_VERSION;
  }
  return {};
}

std::string shortest(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

std::string encodingKey(std::string_view acceptedName, const CardOptions& card, Format format,
                        const FilmOptions& film) {
  std::string key = "greetcard encoding " + std::to_string(kEncodingVersion) + "; " +
                    std::string(formatRow(format).name) + " by " + encoderOf(format) +
                    "; caption " + (card.caption ? "yes" : "no") + "; year " + std::to_string(card.year) +
                    "; scale " + std::to_string(card.scale);
  if (isFilm(format)) key += "; film " + shortest(film.seconds) + " s at " + std::to_string(film.fps) + " fps";
  // The name last: it is the only free text, so no name can pass for another field.
  key += "; name ";
  key += acceptedName;
  return key;
}

}  // namespace greetcard
