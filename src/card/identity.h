// What the bytes of an encoded card are made from, told without painting it:
// a cache or a web server names a card's bytes by it (an HTTP ETag, say).
#pragma once

#include <string>
#include <string_view>

#include "card/card.h"

namespace greetcard {

// The version of how a card becomes bytes beyond its pixels (which never
// change): raised whenever this library changes how it encodes a format (its
// settings, the chunks it writes, a film's frames).
inline constexpr int kEncodingVersion = 2;

// What a card's bytes depend on besides its name and options: the version of
// the program (and so of the card library built into it), and the libraries
// that encode the format, with their versions.
struct EncodedBy {
  std::string program;  // "greetcard 1.4.0"
  std::string encoder;  // "libdeflate 1.14", "Qt 6.4.2", "libwebp 1.2.4 libwebpmux 1.2.4", ...
};

// Those of this build and this process: PNG by libdeflate and JPEG by
// libjpeg-turbo (their versions as the build found them: the libraries tell
// none at run time), BMP by Qt, films by the codec libraries as the film module runs them
// (filmLibraries; where the module cannot be had, the versions the build
// found, marked so, which name no film the module made).
EncodedBy encodedBy(Format format);

// One line naming everything the bytes of the card of `acceptedName`,
// encoded as `format`, depend on: the name, the options that reach the
// picture (threads never do), a film's length and frame rate, this library's
// encoding version, the program's version and the encoder libraries (and
// their versions) the format is written by. Equal lines give equal bytes; the
// lines of two different cards differ, and so do those of one card encoded by
// another version of the program or of its encoder.
std::string encodingKey(std::string_view acceptedName, const CardOptions& card, Format format,
                        const FilmOptions& film = {});
std::string encodingKey(std::string_view acceptedName, const CardOptions& card, Format format,
                        const FilmOptions& film, const EncodedBy& encodedBy);

}  // namespace greetcard
