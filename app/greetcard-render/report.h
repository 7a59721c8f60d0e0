// What greetcard-render tells a person on stderr, and where its cards go.
#pragma once

#include <string>
#include <string_view>

#include "card/failure.h"
#include "card/image_file.h"
#include "options.h"

namespace greetcard::cli {

inline constexpr std::string_view kProgramName = "greetcard-render";

// Writes "greetcard-render: <text>" as one line on stderr.
void reportError(const std::string& text);
// Writes the failure's message the same way.
void report(const Failure& failure);

// Creates the output folder with its parents when missing. Returns false,
// after reporting the folder and the system's reason, when it cannot be made
// or is not a folder.
bool makeOutputFolder(const std::string& folder);

// Where the card of `name` goes when -o does not say: NAME.png (or .bmp),
// blanks turned into '_', in the output folder or the current one.
std::string cardPath(const Options& options, std::string_view name, ImageFormat format);

}  // namespace greetcard::cli
