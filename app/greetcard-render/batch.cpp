#include "batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "card/art_store.h"
#include "card/card.h"
#include "core/seeding/name_list.h"
#include "exit_status.h"
#include "interrupt.h"
#include "report.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace greetcard::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kStdinName = "-";
// How often the progress bar is redrawn while no card finishes.
constexpr std::chrono::milliseconds kProgressTick{200};
// Width of the progress bar in characters.
constexpr int kBarWidth = 30;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Opens a list file, or says why it cannot be read.
Outcome<> openList(const std::string& path, std::ifstream& file) {
  const auto failure = [&path](std::string reason) {
    return Failure{FailureKind::CannotRead, "read the name list", path, std::move(reason)};
  };
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error) return failure(error.message());
  if (fs::is_directory(status)) return failure(std::make_error_code(std::errc::is_a_directory).message());
  errno = 0;
  file.open(path, std::ios::binary);
  if (!file) return failure(errno != 0 ? std::string(std::strerror(errno)) : std::string("cannot be opened"));
  return {};
}

// Whether standard input is a regular file, which can be read to its end
// without waiting (unlike a pipe or a terminal).
bool stdinIsRegularFile() {
  struct stat status {};
  return ::fstat(fileno(stdin), &status) == 0 && S_ISREG(status.st_mode);
}

// stderr shared by the workers and the progress bar: whole lines, and the bar
// cleared before a line is written over it.
class Console {
 public:
  explicit Console(bool terminal) : terminal_(terminal) {}

  bool terminal() const { return terminal_; }

  void line(const std::string& text) {
    const std::lock_guard lock(mutex_);
    clearBar();
    const std::string out = std::string(kProgramName) + ": " + text + "\n";
    std::fputs(out.c_str(), stderr);
  }

  void bar(std::size_t done, std::size_t total, bool totalKnown, double elapsed, std::size_t paintings) {
    const std::lock_guard lock(mutex_);
    // The list may have changed since it was counted: never past the end.
    const int filled = total == 0 ? kBarWidth
                                  : std::min(kBarWidth, static_cast<int>(static_cast<double>(kBarWidth) * done / total));
    std::string text = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                       std::to_string(done) + "/" + std::to_string(total) + (totalKnown ? "" : "+");
    char left[32] = "";
    if (totalKnown && done > 0 && done < total) {
      std::snprintf(left, sizeof left, "  %.0f s left", std::ceil(elapsed / done * (total - done)));
    }
    text += left;
    if (paintings > 0) text += "  " + std::to_string(paintings) + " painted";
    text += "\x1b[K";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    barShown_ = true;
  }

  void summary(const std::string& text) {
    const std::lock_guard lock(mutex_);
    clearBar();
    std::fputs((text + "\n").c_str(), stderr);
  }

 private:
  void clearBar() {
    if (!barShown_) return;
    std::fputs("\r\x1b[K", stderr);
    barShown_ = false;
  }

  std::mutex mutex_;
  bool terminal_;
  bool barShown_ = false;
};

// The run of one list: the reader, shared by the workers one line at a time,
// the names met so far (a name given again gets no second card), and the
// tallies.
class Batch {
 public:
  Batch(std::istream& list, const Options& options, Console& console)
      : reader_(list), options_(options), console_(console), format_(generatedFormat(options)) {}

  // Reads the first line ahead: false when the list holds no names at all.
  bool peek() {
    pending_ = reader_.next();
    return pending_.has_value();
  }

  // Paints pictures through `store` (films are painted row by row, alone).
  void shareArtsThrough(ArtStore* store) { store_ = store; }

  // Runs `jobs` workers until the list ends or a stop is asked for; the
  // calling thread draws the progress bar meanwhile.
  void run(unsigned jobs, std::optional<std::size_t> total, Clock::time_point start) {
    active_ = jobs;
    std::vector<std::jthread> workers;
    workers.reserve(jobs);
    for (unsigned k = 0; k < jobs; ++k) workers.emplace_back([this] { work(); });
    std::unique_lock lock(progressMutex_);
    while (active_ > 0) {
      progress_.wait_for(lock, kProgressTick);
      if (console_.terminal()) {
        const std::size_t done = written_ + refused_ + failed_ + duplicates_;
        const bool known = total.has_value() || listEnded_;
        console_.bar(done, total.value_or(taken_), known, secondsSince(start), store_ ? store_->paintings() : 0);
      }
    }
  }

