// The manifest of a list run: one JSON object a line (JSON Lines) telling
// what became of every line of the list that the run's shard holds, so that
// the manifests of all the shards show whether the whole list was rendered.
//
//   {"force":false,"greetcard_manifest":1,"list":"names.txt","list_sha256":"…",
//    "options":{…},"out_dir":"cards","program":"greetcard-render 1.0.0","shard":"2/4"}
//   {"file":"cards/ana.png","line":3,"name":"ana","outcome":"written","sha256":"…","size":301234}
//   {"file":"cards/ana.png","first_line":3,"line":7,"name":"ana","outcome":"duplicate"}
//   {"line":9,"outcome":"refused","reason":"character 'A' (U+0041) at position 1 …"}
//   …
//   {"duplicate":1,"end":true,…,"records":250,…,"written":240}
//
// (The members of every object stand in the order of their names.)
//
// The first line is the header: the list's SHA-256 (so a check notices a
// list that changed between the shards' runs), the shard, and the options
// that decide the files. The last line closes it with the number of records,
// so a manifest cut short is known as such. The file is written under a
// temporary name and renamed into place at the end of the run, also when a
// run is stopped by SIGINT or SIGTERM; a run killed outright leaves the
// manifest of the run before it, if any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "card/atomic_file.h"
#include "card/failure.h"
#include "core/seeding/shard.h"

namespace greetcard::cli {

// The value of the header's "greetcard_manifest": the form of the file.
inline constexpr int kManifestForm = 1;

// What became of one line.
enum class LineOutcome {
  Written,     // the card was painted and written
  Skipped,     // its file was there already (a run before this one wrote it)
  Duplicate,   // the name of an earlier line: its card is that line's
  Refused,     // no card can be made of the line
  Failed,      // the card could not be made or written
  NotStarted,  // the run was stopped before the line was begun
};
inline constexpr LineOutcome kLineOutcomes[] = {LineOutcome::Written,   LineOutcome::Skipped, LineOutcome::Duplicate,
                                                LineOutcome::Refused,   LineOutcome::Failed,  LineOutcome::NotStarted};

// "written", "skipped", "duplicate", "refused", "failed", "not_started".
std::string_view outcomeWord(LineOutcome outcome);
std::optional<LineOutcome> outcomeNamed(std::string_view word);

// A file's size and SHA-256 (64 hexadecimal digits).
struct FileDigest {
  std::uintmax_t size = 0;
  std::string sha256;
};

// The digest of the file `path`; fails naming the path and the reason.
Outcome<FileDigest> digestOf(const std::string& path);

struct LineRecord {
  std::size_t line = 0;
  LineOutcome outcome = LineOutcome::NotStarted;
  std::string name;                  // the accepted name; empty for a refused line
  std::string file;                  // the card's file; empty for a refused line
  std::string reason;                // why it was refused or failed
  std::size_t firstLine = 0;         // a duplicate: the line whose card it shares
  std::optional<FileDigest> digest;  // written or skipped: the file as it is
};

// What the header says.
struct ManifestHeader {
  std::string program;     // "greetcard-render 1.0.0"
  std::string list;        // the list's path as given
  std::string listSha256;
  Shard shard;
  std::string outDir;      // "" for the current folder
  // The options that decide the files, as their own option spellings say
  // them: "format", "scale", "year", "caption", and for films "duration" and
  // "fps"; and whether --force was given.
  std::string format;
  int scale = 1;
  int year = 0;
  bool caption = true;
  std::optional<double> filmSeconds;
  std::optional<int> filmFps;
  bool force = false;
};

// Counts of the closing line.
struct ManifestCounts {
  std::size_t of[std::size(kLineOutcomes)] = {};
  bool interrupted = false;
};

class ManifestWriter {
 public:
  explicit ManifestWriter(std::string path) : file_(std::move(path)) {}

  const std::string& path() const { return file_.path(); }

  // Creates the temporary file and writes the header: a folder that cannot
  // take the manifest is found before any card is painted.
  Outcome<> open(const ManifestHeader& header);

  // Adds a line's record (from any thread).
  void add(const LineRecord& record);

  // Writes the closing line and renames the manifest into place.
  Outcome<> finish(bool interrupted);

 private:
  // Writes what is buffered. Under mutex_.
  Outcome<> flush();

  AtomicFile file_;
  std::mutex mutex_;
  std::string buffer_;
  std::optional<Failure> failed_;  // the first failed write
  ManifestCounts counts_;
  std::size_t records_ = 0;
};

// The options that decide the files, and the output folder, of an earlier
// manifest at `path` where the header says which they differ from in
// `header`, e.g. "--year 2011": a run again with other options would keep
// cards painted with the earlier ones. Nothing when there is no earlier
// manifest (or it cannot be read) or it agrees.
std::optional<std::string> earlierOptionsDiffer(const std::string& path, const ManifestHeader& header);

// The JSON of a record or a header, one line without its '\n' (for the
// writer and the tests).
std::string recordJson(const LineRecord& record);
std::string headerJson(const ManifestHeader& header);

}  // namespace greetcard::cli
