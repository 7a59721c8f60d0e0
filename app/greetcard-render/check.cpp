/*
 * Checks a name list's manifests against the list: each list line is judged made, or named under
 * what went wrong, and an exit status is chosen. The list is read first because its SHA-256
 * decides which manifests count. A manifest whose header names another digest is still checked
 * through to its closing line, but its records are dropped. Records of the kept manifests are
 * merged by list line number into one map. judgeLines then walks the list and that map, and each
 * Listing prints its lines as they are added. runCheck adds the summary and picks the status.
 */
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
  // Set when the list reader reported a problem for the line; judgeLine then shows the line number
  // without a name and skips the name comparison.
  bool refused = false;
};

// A record of a manifest, where it came from.
struct Held {
  std::size_t manifest;  // index into the manifests
  LineOutcome outcome;
  std::string name;
  // Copied from the record's "reason" member; printed only for refused and failed lines.
  std::string reason;
};

// shard stays empty until a header parses. A manifest that failed before that is left out of
// tellShardsNotRendered and of runCheck's count of earlier-list manifests.
struct Manifest {
  std::string path;
  std::optional<Shard> shard;
  bool current = false;  // made from this version of the list
};

// The check's findings go to standard output, one line per call; failures go through report.
void say(const std::string& text) { std::fputs((text + "\n").c_str(), stdout); }

// The parse failure's reason is dropped; readManifest gives its own "no shard I/N" message
// instead.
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
  // Every format error is a CannotRead Failure that carries the manifest's path and its 1-based
  // physical line number.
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
    // Anything after the closing line rejects the whole manifest, so text appended after it is not
    // silently counted.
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
    // The closing line is found by the presence of "end" whatever its value. Its "records" must
    // equal the record lines read: 3 record lines with "records": 3 passes, while "records": 2, or
    // a missing count (taken as -1), fails.
    if (object.contains("end")) {
      ended = true;
      const std::int64_t said = wholeMember(object, "records").value_or(-1);
      if (said < 0 || static_cast<std::size_t>(said) != records) {
        return malformed(lineNumber, "the closing line counts " + std::to_string(said) + " records, the manifest holds " +
                                         std::to_string(records));
      }
      continue;
    }
    // A missing line number defaults to 0, and an unknown outcome word gives nullopt; either
    // rejects the manifest.
    const std::int64_t line = wholeMember(object, "line").value_or(0);
    const auto outcome = outcomeNamed(stringMember(object, "outcome"));
    if (line <= 0 || !outcome) return malformed(lineNumber, "a record without a line number and an outcome");
    // Counted for current and earlier-list manifests alike, so both get the closing-line check.
    ++records;
    found.push_back({index, *outcome, stringMember(object, "name"), stringMember(object, "reason")});
    foundLines.push_back(static_cast<std::size_t>(line));
  }
  // bad() separates an I/O error from the normal end of file that stops getline.
  if (in.bad()) return Failure{FailureKind::CannotRead, "read the manifest", manifest.path, "read error"};
  if (lineNumber == 0) return malformed(1, "the file is empty");
  if (!ended) {
    return malformed(lineNumber, "the manifest is cut off: it has no closing line (a copy cut short, or the run "
                                 "that wrote it did not end)");
  }
  // Records wait in found until the whole manifest has validated, so a malformed manifest adds
  // nothing to held. The same line number from two manifests appends a second Held, which
  // judgeLine reports as covered twice.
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
    // count_ grows on every add, but only the first kShownLines are printed; count() stays the
    // full total for the summary.
    if (count_++ < kShownLines) say(kind_ + ": " + text);
  }
  std::size_t count() const { return count_; }
  // Call after the last add: 25 adds print 20 lines here, then "and 5 more".
  void close() const {
    if (count_ > kShownLines) say(kind_ + ": and " + std::to_string(count_ - kShownLines) + " more");
  }

 private:
  std::string kind_;
  std::size_t count_ = 0;
};

// The lines of the list, by line number, and its digest.
struct ListRead {
  std::string sha256;
  std::map<std::size_t, ListLine> lines;
};

// The digest comes from its own pass over the file; the lines come from a second open. Refused
// lines stay in the map, so they count toward the list's total.
Outcome<ListRead> readList(const std::string& listPath) {
  const Outcome<FileDigest> listDigest = digestOf(listPath);
  if (!listDigest) return Failure{FailureKind::CannotRead, "read the name list", listPath, listDigest.failure().reason};
  ListRead list{listDigest->sha256, {}};
  std::ifstream listFile(listPath, std::ios::binary);
  NameListReader reader(listFile);
  while (auto entry = reader.next()) list.lines[entry->line] = {entry->name, entry->problem.has_value()};
  if (reader.readFailed()) return Failure{FailureKind::CannotRead, "read the name list", listPath, "read error"};
  return list;
}

// What the manifests hold of the list, by line number.
struct ManifestsRead {
  std::vector<Manifest> manifests;
  std::map<std::size_t, std::vector<Held>> held;
  bool unreadable = false;  // one of them could not be read (said)
};

ManifestsRead readManifests(const std::vector<std::string>& paths, const std::string& listSha256) {
  ManifestsRead read;
  std::vector<std::string> notes;
  for (const std::string& path : paths) {
    read.manifests.push_back({path, std::nullopt, false});
    // The Manifest is pushed before reading and kept even when reading fails, so each
    // Held::manifest index stays valid.
    if (auto one = readManifest(read.manifests.size() - 1, read.manifests.back(), listSha256, read.held, notes); !one) {
      report(one.failure());
      read.unreadable = true;
    }
  }
  // Notes about earlier-list manifests are printed after every failure report.
  for (const std::string& note : notes) say(note);
  return read;
}

