// The bytes of an encoded file in memory (a picture, a film, a recipe), the
// one byte type of the card library and of whoever takes its files: the web
// service sends them as an answer's body as they are, the atomic writer puts
// them on disk.
#pragma once

#include <string>

namespace greetcard {

using Bytes = std::string;

}  // namespace greetcard