  // Entries of the list not yet read: counted to the end of the input (which
  // must not be one that can wait, like a pipe).
  std::size_t countUnread() {
    std::size_t unread = 0;
    while (reader_.next()) ++unread;
    return unread;
  }

  std::size_t written() const { return written_; }
  std::size_t refused() const { return refused_; }
  std::size_t failed() const { return failed_; }
  std::size_t duplicates() const { return duplicates_; }
  // Entries handed out by the reader, and those of them begun.
  std::size_t taken() const { return taken_; }
  std::size_t started() const { return started_; }
  bool readFailed() const { return reader_.readFailed(); }
  // Whether a stop request left part of the list unread.
  bool interrupted() const { return interrupted_; }

 private:
  // One entry of the list as a worker gets it.
  struct Job {
    NameListEntry entry;
    std::optional<std::size_t> firstLine;  // a name met before: the line it was first on
    std::uint32_t position = 0;            // among the distinct accepted names
  };

  std::optional<Job> take() {
    const std::lock_guard lock(readerMutex_);
    std::optional<NameListEntry> entry = std::move(pending_);
    pending_.reset();
    if (!entry) entry = reader_.next();
    if (!entry) return std::nullopt;
    ++taken_;
    Job job;
    job.entry = std::move(*entry);
    if (!job.entry.problem) {
      const auto [first, isNew] = firstLineOf_.try_emplace(job.entry.name, job.entry.line);
      if (isNew) {
        job.position = distinctNames_++;
      } else {
        job.firstLine = first->second;
      }
    }
    return job;
  }

  void work() {
    for (;;) {
      if (interruptRequested()) {
        interrupted_ = true;
        break;
      }
      std::optional<Job> job = take();
      if (!job) {
        listEnded_ = true;
        break;
      }
      // Reading may have waited for input (stdin) while a stop came in.
      if (interruptRequested()) {
        interrupted_ = true;
        break;
      }
      ++started_;
      render(*job);
      progress_.notify_one();
    }
    {
      const std::lock_guard lock(progressMutex_);
      --active_;
    }
    progress_.notify_one();
  }

  void render(const Job& job) {
    const NameListEntry& entry = job.entry;
    const std::string where = "line " + std::to_string(entry.line);
    if (entry.problem) {
      console_.line(where + " refused: " + entry.problem->message());
      ++refused_;
      return;
    }
    if (job.firstLine) {
      console_.line(where + ": the same name as line " + std::to_string(*job.firstLine) +
                    "; its card is written once");
      ++duplicates_;
      return;
    }
    const std::string path = cardPath(options_, entry.name, format_);
    // One thread per card: the workers already keep the cores busy.
    const CardOptions card = cardOptionsOf(options_, 1);
    const Outcome<> written = [&]() -> Outcome<> {
      if (isFilm(format_)) return writeCardFilm(entry.name, card, options_.film, format_, path);
      const Outcome<Card> painted = store_ ? store_->paint(entry.name, card, job.position) : paintCard(entry.name, card);
      if (!painted) return painted.failure();
      return writeImage(painted->picture, path, format_);
    }();
    if (written) {
      ++written_;
    } else {
      console_.line(where + ": " + written.failure().message());
      ++failed_;
    }
  }

  NameListReader reader_;
  std::mutex readerMutex_;
  std::optional<NameListEntry> pending_;                          // read ahead by peek()
  std::unordered_map<std::string, std::size_t> firstLineOf_;      // under readerMutex_
  std::uint32_t distinctNames_ = 0;                               // under readerMutex_
  const Options& options_;
  Console& console_;
  Format format_;
  ArtStore* store_ = nullptr;
  std::atomic<std::size_t> taken_{0};
  std::atomic<std::size_t> started_{0};
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> refused_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<std::size_t> duplicates_{0};
  std::atomic<bool> listEnded_{false};
  std::atomic<bool> interrupted_{false};
  std::mutex progressMutex_;
  std::condition_variable progress_;
  unsigned active_ = 0;  // workers still running (under progressMutex_)
};

