#include "check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "card/json.h"
#include "core/platform/in_quotes.h"
#include "core/seeding/name_list.h"
#include "exit_status.h"
#include "manifest.h"
#include "report.h"
#include "shard_option.h"

namespace greetcard::cli {
namespace {

// Lines of one kind named one by one, at most; the rest are counted.
constexpr std::size_t kShownLines = 20;

// A line of the list.
struct ListLine {
  std::string name;  // the accepted name; empty when refused
  bool refused = false;
};

// A record of a manifest, where it came from.
struct Held {
  std::size_t manifest;  // index into the manifests
  LineOutcome outcome;
  std::string name;
  std::string reason;
};

struct Manifest {
  std::string path;
  std::optional<Shard> shard;
  bool current = false;  // made from this version of the list
};

void say(const std::string& text) { std::fputs((text + "\n").c_str(), stdout); }

std::optional<Shard> shardOfText(const std::string& text) {
  const Outcome<Shard> shard = parseShard(text, "shard");
  if (!shard) return std::nullopt;
  return *shard;
}

// Reads one manifest; a manifest that cannot be read, is cut off or malformed
// gives the Failure that says where. Records of a manifest of this list are
// added to `held`.
Outcome<> readManifest(std::size_t index, Manifest& manifest, const std::string& listSha256,
                       std::map<std::size_t, std::vector<Held>>& held, std::vector<std::string>& notes) {
  const auto malformed = [&](std::size_t line, const std::string& what) {
    return Failure{FailureKind::CannotRead, "check the manifest", manifest.path, "line " + std::to_string(line) + ": " + what};
  };
  std::ifstream in(manifest.path, std::ios::binary);
  if (!in) return Failure{FailureKind::CannotRead, "read the manifest", manifest.path, std::strerror(errno)};
  std::string text;
  std::size_t lineNumber = 0;
  bool ended = false;
  std::size_t records = 0;
  std::vector<Held> found;
  std::vector<std::size_t> foundLines;
  while (std::getline(in, text)) {
    ++lineNumber;
    if (ended) return malformed(lineNumber, "more after the closing line");
    const Outcome<JsonSorted> document = parseJson(text);
    if (!document || !document->is_object()) {
      return malformed(lineNumber,
                       "not a JSON object (" + (document ? std::string("another JSON value") : document.failure().reason) + ")");
    }
    const JsonSorted& object = *document;
    if (lineNumber == 1) {
      if (wholeMember(object, "greetcard_manifest") != kManifestForm) {
        return malformed(1, "not the header of a greetcard-render manifest");
      }
      manifest.shard = shardOfText(stringMember(object, "shard"));
      if (!manifest.shard) return malformed(1, "no shard I/N in the header");
      const std::string sha = stringMember(object, "list_sha256");
      manifest.current = sha == listSha256;
      if (!manifest.current) {
        notes.push_back("manifest " + manifest.path + " (shard " + shardText(*manifest.shard) +
                        "): the list changed since it was made (its list's SHA-256 is " + sha.substr(0, 12) +
                        "..., the list's now " + listSha256.substr(0, 12) + "...); its lines are not counted, " +
                        "render its shard again");
      }
      continue;
    }
    if (object.contains("end")) {
      ended = true;
      const std::int64_t said = wholeMember(object, "records").value_or(-1);
      if (said < 0 || static_cast<std::size_t>(said) != records) {
        return malformed(lineNumber, "the closing line counts " + std::to_string(said) + " records, the manifest holds " +
                                         std::to_string(records));
      }
      continue;
    }
    const std::int64_t line = wholeMember(object, "line").value_or(0);
    const auto outcome = outcomeNamed(stringMember(object, "outcome"));
    if (line <= 0 || !outcome) return malformed(lineNumber, "a record without a line number and an outcome");
    ++records;
    found.push_back({index, *outcome, stringMember(object, "name"), stringMember(object, "reason")});
    foundLines.push_back(static_cast<std::size_t>(line));
  }
  if (in.bad()) return Failure{FailureKind::CannotRead, "read the manifest", manifest.path, "read error"};
  if (lineNumber == 0) return malformed(1, "the file is empty");
  if (!ended) {
    return malformed(lineNumber, "the manifest is cut off: it has no closing line (a copy cut short, or the run "
                                 "that wrote it did not end)");
  }
  if (manifest.current) {
    for (std::size_t k = 0; k < found.size(); ++k) held[foundLines[k]].push_back(std::move(found[k]));
  }
  return {};
}

// Names up to kShownLines lines of one kind, then how many more.
class Listing {
 public:
  explicit Listing(std::string kind) : kind_(std::move(kind)) {}
  void add(const std::string& text) {
    if (count_++ < kShownLines) say(kind_ + ": " + text);
  }
  std::size_t count() const { return count_; }
  void close() const {
    if (count_ > kShownLines) say(kind_ + ": and " + std::to_string(count_ - kShownLines) + " more");
  }