// Shards nobody rendered (when the manifests agree on how many there are).
void tellShardsNotRendered(const std::vector<Manifest>& manifests) {
  // counts takes the shard count of every parsed header, including earlier lists. pathsOfShard
  // takes only current manifests, so a shard covered only by an earlier-list manifest is named as
  // missing. With counts {4} and current shards 0, 1 and 3, shard index 2 is named.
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
}

// The verdict on every line of the list: made, or listed under what is wrong.
struct Verdicts {
  // add prints at once, so lines of different kinds appear interleaved in list order; only the
  // "and N more" lines come at the end, in this order.
  Listing missing{"missing"}, notStarted{"not started"}, failed{"failed"}, refused{"refused"},
      twice{"covered twice"}, mismatched{"another name"}, unknown{"not in the list"};
  std::size_t made = 0;
};

// Checks run in this order: no record means missing; more than one record means covered twice,
// whatever the outcomes; a name differing from the list's means another name. The outcome decides
// only after these. Written, skipped and duplicate all count as made.
void judgeLine(Verdicts& v, std::size_t line, const ListLine& entry, const ManifestsRead& read) {
  std::string where = "line " + std::to_string(line);
  if (!entry.refused) where.append(" ").append(inQuotes(entry.name));
  const auto found = read.held.find(line);
  if (found == read.held.end()) return v.missing.add(where);
  const std::vector<Held>& records = found->second;
  if (records.size() > 1) {
    std::string in;
    for (const Held& record : records) in += (in.empty() ? "" : ", ") + read.manifests[record.manifest].path;
    return v.twice.add(where + " in " + in);
  }
  const Held& record = records.front();
  // The names are compared only when neither the list nor the record refused the line, since a
  // refused record carries no name.
  if (!entry.refused && record.outcome != LineOutcome::Refused && record.name != entry.name) {
    return v.mismatched.add(where + ": " + read.manifests[record.manifest].path + " has " + inQuotes(record.name));
  }
  switch (record.outcome) {
    case LineOutcome::Written:
    case LineOutcome::Skipped:
    case LineOutcome::Duplicate:
      ++v.made;
      break;
    case LineOutcome::Refused:
      v.refused.add(where + ": " + record.reason);
      break;
    case LineOutcome::Failed:
      v.failed.add(where + ": " + record.reason);
      break;
    case LineOutcome::NotStarted:
      v.notStarted.add(where + " (" + read.manifests[record.manifest].path + ")");
      break;
  }
}

// The list's lines are judged in ascending line order. Line numbers held by a manifest but absent
// from the list are named with the first record's manifest.
Verdicts judgeLines(const std::map<std::size_t, ListLine>& lines, const ManifestsRead& read) {
  Verdicts v;
  for (const auto& [line, entry] : lines) judgeLine(v, line, entry, read);
  for (const auto& [line, records] : read.held) {
    if (!lines.contains(line)) {
      v.unknown.add("line " + std::to_string(line) + " of " + read.manifests[records.front().manifest].path);
    }
  }
  for (const Listing* listing : {&v.missing, &v.notStarted, &v.failed, &v.refused, &v.twice, &v.mismatched, &v.unknown}) {
    listing->close();
  }
  return v;
}

// Lines under another name and lines not in the list are summed into one "not of this list"
// figure, shown only when nonzero.
std::string summaryOf(std::size_t lines, const Verdicts& v, std::size_t manifests, std::size_t otherLists) {
  std::string summary = "lines " + std::to_string(lines) + ": made " + std::to_string(v.made) + ", missing " +
                        std::to_string(v.missing.count()) + ", not started " + std::to_string(v.notStarted.count()) +
                        ", failed " + std::to_string(v.failed.count()) + ", refused " + std::to_string(v.refused.count()) +
                        ", covered twice " + std::to_string(v.twice.count());
  if (v.mismatched.count() + v.unknown.count() > 0) {
    summary += ", not of this list " + std::to_string(v.mismatched.count() + v.unknown.count());
  }
  summary += "; manifests " + std::to_string(manifests);
  if (otherLists > 0) summary += " (" + std::to_string(otherLists) + " of an earlier list)";
  return summary;
}

}  // namespace

// A list that cannot be read ends with kExitUsage before any manifest is opened. An unreadable
// manifest also gives kExitUsage, but only after the summary is printed.
int runCheck(const Options& options) {
  const Outcome<ListRead> list = readList(*options.namesFile);
  if (!list) {
    report(list.failure());
    return kExitUsage;
  }
  const ManifestsRead read = readManifests(options.manifests, list->sha256);
  tellShardsNotRendered(read.manifests);
  const Verdicts v = judgeLines(list->lines, read);
  // Counts only manifests whose header parsed and whose list digest differs.
  const auto otherLists = static_cast<std::size_t>(std::count_if(
      read.manifests.begin(), read.manifests.end(), [](const Manifest& m) { return m.shard && !m.current; }));
  say(summaryOf(list->lines.size(), v, read.manifests.size(), otherLists));
  if (read.unreadable) return kExitUsage;
  // Complete needs every list line made and nothing covered twice, under another name, not in the
  // list, or in an earlier-list manifest.
  const bool complete =
      v.made == list->lines.size() && v.twice.count() + v.mismatched.count() + v.unknown.count() + otherLists == 0;
  return complete ? kExitDone : kExitFailed;
}

}  // namespace greetcard::cli
