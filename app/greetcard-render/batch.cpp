#include "batch.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdlib>
#include <optional>

#include "card/card_maker.h"
#include "card/atomic_file.h"
#include "card/card.h"
#include "console.h"
#include "core/seeding/list_walk.h"
#include "exit_status.h"
#include "interrupt.h"
#include "leftovers.h"
#include "manifest.h"
#include "report.h"
#include "shard_option.h"
#include "worker_pool.h"

#include <unistd.h>

namespace greetcard::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kStdinName = "-";
// How often the progress bar is redrawn while no card finishes.
constexpr std::chrono::milliseconds kProgressTick{200};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Failure cannotRead(const std::string& path, std::string reason) {
  return Failure{FailureKind::CannotRead, "read the name list", path, std::move(reason)};
}

// Opens a list file, or says why it cannot be read.
Outcome<> openList(const std::string& path, std::ifstream& file) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return cannotRead(path, error.message());
  if (fs::is_directory(status)) return cannotRead(path, std::make_error_code(std::errc::is_a_directory).message());
  errno = 0;
  file.open(path, std::ios::binary);
  if (!file) return cannotRead(path, errno != 0 ? std::string(std::strerror(errno)) : std::string("cannot be opened"));
  return {};
}

// Whether standard input is a regular file, which can be read to its end
// without waiting (unlike a pipe or a terminal).
bool stdinIsRegularFile() {
  struct stat status {};
  return ::fstat(fileno(stdin), &status) == 0 && S_ISREG(status.st_mode);
}

// The run of one list: the walk through it, shared by the workers one entry
// at a time, what became of each entry (recorded in the manifest when there
// is one), and the summary.
class Batch {
 public:
  Batch(ListWalk& walk, const Options& options, Console& console)
      : walk_(walk), options_(options), console_(console), format_(generatedFormat(options)) {}

  // Makes the cards through `maker`, which shares arts between the names of
  // a seed when `sharesArts` (films are painted row by row, alone).
  void makeCardsThrough(CardMaker* maker, bool sharesArts) {
    maker_ = maker;
    sharesArts_ = sharesArts;
  }
  // Records what becomes of every entry.
  void recordIn(ManifestWriter* manifest) { manifest_ = manifest; }

  // Runs `jobs` workers until the list ends or a stop is asked for; the
  // calling thread draws the progress bar meanwhile (on a terminal).
  void run(unsigned jobs, std::optional<std::size_t> total, Clock::time_point start) {
    const auto show = [&] {
      if (!console_.terminal()) return;
      const ListWalk::Counts counts = walk_.counts();
      const std::size_t done = written_ + skipped_ + failed_ + counts.refused + counts.duplicates;
      const bool known = total.has_value() || walk_.ended();
      console_.bar(done, total.value_or(counts.taken), known, secondsSince(start), sharesArts_ ? maker_->paintings() : 0);
    };
    pool_.run(jobs, [this] { work(); }, show, kProgressTick);
  }

  // After a stop: the entries of the list not begun go into the manifest.
  void recordTheRestNotStarted() {
    if (!manifest_) return;
    while (const std::optional<ListItem> item = walk_.take()) notStarted(*item);
  }

  std::size_t written() const { return written_; }
  std::size_t skipped() const { return skipped_; }
  std::size_t failed() const { return failed_; }
  // Whether a stop request left part of the list unread.
  bool interrupted() const { return interrupted_; }

 private:
  void work() {
    for (;;) {
      if (interruptRequested()) {
        interrupted_ = true;
        return;
      }
      std::optional<ListItem> item = walk_.take();
      if (!item) return;
      // Taking may have waited for input (stdin) while a stop came in.
      if (interruptRequested()) {
        interrupted_ = true;
        notStarted(*item);
        return;
      }
      walk_.started(*item);
      render(*item);
      pool_.progressed();
    }
  }

