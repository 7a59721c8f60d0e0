#include "manifest.h"

#include <openssl/evp.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "shard_option.h"

namespace greetcard::cli {
namespace {

// Records are gathered and written in pieces of about this size.
constexpr std::size_t kFlushBytes = 64 * 1024;
// Files are read for their digest in pieces of this size.
constexpr std::size_t kReadBytes = 1 << 20;

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string hex(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (unsigned k = 0; k < size; ++k) {
    out += kDigits[bytes[k] >> 4];
    out += kDigits[bytes[k] & 0xF];
  }
  return out;
}

Failure cannotReadFile(const std::string& path, std::string reason) {
  return Failure{FailureKind::CannotRead, "read", path, std::move(reason)};
}

}  // namespace

std::string_view outcomeWord(LineOutcome outcome) {
  switch (outcome) {
    case LineOutcome::Written: return "written";
    case LineOutcome::Skipped: return "skipped";
    case LineOutcome::Duplicate: return "duplicate";
    case LineOutcome::Refused: return "refused";
    case LineOutcome::Failed: return "failed";
    case LineOutcome::NotStarted: return "not_started";
  }
  return "failed";
}

std::optional<LineOutcome> outcomeNamed(std::string_view word) {
  for (const LineOutcome outcome : kLineOutcomes) {
    if (outcomeWord(outcome) == word) return outcome;
  }
  return std::nullopt;
}

// SHA-256 through OpenSSL's libcrypto, which uses the CPU's SHA instructions
// where there are some: several times faster than QCryptographicHash, and the
// digest of every card of a shard that is run again is most of that run's work.
Outcome<FileDigest> digestOf(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return cannotReadFile(path, std::strerror(errno));
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return Failure{FailureKind::CannotMake, "compute the SHA-256 of", path, "the digest could not be started"};
  }
  std::vector<char> piece(kReadBytes);
  FileDigest digest;
  for (;;) {
    const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
    if (got > 0) {
      EVP_DigestUpdate(context.get(), piece.data(), got);
      digest.size += got;
    }
    if (got < piece.size()) break;
  }
  if (std::ferror(file.get())) return cannotReadFile(path, std::strerror(errno));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_DigestFinal_ex(context.get(), md, &size);
  digest.sha256 = hex(md, size);
  return digest;
}

std::string recordJson(const LineRecord& record) {
  QJsonObject object;
  object.insert("line", static_cast<qint64>(record.line));
  object.insert("outcome", text(outcomeWord(record.outcome)));
  if (record.outcome != LineOutcome::Refused) {
    object.insert("name", text(record.name));
    object.insert("file", text(record.file));
  }
  if (!record.reason.empty()) object.insert("reason", text(record.reason));
  if (record.outcome == LineOutcome::Duplicate) object.insert("first_line", static_cast<qint64>(record.firstLine));
  if (record.digest) {
    object.insert("size", static_cast<qint64>(record.digest->size));
    object.insert("sha256", text(record.digest->sha256));
  }
  return compact(object);
}

namespace {

QJsonObject optionsJson(const ManifestHeader& header) {
  QJsonObject options;
  options.insert("format", text(header.format));
  options.insert("scale", header.scale);
  options.insert("year", header.year);
  options.insert("caption", header.caption);
  if (header.filmSeconds) options.insert("duration", *header.filmSeconds);
  if (header.filmFps) options.insert("fps", *header.filmFps);
  return options;
}

}  // namespace

std::optional<std::string> earlierOptionsDiffer(const std::string& path, const ManifestHeader& header) {
  std::ifstream in(path, std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first)) return std::nullopt;
  const QJsonObject earlier = QJsonDocument::fromJson(QByteArray::fromStdString(first)).object();
  if (earlier.value("greetcard_manifest").toInt() != kManifestForm) return std::nullopt;
  if (earlier.value("out_dir").toString() != text(header.outDir)) return std::nullopt;  // other cards
  const QJsonObject before = earlier.value("options").toObject();
  const QJsonObject now = optionsJson(header);
  std::string differences;
  for (const QString& key : now.keys()) {
    if (before.value(key) == now.value(key)) continue;
    const QJsonValue value = before.value(key);
    std::string was = value.isBool()     ? (value.toBool() ? "on" : "off")
                      : value.isDouble() ? QString::number(value.toDouble()).toStdString()
                      : value.isString() ? value.toString().toStdString()
                                         : std::string("not given");
    differences += (differences.empty() ? "" : ", ") + key.toStdString() + " " + was;
  }
  if (differences.empty()) return std::nullopt;
  return differences;
}

std::string headerJson(const ManifestHeader& header) {
  const QJsonObject options = optionsJson(header);
  QJsonObject object;
  object.insert("greetcard_manifest", kManifestForm);
  object.insert("program", text(header.program));
  object.insert("list", text(header.list));
  object.insert("list_sha256", text(header.listSha256));
  object.insert("shard", text(shardText(header.shard)));
  object.insert("out_dir", text(header.outDir));
  object.insert("options", options);
  object.insert("force", header.force);
  return compact(object);
}

Outcome<> ManifestWriter::open(const ManifestHeader& header) {
  if (auto opened = file_.open(); !opened) return opened;
  const std::string line = headerJson(header) + "\n";
  return file_.write(line.data(), line.size());
}

void ManifestWriter::add(const LineRecord& record) {
  const std::string line = recordJson(record) + "\n";
  const std::lock_guard lock(mutex_);
  ++records_;
  ++counts_.of[static_cast<std::size_t>(record.outcome)];
  buffer_ += line;
  if (buffer_.size() >= kFlushBytes) (void)flush();
}

Outcome<> ManifestWriter::flush() {
  if (!failed_ && !buffer_.empty()) {
    if (auto written = file_.write(buffer_.data(), buffer_.size()); !written) failed_ = written.failure();
  }
  buffer_.clear();
  if (failed_) return *failed_;
  return {};
}

Outcome<> ManifestWriter::finish(bool interrupted) {
  const std::lock_guard lock(mutex_);
  QJsonObject end;
  end.insert("end", true);
  end.insert("records", static_cast<qint64>(records_));
  for (const LineOutcome outcome : kLineOutcomes) {
    end.insert(text(outcomeWord(outcome)), static_cast<qint64>(counts_.of[static_cast<std::size_t>(outcome)]));
  }
  end.insert("interrupted", interrupted);
  buffer_ += compact(end) + "\n";
  if (auto flushed = flush(); !flushed) return flushed;
  return file_.commit();
}

}  // namespace greetcard::cli
