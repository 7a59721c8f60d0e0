// The files built into greetcard-serve at build time (cmake/EmbedFiles.cmake
// writes their bytes into a generated source): the pages' style, script and
// icon.
#pragma once

#include <cstddef>
#include <string_view>

namespace greetcard::serve {

struct EmbeddedFile {
  std::string_view path;   // relative to app/greetcard-serve/static, with '/' between folders
  std::string_view bytes;  // the file's bytes, exactly
};

// Every built-in file, in the order the build lists them.
extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

}  // namespace greetcard::serve
