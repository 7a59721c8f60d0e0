#include "report.h"

#include <cstdio>
#include <filesystem>

#include "core/seeding/name.h"

namespace greetcard::cli {

void reportError(const std::string& text) {
  const std::string line = std::string(kProgramName) + ": " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

void report(const Failure& failure) { reportError(failure.message()); }

bool makeOutputFolder(const std::string& folder) {
  const std::optional<Failure> failure = makeFolder(folder, "create the output folder");
  if (failure) report(*failure);
  return !failure;
}

std::string cardPath(const Options& options, std::string_view name, ImageFormat format) {
  const std::string file = fileStemOf(name) + std::string(extensionOf(format));
  return options.outDir ? (std::filesystem::path(*options.outDir) / file).string() : file;
}

}  // namespace greetcard::cli