  // Records what became of an entry: its line, its name and the card's file
  // (none for a refused line), and the outcome; `fill` adds the rest.
  template <typename Fill>
  void record(const ListItem& item, LineOutcome outcome, Fill&& fill) {
    if (!manifest_) return;
    LineRecord record;
    record.line = item.entry.line;
    record.outcome = outcome;
    if (!item.refused()) {
      record.name = item.entry.name;
      record.file = cardPath(options_, item.entry.name, format_);
    }
    fill(record);
    manifest_->add(record);
  }
  void record(const ListItem& item, LineOutcome outcome) {
    record(item, outcome, [](LineRecord&) {});
  }

  void notStarted(const ListItem& item) { record(item, LineOutcome::NotStarted); }

  // The size and SHA-256 of a card's file for the manifest (none without one).
  std::optional<FileDigest> digest(const std::string& path, std::size_t line) {
    if (!manifest_) return std::nullopt;
    Outcome<FileDigest> digest = digestOf(path);
    if (!digest) {
      console_.line("line " + std::to_string(line) + ": " + digest.failure().message());
      return std::nullopt;
    }
    return std::move(*digest);
  }

  void render(const ListItem& item) {
    const NameListEntry& entry = item.entry;
    const std::string where = "line " + std::to_string(entry.line);
    if (item.refused()) {
      console_.line(where + " refused: " + entry.problem->message());
      record(item, LineOutcome::Refused, [&](LineRecord& r) { r.reason = entry.problem->message(); });
      return;
    }
    const std::string path = cardPath(options_, entry.name, format_);
    if (item.repeated()) {
      console_.line(where + ": the same name as line " + std::to_string(*item.firstLine) +
                    "; its card is written once");
      record(item, LineOutcome::Duplicate, [&](LineRecord& r) { r.firstLine = *item.firstLine; });
      return;
    }
    // A file that is there is whole (every card is renamed into place once
    // written), so it is the card of an earlier run: kept, unless --force.
    std::error_code notThere;
    if (!options_.force && fs::is_regular_file(path, notThere)) {
      maker_->pass(entry.name, options_.scale, item.position);
      ++skipped_;
      record(item, LineOutcome::Skipped, [&](LineRecord& r) { r.digest = digest(path, entry.line); });
      return;
    }
    // One thread per card: the workers already keep the cores busy.
    const CardOptions card = cardOptionsOf(options_, 1);
    const Outcome<> written = maker_->write(
        {.name = entry.name, .options = card, .format = format_, .film = options_.film, .position = item.position}, path);
    if (written) {
      ++written_;
      record(item, LineOutcome::Written, [&](LineRecord& r) { r.digest = digest(path, entry.line); });
    } else {
      console_.line(where + ": " + written.failure().message());
      ++failed_;
      record(item, LineOutcome::Failed, [&](LineRecord& r) { r.reason = written.failure().message(); });
    }
  }

  ListWalk& walk_;
  const Options& options_;
  Console& console_;
  Format format_;
  CardMaker* maker_ = nullptr;
  bool sharesArts_ = false;
  ManifestWriter* manifest_ = nullptr;
  WorkerPool pool_;
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> skipped_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<bool> interrupted_{false};
};

// "written 3, refused 0, failed 0" and what else there is to say, then the time.
std::string summaryOf(const Batch& batch, const ListWalk& walk, const std::string& more, Clock::time_point start) {
  const ListWalk::Counts counts = walk.counts();
  std::string text = "written " + std::to_string(batch.written()) + ", refused " + std::to_string(counts.refused) +
                     ", failed " + std::to_string(batch.failed());
  if (batch.skipped() > 0) text += ", skipped " + std::to_string(batch.skipped());
  if (counts.duplicates > 0) text += ", duplicates " + std::to_string(counts.duplicates);
  text += more;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, ", %.2f s", secondsSince(start));
  return text + seconds;
}

