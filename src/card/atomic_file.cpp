#include "card/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace greetcard {
namespace {

namespace fs = std::filesystem;

// The letters and digits a temporary file's name ends in, and how many.
constexpr std::string_view kTailCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTailLength = 6;
// Names tried before a temporary file is given up as impossible to name.
constexpr int kNameAttempts = 16;
// Symbolic links followed from a target before the chain is left to the
// system (which refuses a loop).
constexpr int kLinkDepth = 128;

std::string randomTail() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTailCharacters.size() - 1);
  std::string tail(kTailLength, ' ');
  for (char& ch : tail) ch = kTailCharacters[pick(generator)];
  return tail;
}

// The file `path` names, symbolic links followed; `path` itself where the
// chain of links is too long.
std::string followLinks(const std::string& path) {
  fs::path at = path;
  for (int depth = 0; depth < kLinkDepth; ++depth) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(at, error))) return at.string();
    const fs::path link = fs::read_symlink(at, error);
    if (error) return at.string();
    at = link.is_absolute() ? link : at.parent_path() / link;
  }
  return path;
}

std::string folderOf(const std::string& file) {
  const fs::path folder = fs::path(file).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

#if defined(__linux__) && defined(O_TMPFILE)
// An unnamed file is linked into place through its descriptor's entry in
// /proc, so it is made only where /proc is there to do that.
bool canLinkUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}
#endif

}  // namespace

AtomicFile::AtomicFile(std::string path, Temporary temporary) : path_(std::move(path)), kind_(temporary) {}

AtomicFile::~AtomicFile() {
  if (!done_) giveUp();
}

Failure AtomicFile::failure(int error) const {
  return Failure{FailureKind::CannotWrite, "write", path_, std::system_category().message(error)};
}

Failure AtomicFile::fail(int error) {
  failed_ = failure(error);
  giveUp();
  return *failed_;
}

void AtomicFile::giveUp() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool AtomicFile::createNamed(unsigned mode) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = target_ + "." + randomTail();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

Outcome<> AtomicFile::open() {
  if (failed_) return *failed_;
  if (done_) return Failure{FailureKind::CannotWrite, "write", path_, "the file is written already"};
  if (fd_ >= 0) return {};
  target_ = followLinks(path_);
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return failure(EISDIR);
    if (::access(target_.c_str(), W_OK) != 0) return failure(errno);
  }
  // Until it has the earlier file's permissions, the file is the owner's alone.
  const unsigned mode = exists ? 0600 : 0666;
#if defined(__linux__) && defined(O_TMPFILE)
  if (kind_ == Temporary::UnnamedWherePossible && canLinkUnnamedFiles()) {
    fd_ = ::open(folderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
    // A file system (or a kernel) that makes no unnamed files says so with
    // one of these; anything else is the folder's own failure.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR) return failure(errno);
  }
#endif
  if (fd_ < 0 && !createNamed(mode)) return failure(errno);
  if (exists) static_cast<void>(::fchmod(fd_, existing.st_mode & 07777));  // a file system without modes keeps its own
  return {};
}

Outcome<> AtomicFile::write(const char* bytes, std::size_t size) {
  if (auto opened = open(); !opened) return opened;
  for (std::size_t done = 0; done < size;) {
    const ssize_t written = ::write(fd_, bytes + done, size - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(written < 0 ? errno : EIO);
    done += static_cast<std::size_t>(written);
  }
  return {};
}

int AtomicFile::linkInPlace() {
#if defined(__linux__) && defined(O_TMPFILE)
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != EEXIST) return errno;
  // A link never replaces a file: the file gets a name beside the target
  // first, which then replaces the target.
  for (int attempt = 0; attempt < kNameAttempts && temporary_.empty(); ++attempt) {
    const std::string name = target_ + "." + randomTail();
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  if (temporary_.empty()) return EEXIST;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return errno;
  temporary_.clear();
  return 0;
#else
  return EOPNOTSUPP;  // no unnamed file is ever made here
#endif
}

Outcome<> AtomicFile::commit() {
  if (auto opened = open(); !opened) return opened;
  // The bytes reach the disk before the file takes the target's place, so
  // that a crash of the machine leaves the earlier file or the whole new
  // one. A file that cannot be synced at all (EINVAL) is put in place as it
  // is; a failing sync (an I/O error, a full network file system) fails.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) return fail(errno);
  if (temporary_.empty()) {
    if (const int error = linkInPlace(); error != 0) return fail(error);
    ::close(fd_);  // in place on a local file system, whose close reports nothing
    fd_ = -1;
  } else {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
    temporary_.clear();
  }
  done_ = true;
  return {};
}

Outcome<> AtomicFile::commit(const char* bytes, std::size_t size) {
  if (auto written = write(bytes, size); !written) return written;
  return commit();
}

Outcome<> writeFile(const std::string& path, std::string_view bytes) {
  AtomicFile file(path);
  return file.commit(bytes.data(), bytes.size());
}

bool isLeftoverOf(std::string_view entry, std::string_view file) {
  if (entry.size() != file.size() + 1 + kTailLength || !entry.starts_with(file) || entry[file.size()] != '.') {
    return false;
  }
  return entry.substr(file.size() + 1).find_first_not_of(kTailCharacters) == std::string_view::npos;
}

std::size_t removeLeftovers(const fs::path& folder, const std::function<bool(std::string_view file)>& whose) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() <= 1 + kTailLength) continue;
    const std::string_view file = std::string_view(entry).substr(0, entry.size() - 1 - kTailLength);
    if (!isLeftoverOf(entry, file) || !whose(file)) continue;
    std::error_code notFile;
    if (it->is_regular_file(notFile) && fs::remove(it->path(), notFile)) ++count;
  }
  return count;
}

std::size_t removeLeftoversOf(const fs::path& file) {
  const std::string name = file.filename().string();
  return removeLeftovers(file.has_parent_path() ? file.parent_path() : fs::path("."),
                         [&name](std::string_view entry) { return entry == name; });
}

}  // namespace greetcard