 private:
  std::string kind_;
  std::size_t count_ = 0;
};

}  // namespace

int runCheck(const Options& options) {
  const std::string& listPath = *options.namesFile;
  const Outcome<FileDigest> listDigest = digestOf(listPath);
  if (!listDigest) {
    report(Failure{FailureKind::CannotRead, "read the name list", listPath, listDigest.failure().reason});
    return kExitUsage;
  }
  std::ifstream listFile(listPath, std::ios::binary);
  NameListReader reader(listFile);
  std::map<std::size_t, ListLine> lines;
  while (auto entry = reader.next()) lines[entry->line] = {entry->name, entry->problem.has_value()};
  if (reader.readFailed()) {
    report(Failure{FailureKind::CannotRead, "read the name list", listPath, "read error"});
    return kExitUsage;
  }

  std::vector<Manifest> manifests;
  std::map<std::size_t, std::vector<Held>> held;
  std::vector<std::string> notes;
  bool unreadable = false;
  for (const std::string& path : options.manifests) {
    manifests.push_back({path, std::nullopt, false});
    if (auto read = readManifest(manifests.size() - 1, manifests.back(), listDigest->sha256, held, notes); !read) {
      report(read.failure());
      unreadable = true;
    }
  }
  for (const std::string& note : notes) say(note);

  // Shards nobody rendered (when the manifests agree on how many there are).
  std::set<std::uint32_t> counts;
  std::map<std::uint32_t, std::vector<std::string>> pathsOfShard;
  for (const Manifest& m : manifests) {
    if (!m.shard) continue;
    counts.insert(m.shard->count);
    if (m.current) pathsOfShard[m.shard->index].push_back(m.path);
  }
  if (counts.size() > 1) say("the manifests disagree on the number of shards; each line is checked all the same");
  if (counts.size() == 1 && *counts.begin() > 1) {
    for (std::uint32_t index = 0; index < *counts.begin(); ++index) {
      if (!pathsOfShard.contains(index)) {
        say("shard " + shardText(Shard{index, *counts.begin()}) + ": no manifest of this list");
      }
    }
  }

  Listing missing("missing"), notStarted("not started"), failed("failed"), refused("refused"), twice("covered twice"),
      mismatched("another name"), unknown("not in the list");
  std::size_t made = 0;
  for (const auto& [line, entry] : lines) {
    std::string where = "line " + std::to_string(line);
    if (!entry.refused) where.append(" ").append(inQuotes(entry.name));
    const auto found = held.find(line);
    if (found == held.end()) {
      missing.add(where);
      continue;
    }
    const std::vector<Held>& records = found->second;
    if (records.size() > 1) {
      std::string in;
      for (const Held& record : records) in += (in.empty() ? "" : ", ") + manifests[record.manifest].path;
      twice.add(where + " in " + in);
      continue;
    }
    const Held& record = records.front();
    if (!entry.refused && record.outcome != LineOutcome::Refused && record.name != entry.name) {
      mismatched.add(where + ": " + manifests[record.manifest].path + " has " + inQuotes(record.name));
      continue;
    }
    switch (record.outcome) {
      case LineOutcome::Written:
      case LineOutcome::Skipped:
      case LineOutcome::Duplicate:
        ++made;
        break;
      case LineOutcome::Refused:
        refused.add(where + ": " + record.reason);
        break;
      case LineOutcome::Failed:
        failed.add(where + ": " + record.reason);
        break;
      case LineOutcome::NotStarted:
        notStarted.add(where + " (" + manifests[record.manifest].path + ")");
        break;
    }
  }
  for (const auto& [line, records] : held) {
    if (!lines.contains(line)) unknown.add("line " + std::to_string(line) + " of " + manifests[records.front().manifest].path);
  }
  for (const Listing* listing : {&missing, &notStarted, &failed, &refused, &twice, &mismatched, &unknown}) listing->close();

  const std::size_t otherLists = static_cast<std::size_t>(
      std::count_if(manifests.begin(), manifests.end(), [](const Manifest& m) { return m.shard && !m.current; }));
  std::string summary = "lines " + std::to_string(lines.size()) + ": made " + std::to_string(made) + ", missing " +
                        std::to_string(missing.count()) + ", not started " + std::to_string(notStarted.count()) +
                        ", failed " + std::to_string(failed.count()) + ", refused " + std::to_string(refused.count()) +
                        ", covered twice " + std::to_string(twice.count());
  if (mismatched.count() + unknown.count() > 0) {
    summary += ", not of this list " + std::to_string(mismatched.count() + unknown.count());
  }
  summary += "; manifests " + std::to_string(manifests.size());
  if (otherLists > 0) summary += " (" + std::to_string(otherLists) + " of an earlier list)";
  say(summary);
  if (unreadable) return kExitUsage;
  const bool complete = made == lines.size() && twice.count() + mismatched.count() + unknown.count() + otherLists == 0;
  return complete ? kExitDone : kExitFailed;
}

}  // namespace greetcard::cli
