#include "leftovers.h"

#include <string>

#include "core/seeding/name.h"

namespace greetcard::cli {
namespace {

namespace fs = std::filesystem;

// The six characters the temporary file's name ends in.
constexpr std::size_t kTemporaryTail = 6;

bool isLetterOrDigit(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

// The name whose card file has the stem `stem` (blanks were turned into '_').
std::string nameOfStem(std::string_view stem) {
  std::string name(stem);
  for (char& ch : name) {
    if (ch == '_') ch = ' ';
  }
  return name;
}

bool removed(const fs::path& path) {
  std::error_code error;
  return fs::remove(path, error);
}

}  // namespace

bool isTemporaryOf(std::string_view entry, std::string_view file) {
  if (entry.size() != file.size() + 1 + kTemporaryTail || !entry.starts_with(file) || entry[file.size()] != '.') {
    return false;
  }
  for (const char ch : entry.substr(file.size() + 1)) {
    if (!isLetterOrDigit(ch)) return false;
  }
  return true;
}

std::size_t removeTemporaryCards(const fs::path& folder, Format format, const Shard& shard) {
  const std::string_view extension = extensionOf(format);
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() <= extension.size() + 1 + kTemporaryTail) continue;
    const std::string file = entry.substr(0, entry.size() - 1 - kTemporaryTail);
    if (!file.ends_with(extension) || !isTemporaryOf(entry, file)) continue;
    const std::string name = nameOfStem(std::string_view(file).substr(0, file.size() - extension.size()));
    if (checkName(name) || shardOfName(name, shard.count) != shard.index) continue;
    std::error_code notFile;
    if (it->is_regular_file(notFile) && removed(it->path())) ++count;
  }
  return count;
}

std::size_t removeTemporariesOf(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string name = file.filename().string();
  std::size_t count = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code notFile;
    if (isTemporaryOf(it->path().filename().string(), name) && it->is_regular_file(notFile) && removed(it->path())) {
      ++count;
    }
  }
  return count;
}

}  // namespace greetcard::cli
