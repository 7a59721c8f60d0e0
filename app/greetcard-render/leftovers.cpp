#include "leftovers.h"

#include <string>

#include "card/atomic_file.h"
#include "core/seeding/name.h"

namespace greetcard::cli {
namespace {

// The name whose card file has the stem `stem` (blanks were turned into '_').
std::string nameOfStem(std::string_view stem) {
  std::string name(stem);
  for (char& ch : name) {
    if (ch == '_') ch = ' ';
  }
  return name;
}

}  // namespace

std::size_t removeTemporaryCards(const std::filesystem::path& folder, Format format, const Shard& shard) {
  const std::string_view extension = extensionOf(format);
  return removeLeftovers(folder, [&](std::string_view file) {
    if (!file.ends_with(extension)) return false;
    const std::string name = nameOfStem(file.substr(0, file.size() - extension.size()));
    return !checkName(name) && shardOfName(name, shard.count) == shard.index;
  });
}

}  // namespace greetcard::cli
