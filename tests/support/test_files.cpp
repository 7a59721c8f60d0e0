/*
 * Gives tests whole-file binary reads and writes and a sorted listing of a folder's entry names.
 * It also gives a scoped file size limit that saves the old limit and SIGXFSZ handler and restores
 * both on destruction.
 */
#include "test_files.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

namespace greetcard::test_support {

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved_);
  // Only the soft limit is lowered. Keeping the hard limit lets the destructor raise the soft
  // limit back.
  const rlimit small{bytes, saved_.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, savedHandler_);
}

}  // namespace greetcard::test_support
