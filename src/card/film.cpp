#include "card/film.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "card/atomic_file.h"

namespace greetcard {
namespace {

namespace fs = std::filesystem;

// Where the module may be, in the order it is looked for: beside the
// program, then in the folder the programs install it to, seen from the
// program's folder. Both follow the program wherever its tree is moved.
std::vector<fs::path> moduleCandidates() {
  std::vector<fs::path> candidates;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path folder = program.parent_path();
    candidates.push_back(folder / kFilmModule);
    candidates.push_back(folder / GREETCARD_FILM_MODULE_FROM_BINDIR / kFilmModule);
  }
  return candidates;
}

// The entry of the module, loaded once for the process (and never unloaded:
// the writers it made run its code), or why it cannot be had.
struct Module {
  FilmModuleEntry entry = nullptr;
  FilmModuleLibraries libraries = nullptr;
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
      found.entry = reinterpret_cast<FilmModuleEntry>(dlsym(handle, kFilmModuleEntry));
      found.libraries = reinterpret_cast<FilmModuleLibraries>(dlsym(handle, kFilmModuleLibraries));
      if (found.entry == nullptr || found.libraries == nullptr) {
        found.entry = nullptr;
        found.problem = "the film module " + candidate.string() + " has no encoders";
      }
      return found;
    }
    if (tried.empty()) tried = "no folder: the program's own path is unknown";
    found.problem = "the film module " + std::string(kFilmModule) + " is not installed (looked in " + tried + ")";
    return found;
  }();
  return module;
}

// A film encoder and the file it goes to. Every failure names the file.
class FileFilmWriter final : public FilmWriter {
 public:
  FileFilmWriter(std::unique_ptr<FilmEncoder> encoder, std::unique_ptr<AtomicFile> file)
      : encoder_(std::move(encoder)), file_(std::move(file)) {}

  Outcome<> addFrame(const std::uint32_t* pixels, std::ptrdiff_t stride) override {
    if (failure_) return *failure_;
    return named(encoder_->addFrame(pixels, stride));
  }

  Outcome<> finish() override {
    if (failure_) return *failure_;
    Outcome<Bytes> film = encoder_->finish();
    if (!film) return named(film.failure());
    if (auto committed = file_->commit(film->data(), film->size()); !committed) {
      failure_ = committed.failure();
      return committed;
    }
    return {};
  }

 private:
  // The encoder's failure as a failure to write the file.
  Outcome<> named(const Outcome<>& outcome) {
    if (outcome) return {};
    return Failure{outcome.failure().kind, "write", file_->path(), outcome.failure().reason};
  }

  std::unique_ptr<FilmEncoder> encoder_;
  std::unique_ptr<AtomicFile> file_;
  std::optional<Failure> failure_;  // of the file, which ends the film
};

}  // namespace

namespace {

// The film module for `format`: refused when the format is no film, failed
// when the module cannot be had; a failure names `action` and `subject`.
Outcome<const Module*> filmModuleFor(Format format, const char* action, const char* subject) {
  if (!isFilm(format)) {
    return Failure{FailureKind::Refused, action, subject, std::string(formatRow(format).name) + " is not a film format"};
  }
  const Module& module = filmModule();
  if (module.entry == nullptr) return Failure{FailureKind::CannotMake, action, subject, module.problem};
  return &module;
}

}  // namespace

Outcome<std::unique_ptr<FilmEncoder>> openFilmEncoder(Format format, const FilmShape& shape) {
  const Outcome<const Module*> module = filmModuleFor(format, "encode", "the film");
  if (!module) return module.failure();
  OpenedEncoder opened = Failure{FailureKind::CannotMake, "encode", "the film", "the film module made no encoder"};
  (*module)->entry(format, shape, opened);
  return opened;
}

Outcome<std::string> filmLibraries(Format format) {
  const Outcome<const Module*> module = filmModuleFor(format, "name", "the film's libraries");
  if (!module) return module.failure();
  std::string libraries;
  (*module)->libraries(format, libraries);
  return libraries;
}

Outcome<std::unique_ptr<FilmWriter>> openFilm(Format format, const std::string& path, const FilmShape& shape) {
  OpenedEncoder encoder = openFilmEncoder(format, shape);
  if (!encoder) return Failure{encoder.failure().kind, "write", path, encoder.failure().reason};
  auto file = std::make_unique<AtomicFile>(path);
  if (auto opened = file->open(); !opened) return opened.failure();
  return std::unique_ptr<FilmWriter>(std::make_unique<FileFilmWriter>(std::move(*encoder), std::move(file)));
}

}  // namespace greetcard
