#include "card/atomic_file.h"

#include <QString>

namespace greetcard {

AtomicFile::AtomicFile(std::string path)
    : path_(std::move(path)), file_(QString::fromUtf8(path_.data(), static_cast<qsizetype>(path_.size()))) {}

Failure AtomicFile::failure(const QString& reason) const {
  return Failure{FailureKind::CannotWrite, "write", path_, reason.toStdString()};
}

Outcome<> AtomicFile::open() {
  // Unbuffered plain writes: a failing write tells the system's reason
  // instead of an unspecified error.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failure(file_.errorString());
  return {};
}

Outcome<> AtomicFile::write(const char* bytes, std::size_t size) {
  if (!file_.isOpen()) {
    if (auto opened = open(); !opened) return opened;
  }
  for (std::size_t done = 0; done < size;) {
    const qint64 written = file_.write(bytes + done, static_cast<qint64>(size - done));
    if (written <= 0) {
      const QString reason = file_.errorString();
      file_.cancelWriting();
      return failure(reason);
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

Outcome<> AtomicFile::commit() {
  if (!file_.isOpen()) {
    if (auto opened = open(); !opened) return opened;
  }
  if (!file_.commit()) return failure(file_.errorString());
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

}  // namespace greetcard
