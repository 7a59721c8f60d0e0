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
inline constexpr int kEncodingVersion = 1;

// One line naming everything the bytes of the card of `acceptedName`,
// encoded as `format`, depend on: the name, the options that reach the
// picture (threads never do), a film's length and frame rate, this library's
// encoding version and the encoder library (and its version) the format is
// written by. Equal lines give equal bytes; the lines of two different cards
// differ.
std::string encodingKey(std::string_view acceptedName, const CardOptions& card, Format format,
                        const FilmOptions& film = {});

}  // namespace greetcard
