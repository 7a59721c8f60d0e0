// A file written atomically, the one way the card library (and the tools)
// put a file on disk: the bytes go to a temporary file in the target's folder
// (QSaveFile) that is renamed over the target only once every byte is
// written. A failure, or an AtomicFile dropped before its commit, leaves no
// file behind and never destroys an earlier file of that name.
#pragma once

#include <QSaveFile>
#include <cstddef>
#include <string>
#include <string_view>

#include "card/failure.h"

namespace greetcard {

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& path() const { return path_; }

  // Creates the temporary file, so that a folder that is missing or cannot
  // take the file is found before any work is done for it.
  Outcome<> open();

  // Writes every byte (opening first when open() was not called) and renames
  // the file into place. A short write is written again, so a failing one
  // tells the system's reason (a full disk, a file size limit).
  Outcome<> commit(const char* bytes, std::size_t size);

  // A file written in parts: write() adds bytes to the temporary file
  // (opening it first when open() was not called), commit() renames it into
  // place. After a failed write the file is given up, and commit() fails too.
  Outcome<> write(const char* bytes, std::size_t size);
  Outcome<> commit();

 private:
  Failure failure(const QString& reason) const;

  std::string path_;
  QSaveFile file_;
};

// Writes the bytes as the file `path`, atomically; a failure names the path
// and the system's reason.
Outcome<> writeFile(const std::string& path, std::string_view bytes);

}  // namespace greetcard