// The header of the run's manifest.
ManifestHeader headerOf(const Options& options, const std::string& listSha256, const Shard& shard) {
  const Format format = generatedFormat(options);
  ManifestHeader header{.program = std::string(kProgramName) + " " + GREETCARD_VERSION,
                        .list = *options.namesFile,
                        .listSha256 = listSha256,
                        .shard = shard,
                        .outDir = options.outDir.value_or(""),
                        .format = std::string(formatRow(format).name),
                        .scale = options.scale,
                        .year = options.year,
                        .caption = options.caption,
                        .filmSeconds = std::nullopt,
                        .filmFps = std::nullopt,
                        .force = options.force};
  if (isFilm(format)) {
    header.filmSeconds = options.film.seconds;
    header.filmFps = options.film.fps;
  }
  return header;
}

// Where a run stops before its end: the exit status, the failure already told.
using Stop = std::optional<int>;

Stop stopWith(const Failure& failure, int status) {
  report(failure);
  return status;
}

// The shard: as given, or from the scheduler's environment.
Outcome<Shard> shardOf(const Options& options) {
  if (!options.shardAuto) return options.shard.value_or(Shard{});
  return shardFromEnvironment(options.shards, [](const char* variable) { return std::getenv(variable); });
}

// The manifest of a run, begun before anything is painted: a folder that
// cannot take it stops the run here, as do the cards of an earlier run with
// other options, which a run again would keep.
Stop beginManifest(const Options& options, bool regularFile, const Shard& shard, std::optional<ManifestWriter>& manifest) {
  const std::string& listPath = *options.namesFile;
  // Its SHA-256 and the lines not started are read from the list apart
  // from the walk: a pipe could be read only once.
  if (!regularFile) {
    return stopWith(refusal("--manifest needs the list as a regular file, and " + listPath + " is not one"), kExitUsage);
  }
  const Outcome<FileDigest> listDigest = digestOf(listPath);
  if (!listDigest) return stopWith(cannotRead(listPath, listDigest.failure().reason), kExitUsage);
  const fs::path manifestPath(*options.manifest);
  if (manifestPath.has_parent_path()) {
    if (auto made = makeFolder(manifestPath.parent_path(), "create the manifest's folder"); !made) {
      return stopWith(made.failure(), kExitFailed);
    }
  }
  const ManifestHeader header = headerOf(options, listDigest->sha256, shard);
  if (!options.force) {
    if (const auto differ = earlierOptionsDiffer(*options.manifest, header)) {
      return stopWith(refusal("cannot resume: " + *options.manifest + " says the cards were made with other options (" +
                              *differ + "), and a run again keeps the cards that are there; give --force to paint "
                              "them again with these options"),
                      kExitUsage);
    }
  }
  removeLeftoversOf(manifestPath);
  manifest.emplace(*options.manifest);
  if (auto opened = manifest->open(header); !opened) return stopWith(opened.failure(), kExitFailed);
  return std::nullopt;
}

// The output folder, which must take files before any card is painted, rid
// of the temporary files of cards an earlier run left unfinished.
Stop prepareOutputFolder(const Options& options, const Shard& shard, Console& console) {
  if (options.outDir) {
    if (auto made = makeOutputFolder(*options.outDir); !made) return stopWith(made.failure(), kExitFailed);
  }
  const fs::path outFolder = options.outDir ? fs::path(*options.outDir) : folderOf("");
  if (auto takes = checkFolderTakesFiles(outFolder); !takes) return stopWith(takes.failure(), kExitFailed);
  if (const std::size_t removed = removeTemporaryCards(outFolder, generatedFormat(options), shard); removed > 0) {
    console.line("removed " + std::to_string(removed) + " temporary file" + (removed == 1 ? "" : "s") +
                 " of unfinished cards that an earlier run left");
  }
  return std::nullopt;
}

