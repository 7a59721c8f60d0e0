/*
 * Writes a manifest as JSON lines: a header, one record per list line, then a closing line with
 * totals. ManifestWriter::open writes the header, add buffers records under a mutex, and finish
 * appends the closing line, flushes and commits the file. The same file gives file digests and,
 * before a rerun, compares an earlier manifest's options with the current ones.
 */
#include "manifest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "card/json.h"
#include "card/sha256.h"
#include "shard_option.h"

namespace greetcard::cli {
namespace {

// Records are gathered and written in pieces of about this size.
constexpr std::size_t kFlushBytes = 64 * 1024;
// Files are read for their digest in pieces of this size.
constexpr std::size_t kReadBytes = 1 << 20;

Failure cannotReadFile(const std::string& path, std::string reason) {
  return Failure{FailureKind::CannotRead, "read", path, std::move(reason)};
}

}  // namespace

// These words are the manifest's spelling of each outcome; outcomeNamed reverses them by scanning
// kLineOutcomes, so each word must differ.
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

// The digest of every card of a shard that is run again is most of that
// run's work: SHA-256 takes the CPU's SHA instructions (card/sha256.h).
Outcome<FileDigest> digestOf(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return cannotReadFile(path, std::strerror(errno));
  // The digest state is built inside optional, so a bad_alloc from its construction becomes a
  // Failure instead of leaving the function.
  std::optional<Sha256> sha;
  try {
    sha.emplace();
  } catch (const std::bad_alloc&) {
    return Failure{FailureKind::CannotMake, "compute the SHA-256 of", path, "the digest could not be started"};
  }
  std::vector<char> piece(kReadBytes);
  FileDigest digest;
  for (;;) {
    const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
    if (got > 0) {
      sha->add(piece.data(), got);
      digest.size += got;
    }
    // A short read ends the loop, at end of file or on error; ferror tells which. A 2.5 MiB file
    // takes two full pieces, then a 0.5 MiB piece.
    if (got < piece.size()) break;
  }
  if (std::ferror(file.get())) return cannotReadFile(path, std::strerror(errno));
  digest.sha256 = sha->hex();
  return digest;
}

// A manifest's objects keep their members in the order of their names.
std::string recordJson(const LineRecord& record) {
  JsonSorted object;
  object["line"] = record.line;
  object["outcome"] = outcomeWord(record.outcome);
  // Refused records carry no name or file; check.cpp compares names only for records that are not
  // refused.
  if (record.outcome != LineOutcome::Refused) {
    object["name"] = record.name;
    object["file"] = record.file;
  }
  if (!record.reason.empty()) object["reason"] = record.reason;
  if (record.outcome == LineOutcome::Duplicate) object["first_line"] = record.firstLine;
  if (record.digest) {
    object["size"] = record.digest->size;
    object["sha256"] = record.digest->sha256;
  }
  return jsonText(object);
}

namespace {

JsonSorted optionsJson(const ManifestHeader& header) {
  JsonSorted options = {{"format", header.format}, {"scale", header.scale}, {"year", header.year},
                        {"caption", header.caption}};
  if (header.filmSeconds) options["duration"] = *header.filmSeconds;
  if (header.filmFps) options["fps"] = *header.filmFps;
  return options;
}

// How a value of an earlier manifest's options is told: "on", "off", "6",
// "png"; "not given" for what it did not hold.
std::string toldValue(const JsonSorted& value) {
  if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
  if (value.is_number()) {
    char number[32];
    // %g keeps whole numbers bare: 6 gives "6", 0.5 gives "0.5".
    std::snprintf(number, sizeof number, "%g", value.get<double>());
    return number;
  }
  if (value.is_string()) return value.get<std::string>();
  return "not given";
}

}  // namespace

// Gives nullopt when the file is absent or unreadable, is no manifest, or is for another out_dir.
// Otherwise it lists each current option whose earlier value differs, with that earlier value. An
// option present only in the earlier manifest is not reported, because only the current options
// are walked.
std::optional<std::string> earlierOptionsDiffer(const std::string& path, const ManifestHeader& header) {
  std::ifstream in(path, std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first)) return std::nullopt;
  const Outcome<JsonSorted> read = parseJson(first);
  if (!read || !read->is_object()) return std::nullopt;
  const JsonSorted& earlier = *read;
  if (wholeMember(earlier, "greetcard_manifest") != kManifestForm) return std::nullopt;
  if (stringMember(earlier, "out_dir") != header.outDir) return std::nullopt;  // other cards
  const JsonSorted none;
  const auto earlierOptions = earlier.find("options");
  const JsonSorted& before =
      earlierOptions != earlier.end() && earlierOptions->is_object() ? *earlierOptions : none;
  const JsonSorted options = optionsJson(header);
  std::string differences;
  for (const auto& [key, now] : options.items()) {
    const auto was = before.find(key);  // the end of a value that is no object
    const JsonSorted& value = was != before.end() ? *was : none;
    if (value == now) continue;
    differences += (differences.empty() ? "" : ", ") + key + " " + toldValue(value);
  }
  if (differences.empty()) return std::nullopt;
  return differences;
}

std::string headerJson(const ManifestHeader& header) {
  const JsonSorted object = {{"greetcard_manifest", kManifestForm}, {"program", header.program},
                             {"list", header.list},          {"list_sha256", header.listSha256},
                             {"shard", shardText(header.shard)}, {"out_dir", header.outDir},
                             {"options", optionsJson(header)},   {"force", header.force}};
  return jsonText(object);
}

Outcome<> ManifestWriter::open(const ManifestHeader& header) {
  if (auto opened = file_.open(); !opened) return opened;
  const std::string line = headerJson(header) + "\n";
  return file_.write(line.data(), line.size());
}

void ManifestWriter::add(const LineRecord& record) {
  // The JSON text is built before the lock is taken, so only the counters and the buffer are
  // guarded.
  const std::string line = recordJson(record) + "\n";
  const std::lock_guard lock(mutex_);
  ++records_;
  ++counts_.of[static_cast<std::size_t>(record.outcome)];
  buffer_ += line;
  // A failed write here is kept in failed_ and returned by finish; its result is ignored at this
  // point.
  if (buffer_.size() >= kFlushBytes) (void)flush();
}

// Runs with mutex_ held by add or finish. After a failure, later buffers are dropped unwritten.
Outcome<> ManifestWriter::flush() {
  if (!failed_ && !buffer_.empty()) {
    if (auto written = file_.write(buffer_.data(), buffer_.size()); !written) failed_ = written.failure();
  }
  buffer_.clear();
  if (failed_) return *failed_;
  return {};
}

// The closing line lists a count for every outcome, zeros included. The file is committed only
// when every write succeeded.
Outcome<> ManifestWriter::finish(bool interrupted) {
  const std::lock_guard lock(mutex_);
  JsonSorted end = {{"end", true}, {"records", records_}, {"interrupted", interrupted}};
  for (const LineOutcome outcome : kLineOutcomes) {
    end[std::string(outcomeWord(outcome))] = counts_.of[static_cast<std::size_t>(outcome)];
  }
  buffer_ += jsonText(end) + "\n";
  if (auto flushed = flush(); !flushed) return flushed;
  return file_.commit();
}

}  // namespace greetcard::cli
