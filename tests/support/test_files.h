// Small file helpers shared by the tests that write and read files.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace greetcard::test_support {

// Every byte of a file (empty when it cannot be read).
std::string readBytes(const std::filesystem::path& path);
// Writes the bytes as the whole file.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);
// The names of a folder's entries, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& folder);

// Lowers this process's file size limit for its lifetime, with SIGXFSZ
// ignored so an oversized write fails with EFBIG instead of ending the
// process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = nullptr;
};

}  // namespace greetcard::test_support
