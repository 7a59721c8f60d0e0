// A file written atomically, the one way the card library, the programs and
// the tools put a file on disk: the bytes go to a temporary file in the
// target's folder that takes the target's place only once every byte is
// written and synced to the disk. A failure, or an AtomicFile dropped before
// its commit, leaves no file behind and never destroys an earlier file of
// that name.
//
// On Linux file systems that can make unnamed files (ext4, XFS, Btrfs,
// tmpfs) the temporary file has no name until it is linked into place, so a
// process killed outright (SIGKILL, a node lost, an out-of-memory kill)
// leaves nothing of it. Where they cannot (NFS, for one, as cluster nodes
// often share their output) it is named after the target and six letters or
// digits, "ana.png.Ab3dE9" for "ana.png", and a kill leaves it behind. It
// never has the target's name, so nobody takes it for the file; the
// leftovers functions below find and remove those of the files a program
// owns.
//
// The target's name is followed through symbolic links: the file a link
// points to is replaced, the link stays. A file that replaces an earlier one
// keeps the earlier one's permissions; a new file is made readable and
// writable by everyone the umask lets.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "card/failure.h"

namespace greetcard {

class AtomicFile {
 public:
  // What the temporary file is: unnamed where the file system allows, or
  // named beside the target everywhere (the tests of what a kill leaves).
  enum class Temporary { UnnamedWherePossible, Named };

  explicit AtomicFile(std::string path, Temporary temporary = Temporary::UnnamedWherePossible);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Not committed: the temporary file goes, and nothing else changes.
  ~AtomicFile();

  const std::string& path() const { return path_; }

  // Creates the temporary file, so that a folder that is missing or cannot
  // take the file is found before any work is done for it. A target that is
  // a folder, or a file this process may not write, is refused here too.
  Outcome<> open();

  // Writes every byte (opening first when open() was not called) and puts
  // the file in place. A short write is written again, so a failing one
  // tells the system's reason (a full disk, a file size limit).
  Outcome<> commit(const char* bytes, std::size_t size);

  // A file written in parts: write() adds bytes to the temporary file
  // (opening it first when open() was not called), commit() syncs it and
  // puts it in place. After a failed write the file is given up, and
  // commit() fails with the same failure.
  Outcome<> write(const char* bytes, std::size_t size);
  Outcome<> commit();

 private:
  Failure failure(int error) const;
  Failure fail(int error);
  // Closes and removes the temporary file.
  void giveUp();
  // Makes the temporary file `target_` followed by a dot and six letters or
  // digits; false with errno set when none can be made.
  bool createNamed(unsigned mode);
  // Links the unnamed temporary file in place of the target.
  int linkInPlace();

  std::string path_;                // as given: failures name it
  std::string target_;              // the file replaced: path_ with symbolic links followed
  Temporary kind_;
  std::string temporary_;           // the temporary file's name; empty while it has none
  int fd_ = -1;
  bool done_ = false;               // committed
  std::optional<Failure> failed_;   // the failure that gave the file up
};

// Writes the bytes as the file `path`, atomically; a failure names the path
// and the system's reason.
Outcome<> writeFile(const std::string& path, std::string_view bytes);

// Whether `entry` (a name in a folder) is a temporary file of the file named
// `file` in that folder: the file's name, a dot and six letters or digits.
bool isLeftoverOf(std::string_view entry, std::string_view file);

// Removes from `folder` the temporary files that writers killed outright
// left of the files `whose` takes (by their names, as they are in the
// folder); gives how many were removed. Only for files no other process may
// be writing now: a temporary file that is being written is removed too.
std::size_t removeLeftovers(const std::filesystem::path& folder, const std::function<bool(std::string_view file)>& whose);

// Removes the temporary files of `file` beside it; gives how many.
std::size_t removeLeftoversOf(const std::filesystem::path& file);

}  // namespace greetcard