// What a walk ahead through a list file finds: which names share a picture
// (when arts are shared), and how many entries there are (the progress
// total). A pipe can only be read once, so it is not walked ahead.
struct Ahead {
  std::optional<ListSurvey> survey;
  std::optional<std::size_t> total;
};
Ahead walkAhead(const std::string& listPath, bool walkable, bool sharing, bool terminal, const ListWalk::Keep& keep) {
  Ahead ahead;
  if (!walkable) return ahead;
  std::ifstream again(listPath, std::ios::binary);
  if (again && sharing) {
    ahead.survey = surveyList(again, keep);
    ahead.total = ahead.survey->entries;
  } else if (again && terminal) {
    ahead.total = ListWalk(again, keep).countRest();
  }
  return ahead;
}

}  // namespace

int runBatch(const Options& options) {
  const Clock::time_point start = Clock::now();
  const std::string& listPath = *options.namesFile;
  const bool fromStdin = listPath == kStdinName;
  const Outcome<Shard> shardFound = shardOf(options);
  if (!shardFound) return *stopWith(shardFound.failure(), kExitUsage);
  const Shard shard = *shardFound;

  std::ifstream file;
  if (!fromStdin) {
    if (auto opened = openList(listPath, file); !opened) return *stopWith(opened.failure(), kExitUsage);
  }
  std::istream& list = fromStdin ? std::cin : file;
  std::error_code notRegular;
  // A list that can be read to its end without waiting: its entries can be
  // counted ahead and after a stop.
  const bool regularFile = fromStdin ? stdinIsRegularFile() : fs::is_regular_file(listPath, notRegular);

  std::optional<ManifestWriter> manifest;
  if (options.manifest) {
    if (const Stop stop = beginManifest(options, regularFile, shard, manifest)) return *stop;
  }
  // Closes the manifest; a failure to write it makes the run fail.
  const auto finishManifest = [&](bool interrupted) -> bool {
    if (!manifest) return true;
    if (auto finished = manifest->finish(interrupted); !finished) {
      report(finished.failure());
      return false;
    }
    return true;
  };

  Console console(isatty(fileno(stderr)) != 0);
  ListWalk::Keep keep;
  if (shard.count > 1) keep = [shard](const NameListEntry& entry) { return inShard(entry, shard); };
  ListWalk walk(list, keep);
  Batch batch(walk, options, console);
  if (manifest) batch.recordIn(&*manifest);
  // A list (or a shard) without names writes nothing and creates no folder.
  if (walk.empty()) {
    if (walk.readFailed()) return *stopWith(cannotRead(listPath, "read error"), kExitUsage);
    console.summary(summaryOf(batch, walk, shard.count > 1 ? ", the shard held no names" : ", the list held no names",
                              start));
    return finishManifest(false) ? kExitDone : kExitFailed;
  }
  if (const Stop stop = prepareOutputFolder(options, shard, console)) return *stop;

  const std::size_t capacity = isFilm(generatedFormat(options)) ? 0 : artStoreCapacity(options.scale);
  const Ahead ahead = walkAhead(listPath, !fromStdin && regularFile, capacity > 0, console.terminal(), keep);
  CardMaker maker([&](int scale) { return scale == options.scale ? capacity : 0; },
                  ahead.survey ? &*ahead.survey : nullptr);
  batch.makeCardsThrough(&maker, capacity > 0);

  batch.run(jobsOf(options), ahead.total, start);

  if (walk.readFailed()) console.line(cannotRead(listPath, "read error").message());
  std::string more;
  const bool interrupted = batch.interrupted();
  if (interrupted) {
    // Names not started: those taken but left, and the rest of the list,
    // counted without painting; a pipe or a terminal could keep us waiting.
    if (regularFile) batch.recordTheRestNotStarted();
    more = ", interrupted, not started " + (regularFile ? std::to_string(walk.notStarted()) : std::string("unknown"));
  }
  console.summary(summaryOf(batch, walk, more, start));
  const bool recorded = finishManifest(interrupted);
  if (interrupted) return interruptedStatus();
  if (walk.readFailed()) return kExitUsage;
  if (!recorded) return kExitFailed;
  return walk.counts().refused + batch.failed() > 0 ? kExitFailed : kExitDone;
}

}  // namespace greetcard::cli
