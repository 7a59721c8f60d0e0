// What greetcard-render tells a person on stderr, where its cards go, and the
// checks and writes around them: a folder that must take files, standard
// output.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "card/failure.h"
#include "options.h"

namespace greetcard::cli {

inline constexpr std::string_view kProgramName = "greetcard-render";

// Writes "greetcard-render: <text>" as one line on stderr.
void reportError(const std::string& text);
// Writes the failure's message the same way.
void report(const Failure& failure);

// Creates the output folder with its parents when missing; fails, naming the
// folder and the system's reason, when it cannot be made or is not a folder.
Outcome<> makeOutputFolder(const std::string& folder);

// The folder a file goes into: the folder part of `path`, or the current
// folder (by its full path, for messages) when it has none.
std::filesystem::path folderOf(const std::string& path);

// Whether a folder that exists can take a new file: a temporary file is made
// there and removed. A folder that is missing (or not a folder) is left to
// the write, which names the file; one that exists but refuses a file (a
// read-only mount, no permission) gives
// "cannot write into the output folder DIR: <reason>".
Outcome<> checkFolderTakesFiles(const std::filesystem::path& folder);

// Where the card of `name` goes when -o does not say: NAME and the format's
// extension, blanks turned into '_', in the output folder or the current one.
std::string cardPath(const Options& options, std::string_view name, Format format);

// Writes all the bytes to standard output; a failure (a closed pipe, a full
// device) says "cannot write standard output: <reason>".
Outcome<> writeStandardOutput(std::string_view bytes);

}  // namespace greetcard::cli