// "written 3, refused 0, failed 0" and what else there is to say, then the time.
std::string summaryOf(const Batch& batch, const std::string& more, Clock::time_point start) {
  std::string text = "written " + std::to_string(batch.written()) + ", refused " + std::to_string(batch.refused()) +
                     ", failed " + std::to_string(batch.failed());
  if (batch.duplicates() > 0) text += ", duplicates " + std::to_string(batch.duplicates());
  text += more;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, ", %.2f s", secondsSince(start));
  return text + seconds;
}

}  // namespace

int runBatch(const Options& options) {
  const Clock::time_point start = Clock::now();
  const std::string& listPath = *options.namesFile;
  const bool fromStdin = listPath == kStdinName;
  std::ifstream file;
  if (!fromStdin) {
    if (auto opened = openList(listPath, file); !opened) {
      report(opened.failure());
      return kExitUsage;
    }
  }
  std::istream& list = fromStdin ? std::cin : file;
  std::error_code notRegular;
  const bool regularFile = fromStdin ? stdinIsRegularFile() : fs::is_regular_file(listPath, notRegular);

  Console console(isatty(fileno(stderr)) != 0);
  Batch batch(list, options, console);
  // A list without names writes nothing and creates no folder.
  if (!batch.peek()) {
    if (batch.readFailed()) {
      report(Failure{FailureKind::CannotRead, "read the name list", listPath, "read error"});
      return kExitUsage;
    }
    console.summary(summaryOf(batch, ", the list held no names", start));
    return kExitDone;
  }

  // The output folder must take files before any card is painted.
  if (options.outDir) {
    if (auto made = makeOutputFolder(*options.outDir); !made) {
      report(made.failure());
      return kExitNotWritten;
    }
  }
  if (auto takes = checkFolderTakesFiles(options.outDir ? fs::path(*options.outDir) : folderOf("")); !takes) {
    report(takes.failure());
    return kExitNotWritten;
  }

  // A list file is read once ahead: which names share a picture, and how many
  // entries there are (the progress total). A pipe can only be read once.
  const Format format = generatedFormat(options);
  const std::size_t capacity = isFilm(format) ? 0 : artStoreCapacity(options.scale);
  std::optional<ListSurvey> survey;
  std::optional<std::size_t> total;
  if (!fromStdin && regularFile) {
    std::ifstream again(listPath, std::ios::binary);
    if (again && capacity > 0) {
      survey = surveyList(again);
      total = survey->entries;
    } else if (again && console.terminal()) {
      total = countNameLines(again);
    }
  }
  std::optional<ArtStore> store;
  if (capacity > 0) {
    store.emplace(capacity, survey ? &*survey : nullptr);
    batch.shareArtsThrough(&*store);
  }

  batch.run(jobsOf(options), total, start);

  if (batch.readFailed()) {
    console.line(Failure{FailureKind::CannotRead, "read the name list", listPath, "read error"}.message());
  }
  std::string more;
  const bool interrupted = batch.interrupted();
  if (interrupted) {
    // Names not started: those handed out but left, and the rest of the list,
    // counted without painting; a pipe or a terminal could keep us waiting.
    more = ", interrupted, not started ";
    if (regularFile) {
      std::size_t rest = 0;
      if (fromStdin) {
        rest = batch.taken() - batch.started() + batch.countUnread();
      } else {
        std::ifstream again(listPath, std::ios::binary);
        const std::size_t entries = again ? countNameLines(again) : batch.taken();
        rest = entries > batch.started() ? entries - batch.started() : 0;
      }
      more += std::to_string(rest);
    } else {
      more += "unknown";
    }
  }
  console.summary(summaryOf(batch, more, start));
  if (interrupted) return kExitInterrupted;
  if (batch.readFailed()) return kExitUsage;
  return batch.refused() + batch.failed() > 0 ? kExitNotWritten : kExitDone;
}

}  // namespace greetcard::cli
