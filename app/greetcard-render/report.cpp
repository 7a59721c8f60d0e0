#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "card/atomic_file.h"
#include "core/seeding/name.h"

#include <unistd.h>

namespace greetcard::cli {
namespace {

namespace fs = std::filesystem;

// The file that tries a folder: its temporary file is made and given up,
// so no file of this name is ever written.
constexpr const char* kProbeName = ".greetcard-render-probe";
constexpr const char* kStandardOutputName = "standard output";

}  // namespace

void reportError(const std::string& text) {
  const std::string line = std::string(kProgramName) + ": " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

void report(const Failure& failure) { reportError(failure.message()); }

Outcome<> makeOutputFolder(const std::string& folder) { return makeFolder(folder, "create the output folder"); }

fs::path folderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) return folder;
  std::error_code error;
  const fs::path current = fs::current_path(error);
  return error ? fs::path(".") : current;
}

Outcome<> checkFolderTakesFiles(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return {};
  AtomicFile probe((folder / kProbeName).string());
  const Outcome<> opened = probe.open();  // its temporary file goes with `probe`
  if (opened) return {};
  return Failure{FailureKind::CannotWrite, "write into the output folder", folder.string(), opened.failure().reason};
}

std::string cardPath(const Options& options, std::string_view name, Format format) {
  const std::string file = fileStemOf(name) + std::string(extensionOf(format));
  return options.outDir ? (fs::path(*options.outDir) / file).string() : file;
}

Outcome<> writeStandardOutput(std::string_view bytes) {
  const auto failure = [] { return Failure{FailureKind::CannotWrite, "write", kStandardOutputName, std::strerror(errno)}; };
  // stdio's buffer first (nothing is left there: the recipe flushes), then
  // plain writes, so that every failure comes back with the system's reason.
  if (std::fflush(stdout) != 0) return failure();
  for (std::size_t done = 0; done < bytes.size();) {
    const auto written = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return failure();
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

}  // namespace greetcard::cli
