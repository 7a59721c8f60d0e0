#include "card/film.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace greetcard {
namespace {

namespace fs = std::filesystem;

// The module's entry, by name.
constexpr const char* kEntryName = "greetcardOpenFilm";
using Entry = void (*)(Format, const std::string&, const FilmShape&, OpenedFilm&);

// Where the module may be, in the order it is looked for.
std::vector<fs::path> moduleCandidates() {
  std::vector<fs::path> candidates;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path folder = program.parent_path();
    candidates.push_back(folder / kFilmModule);
    candidates.push_back(folder / GREETCARD_FILM_MODULE_FROM_BINDIR / kFilmModule);
  }
  candidates.push_back(fs::path(GREETCARD_FILM_MODULE_BUILD_DIR) / kFilmModule);
  return candidates;
}

// The entry of the module, loaded once for the process (and never unloaded:
// the writers it made run its code), or why it cannot be had.
struct Module {
  Entry entry = nullptr;
  std::string problem;
};

const Module& filmModule() {
  static const Module module = [] {
    Module found;
    std::string tried;
    for (const fs::path& candidate : moduleCandidates()) {
      std::error_code error;
      if (!fs::is_regular_file(candidate, error)) {
        tried += (tried.empty() ? "" : ", ") + candidate.lexically_normal().string();
        continue;
      }
      void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* reason = dlerror();
        found.problem = "cannot load the film module " + candidate.string() + ": " + (reason ? reason : "unknown");
        return found;
      }
      found.entry = reinterpret_cast<Entry>(dlsym(handle, kEntryName));
      if (found.entry == nullptr) found.problem = "the film module " + candidate.string() + " has no writers";
      return found;
    }
    found.problem = "the film module " + std::string(kFilmModule) + " is not installed (looked in " + tried + ")";
    return found;
  }();
  return module;
}

}  // namespace

OpenedFilm openFilm(Format format, const std::string& path, const FilmShape& shape) {
  if (!isFilm(format)) {
    return Failure{FailureKind::Refused, "write", path, std::string(formatRow(format).name) + " is not a film format"};
  }
  const Module& module = filmModule();
  if (module.entry == nullptr) return Failure{FailureKind::CannotMake, "write", path, module.problem};
  OpenedFilm opened = Failure{FailureKind::CannotMake, "write", path, "the film module made no writer"};
  module.entry(format, path, shape, opened);
  return opened;
}

}  // namespace greetcard
