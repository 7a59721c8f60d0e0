// Speed of greetcard, as ratios measured inside one run (absolute times on a
// shared machine drift; ratios taken side by side hold):
//   - one card on one thread against the same strokes drawn with QPainter;
//   - the strokes drawn forward and last-first, the chain alone;
//   - the chain alone and the card through each way of computing the chain;
//   - the art painted row by row on one thread, as a page paints it;
//   - a card at 4 times the size against the card, on the same threads;
//   - a 6-second film of each kind against the card;
//   - whole processes: `greetcard-render NAME -o card.png` against a process
//     that only computes the same strokes and draws them with QPainter;
//   - one name of a list whose art is painted against one whose art another
//     name of the list painted already (the greeting and the file only);
//   - a 1,000-name mailing list (bench/names-1000.txt) at -j 2 in PNG and in
//     BMP, and in PNG through a yardstick build of an earlier greetcard-render
//     (GREETCARD_YARDSTICK, or build/yardstick/... made by
//     scripts/build-yardstick.sh), with peak memory and file sizes;
//   - this build's programs against those of the build before the card
//     printed its own text (GREETCARD_BEFORE, the folder of that build's
//     programs, or build/before/build/release made by
//     `scripts/build-yardstick.sh 6b5d636 build/before`): a one-card process
//     (the recipe, a BMP, a PNG), greetcard-serve from its start to its first
//     answer, the 1,000-name list at -j 2, and the peak memory of each.
// A summary with every figure, ratio and target follows the benchmarks.
//
// `greetcard_bench --draw-with-qpainter NAME` is the QPainter process itself.
// The one-card processes and the lists run under bench/peak_of.cpp, a small
// program beside this one that reports their peak memory and wall time
// without this process's own (see there).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "card/card.h"
#include "card/art_store.h"
#include "card/card_maker.h"
#include "core/platform/fork_join.h"
#include "core/seeding/name_list.h"
#include "core/seeding/seed.h"
#include "core/synth/chain_simd.h"

extern char** environ;

namespace greetcard {
namespace {

namespace fs = std::filesystem;

// The card every single-card figure is measured on (a card with known answers).
constexpr const char* kCardName = "ana";
// A name with the same seed as kCardName (the same length and letter sum),
// so the same art with its own greeting.
constexpr const char* kSharingName = "naa";
// Repetitions of each in-process benchmark; the summary takes the fastest,
// which is the least disturbed by other work on a shared machine.
constexpr int kRepetitions = 5;
// Runs of each short whole process; the fastest counts.
constexpr int kProcessRuns = 7;

const Recipe& cardRecipe() {
  static const Recipe recipe = makeRecipe(kCardName);
  return recipe;
}

const std::vector<PixelStrokes>& cardStrokes() {
  static const std::vector<PixelStrokes> strokes = scanStrokes(cardRecipe(), 1);
  return strokes;
}

// Draws the strokes with QPainter: aliased, a cosmetic one-pixel pen, the
// same whole-pixel end points, into an RGB32 image.
void drawWithQPainter(const std::vector<PixelStrokes>& strokes, QImage& image) {
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPen pen;
  pen.setWidth(0);
  pen.setCosmetic(true);
  for (const PixelStrokes& p : strokes) {
    pen.setColor(QColor::fromRgb(p.colour));
    painter.setPen(pen);
    painter.drawLine(QPoint(p.first.x0, p.first.y0), QPoint(p.first.x1, p.first.y1));
    painter.drawLine(QPoint(p.second.x0, p.second.y0), QPoint(p.second.x1, p.second.y1));
  }
}

// --- in-process benchmarks ----------------------------------------------------

// Arguments: threads, and 1 for strokes last-first or 0 for forward.
void BM_Card(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const StrokeOrder order = state.range(1) != 0 ? StrokeOrder::LastFirst : StrokeOrder::Forward;
  for (auto _ : state) {
    Canvas canvas = paintArt(cardRecipe(), {.threads = threads, .order = order});
    benchmark::DoNotOptimize(canvas.data());
  }
}
BENCHMARK(BM_Card)
    ->Args({1, 1})->Args({2, 1})->Args({1, 0})->Args({2, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(kRepetitions);

// The card at 4 times the size (2800 x 2100), on 2 threads, last-first.
void BM_Card4x(benchmark::State& state) {
  for (auto _ : state) {
    Canvas canvas = paintArt(cardRecipe(), {.threads = 2, .scale = 4});
    benchmark::DoNotOptimize(canvas.data());
  }
}
BENCHMARK(BM_Card4x)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// The chain alone: every pixel's colour and strokes, nothing drawn.
void BM_ChainOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<PixelStrokes> strokes = scanStrokes(cardRecipe(), 1);
    benchmark::DoNotOptimize(strokes.data());
  }
}
BENCHMARK(BM_ChainOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(kRepetitions);

// The chain alone and the card on 1 thread (last-first) through each way of
// computing the chain (argument: 0 scalar, 1 avx2; a path this processor
// cannot take is skipped). The other benchmarks take the process's path.
void BM_ChainPath(benchmark::State& state) {
  const ChainPath path = kChainPaths[state.range(0)];
  const bool card = state.range(1) != 0;
  const ChainPath before = chainPath();
  if (!useChainPath(path)) {
    state.SkipWithError("this processor cannot take that path");
    return;
  }
  for (auto _ : state) {
    if (card) {
      Canvas canvas = paintArt(cardRecipe());
      benchmark::DoNotOptimize(canvas.data());
    } else {
      std::vector<PixelStrokes> strokes = scanStrokes(cardRecipe(), 1);
      benchmark::DoNotOptimize(strokes.data());
    }
  }
  useChainPath(before);
}
BENCHMARK(BM_ChainPath)
    ->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(kRepetitions);

// The art painted as a page paints it in the browser (app/card-painter):
// row by row in scan order on one thread (ArtRows), through each way of
// computing the chain (first argument: 0 scalar, as WebAssembly computes
// it, 1 avx2), at scale 1 and 2 (second argument). bench/live_bench.py
// measures the same painting in Chromium.
void BM_ArtRows(benchmark::State& state) {
  const ChainPath path = kChainPaths[state.range(0)];
  const ScanGeometry geometry(static_cast<int>(state.range(1)));
  const ChainPath before = chainPath();
  if (!useChainPath(path)) {
    state.SkipWithError("this processor cannot take that path");
    return;
  }
  for (auto _ : state) {
    Canvas canvas(geometry.width, geometry.height);
    ArtRows rows(cardRecipe(), geometry);
    for (int j = 0; j < geometry.rows; ++j) rows.paint(canvas, j);
    benchmark::DoNotOptimize(canvas.data());
  }
  useChainPath(before);
}
BENCHMARK(BM_ArtRows)
    ->Args({0, 1})->Args({1, 1})->Args({0, 2})->Args({1, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(kRepetitions);

// The card's strokes alone (computed beforehand), drawn forward with the
// canvas's line rule on one thread.
void BM_LinesForward(benchmark::State& state) {
  const std::vector<PixelStrokes>& strokes = cardStrokes();
  Canvas canvas(kWidth, kHeight);
  for (auto _ : state) {
    for (const PixelStrokes& p : strokes) {
      canvas.line(p.first, p.colour);
      canvas.line(p.second, p.colour);
    }
    benchmark::DoNotOptimize(canvas.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LinesForward)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(kRepetitions);

// The same strokes drawn last-first, each only behind what is painted.
void BM_LinesLastFirst(benchmark::State& state) {
  const std::vector<PixelStrokes>& strokes = cardStrokes();
  for (auto _ : state) {
    Canvas canvas(kWidth, kHeight);
    UnpaintedRows unpainted(kWidth, 0, kHeight);
    for (auto s = strokes.rbegin(); s != strokes.rend(); ++s) {
      canvas.lineBehind(s->second, s->colour, unpainted);
      canvas.lineBehind(s->first, s->colour, unpainted);
    }
    benchmark::DoNotOptimize(canvas.data());
  }
}
BENCHMARK(BM_LinesLastFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(kRepetitions);

// The same strokes drawn with QPainter.
void BM_QPainterLines(benchmark::State& state) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    drawWithQPainter(cardStrokes(), image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_QPainterLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(kRepetitions);

// A 6-second film of the card at 30 frames a second: 0 WebP, 1 MP4.
void BM_Film(benchmark::State& state) {
  const Format format = state.range(0) == 0 ? Format::WebP : Format::Mp4;
  QTemporaryDir folder;
  const std::string path = folder.filePath(format == Format::WebP ? "ana.webp" : "ana.mp4").toStdString();
  for (auto _ : state) {
    if (auto written = CardMaker().write({.name = kCardName, .options = {}, .format = format}, path); !written) {
      state.SkipWithError(written.failure().message().c_str());
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_Film)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// One name of a mailing list, made as greetcard-render's lists make it: one
// thread, a card maker sharing arts with its survey of the list, the card
// written as a PNG file. Argument 0: "ana" in a list of its own, a card that
// shares nothing; 1: "ana" in the list "ana", "naa" (the same seed, so the
// same art), which paints the art, keeps it for "naa" and makes the
// compressed rows above the greeting that both files start with; 2: "naa"
// of that list, after "ana" was made and written (untimed), so that only its
// greeting is printed on a copy of the art and the rows it touches encoded.
void BM_ListCard(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const bool sharing = which == 2;
  std::istringstream list(which == 0 ? std::string(kCardName) + "\n"
                                     : std::string(kCardName) + "\n" + kSharingName + "\n");
  const ListSurvey survey = surveyList(list);
  if (seedOf(kCardName) != seedOf(kSharingName) || survey.sharedSeeds.size() != (which == 0 ? 0u : 1u)) {
    state.SkipWithError("the two names do not share a seed");
    return;
  }
  QTemporaryDir folder;
  const std::string path = folder.filePath("card.png").toStdString();
  const CardOptions options{};
  std::optional<CardMaker> maker;
  const auto arts = [](int scale) { return scale == 1 ? artStoreCapacity(1) : std::size_t{0}; };
  const auto make = [&](const char* name, std::uint32_t position) {
    const CardOrder order{.name = name, .options = options, .format = Format::Png, .position = position};
    if (auto written = maker->write(order, path); !written) return written.failure().message();
    return std::string();
  };
  for (auto _ : state) {
    if (sharing) {
      state.PauseTiming();
      maker.emplace(arts, &survey);
      if (const std::string problem = make(kCardName, 0); !problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
      }
      state.ResumeTiming();
    } else {
      maker.emplace(arts, &survey);
    }
    if (const std::string problem = make(sharing ? kSharingName : kCardName, sharing ? 1 : 0); !problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
  }
  // The sharing name's art painted once, for "ana" before the timing.
  if (sharing && maker && maker->paintings() != 1) state.SkipWithError("the second name's art was painted again");
}
BENCHMARK(BM_ListCard)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(kRepetitions);

// How much of a second core the machine gives right now: the same fixed
// arithmetic on one thread, and on two threads at once (each doing all of
// it). On two free cores both take the same time.
constexpr long kControlSteps = 50'000'000;

void spinSteps() {
  double x = 0;
  for (long n = 0; n < kControlSteps; ++n) {
    x = x + 1.0;
    benchmark::DoNotOptimize(x);
  }
}

void BM_CoreCheck(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) greetcard::forkJoin(static_cast<unsigned>(threads), [](unsigned) { spinSteps(); });
}
BENCHMARK(BM_CoreCheck)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(kRepetitions);

// --- whole processes ------------------------------------------------------------

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  long peakKilobytes = -1;  // known only for a run under peak_of
  std::string problem;
};

// Starts argv[0] (stdout and stderr to /dev/null when `quiet`) and waits for
// it; the status and the child's resource usage come back through the
// pointers. Returns an empty string, or what went wrong.
std::string spawnAndWait(char* const* argv, bool quiet, int* status, rusage* usage) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
  if (wait4(pid, status, 0, usage) != pid) return "wait4 failed";
  return {};
}

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// The small program that runs a command and reports its peak memory and
// time (bench/peak_of.cpp), beside this one.
std::string peakOfPath() { return (fs::path(selfPath()).parent_path() / "peak_of").string(); }

// Runs a command and times it; with `measurePeak` the command runs under
// peak_of, so that its own peak memory is known and its time is its own.
ChildRun runChild(const std::vector<std::string>& command, bool measurePeak = false) {
  const std::string report =
      measurePeak ? (fs::temp_directory_path() / ("greetcard-bench-peak-" + std::to_string(getpid()))).string() : "";
  std::vector<std::string> args;
  if (measurePeak) args = {peakOfPath(), report};
  args.insert(args.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  rusage usage{};
  run.problem = spawnAndWait(argv.data(), true, &status, &usage);
  if (!run.problem.empty()) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (measurePeak) {
    std::ifstream in(report);
    double seconds = 0;
    if (in >> run.peakKilobytes >> seconds) run.seconds = seconds;
    else run.peakKilobytes = -1;
    in.close();
    fs::remove(report);
  }
  if (WIFSIGNALED(status)) {
    run.problem = args[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    run.problem = args[0] + " ended with status " + std::to_string(WEXITSTATUS(status));
  } else {
    run.ok = true;
  }
  return run;
}

// The fastest of `runs` runs of one command, as the benchmark's time.
void timeProcess(benchmark::State& state, const std::vector<std::string>& args, int runs) {
  for (auto _ : state) {
    double best = 0;
    for (int k = 0; k < runs; ++k) {
      const ChildRun run = runChild(args);
      if (!run.ok) {
        state.SkipWithError(run.problem.c_str());
        return;
      }
      best = k == 0 ? run.seconds : std::min(best, run.seconds);
    }
    state.SetIterationTime(best);
  }
}

void BM_ProcessCardPng(benchmark::State& state) {
  QTemporaryDir folder;
  timeProcess(state, {GREETCARD_RENDER_PATH, kCardName, "-o", folder.filePath("card.png").toStdString()},
              kProcessRuns);
}
BENCHMARK(BM_ProcessCardPng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_ProcessQPainter(benchmark::State& state) {
  timeProcess(state, {selfPath(), "--draw-with-qpainter", kCardName}, kProcessRuns);
}
BENCHMARK(BM_ProcessQPainter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// --- the 1,000-name mailing list --------------------------------------------------

std::string yardstickPath() {
  if (const char* given = std::getenv("GREETCARD_YARDSTICK")) return given;
  return GREETCARD_SOURCE_DIR "/build/yardstick/build/release/greetcard-render";
}

// A program of this build, or of the build before the card printed its own
// text.
std::string programOf(const char* program, bool before) {
  if (!before) return (fs::path(GREETCARD_RENDER_PATH).parent_path() / program).string();
  const char* given = std::getenv("GREETCARD_BEFORE");
  return (fs::path(given ? given : GREETCARD_SOURCE_DIR "/build/before/build/release") / program).string();
}

struct ListRun {
  double seconds = -1;
  double peakMB = -1;
  std::map<std::string, std::uintmax_t> sizes;  // file -> bytes
};
std::map<std::string, ListRun>& listRuns() {
  static std::map<std::string, ListRun> runs;
  return runs;
}

// Arguments: 0 PNG, 1 BMP, 2 PNG through the yardstick build, 3 PNG through
// the build before the card printed its own text.
void BM_List(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string program = which == 2   ? yardstickPath()
                              : which == 3 ? programOf("greetcard-render", true)
                                           : std::string(GREETCARD_RENDER_PATH);
  if (!fs::exists(GREETCARD_NAMES_LIST) || !fs::exists(program)) {
    state.SkipWithError(("missing " + (fs::exists(program) ? std::string(GREETCARD_NAMES_LIST) : program)).c_str());
    return;
  }
  QTemporaryDir folder;
  const std::string out = folder.filePath("cards").toStdString();
  ChildRun run;
  for (auto _ : state) {
    run = runChild({program, "--names", GREETCARD_NAMES_LIST, "--out-dir", out, "--format", which == 1 ? "bmp" : "png",
                    "-j", "2"},
                   true);
    if (!run.ok) break;
    state.SetIterationTime(run.seconds);
  }
  if (!run.ok) {
    state.SkipWithError(run.problem.c_str());
    return;
  }
  ListRun& kept = listRuns()[std::to_string(which)];
  kept.seconds = run.seconds;
  kept.peakMB = static_cast<double>(run.peakKilobytes) / 1024.0;
  for (const auto& entry : fs::directory_iterator(out)) kept.sizes[entry.path().filename().string()] = entry.file_size();
  state.counters["peak_MB"] = kept.peakMB;
  state.counters["files"] = static_cast<double>(kept.sizes.size());
}
BENCHMARK(BM_List)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// --- this build's programs against the build before ------------------------------

// The fastest of the runs of each, and its peak memory.
struct ProcessFigure {
  double seconds = -1;
  double peakMB = -1;
};
std::map<std::string, ProcessFigure>& processFigures() {
  static std::map<std::string, ProcessFigure> figures;
  return figures;
}

// Runs `run` kProcessRuns times: the fastest time, set as the benchmark's,
// and the largest peak go into `best`. False, the benchmark skipped with
// the run's problem, when a run failed.
template <typename Run>
bool fastestOfRuns(benchmark::State& state, Run run, ProcessFigure& best) {
  for (auto _ : state) {
    for (int k = 0; k < kProcessRuns; ++k) {
      const ChildRun child = run();
      if (!child.ok) {
        state.SkipWithError(child.problem.c_str());
        return false;
      }
      if (best.seconds < 0 || child.seconds < best.seconds) best.seconds = child.seconds;
      best.peakMB = std::max(best.peakMB, static_cast<double>(child.peakKilobytes) / 1024.0);
    }
    state.SetIterationTime(best.seconds);
  }
  return true;
}

// A one-card process of this build (0) or the one before (1): its recipe
// (0), a BMP card (1), a PNG card (2), each run under peak_of.
void BM_OneCard(benchmark::State& state) {
  const bool before = state.range(0) == 1;
  const int what = static_cast<int>(state.range(1));
  const std::string program = programOf("greetcard-render", before);
  if (!fs::exists(program)) {
    state.SkipWithError(("missing " + program).c_str());
    return;
  }
  QTemporaryDir folder;
  std::vector<std::string> command{program, kCardName};
  if (what == 0) command.push_back("--recipe");
  else command.insert(command.end(), {"-o", folder.filePath(what == 1 ? "card.bmp" : "card.png").toStdString()});
  ProcessFigure best;
  if (!fastestOfRuns(state, [&] { return runChild(command, true); }, best)) return;
  processFigures()["card/" + std::to_string(state.range(0)) + "/" + std::to_string(what)] = best;
  state.counters["peak_MB"] = best.peakMB;
}
BENCHMARK(BM_OneCard)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The peak resident memory of a running process, from /proc (kB), or -1.
long peakOfRunning(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// One start of greetcard-serve on a free port of 127.0.0.1: the time from
// its start to its first answer (GET /healthz), and its peak memory then.
// The service is stopped by its pid (SIGTERM) and waited for.
ChildRun serveFirstAnswer(const std::string& program) {
  ChildRun run;
  int err[2];
  if (pipe(err) != 0) return {false, 0, -1, "pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> args{program, "--listen", "127.0.0.1:0", "--threads", "2"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(err[1]);
  if (spawned != 0) {
    close(err[0]);
    return {false, 0, -1, "cannot start " + program};
  }
  // The port from the start line on standard error.
  std::string said;
  std::smatch found;
  const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
  char buffer[512];
  while (!std::regex_search(said, found, listening)) {
    const ssize_t got = read(err[0], buffer, sizeof buffer);
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  close(err[0]);
  std::string answer;
  if (!found.empty()) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(found[1].str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s >= 0 && connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
      if (write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        ssize_t got;
        while ((got = read(s, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
      }
    }
    if (s >= 0) close(s);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = peakOfRunning(pid);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ok = answer.rfind("HTTP/1.1 200", 0) == 0;
  if (!run.ok) run.problem = found.empty() ? program + " said no port: " + said : program + " did not answer 200";
  return run;
}

// greetcard-serve of this build (0) or the one before (1).
void BM_ServeFirstAnswer(benchmark::State& state) {
  const bool before = state.range(0) == 1;
  const std::string program = programOf("greetcard-serve", before);
  if (!fs::exists(program)) {
    state.SkipWithError(("missing " + program).c_str());
    return;
  }
  ProcessFigure best;
  if (!fastestOfRuns(state, [&] { return serveFirstAnswer(program); }, best)) return;
  processFigures()["serve/" + std::to_string(state.range(0))] = best;
  state.counters["peak_MB"] = best.peakMB;
}
BENCHMARK(BM_ServeFirstAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Distinct names of the list and how many distinct pictures (seeds) they have.
std::pair<std::size_t, std::size_t> listNamesAndPictures() {
  std::ifstream in(GREETCARD_NAMES_LIST, std::ios::binary);
  const ListSurvey survey = surveyList(in);
  return {survey.distinctNames, survey.distinctSeeds};
}

// --- summary ----------------------------------------------------------------------

// Keeps the fastest time per iteration over the repetitions of every benchmark.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double seconds =
          run.real_accumulated_time / static_cast<double>(std::max<std::int64_t>(run.iterations, 1));
      const std::string key =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      const auto known = times_.find(key);
      times_[key] = known == times_.end() ? seconds : std::min(known->second, seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double time(const std::string& key) const {
    const auto it = times_.find(key);
    return it == times_.end() ? -1.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

double ratio(double a, double b) { return (a < 0 || b <= 0) ? -1.0 : a / b; }

void line(const char* what, double value, const char* target) {
  if (value < 0) {
    std::printf("  %-62s   (not measured)\n", what);
  } else {
    std::printf("  %-62s %9.3f   %s\n", what, value, target);
  }
}

// A figure in a column `width` wide, or "-" where it was not measured.
std::string cell(double value, int width, int digits) {
  char text[48];
  if (value < 0) std::snprintf(text, sizeof text, "%*s", width, "-");
  else std::snprintf(text, sizeof text, "%*.*f", width, digits, value);
  return text;
}

void printSummary(const SummaryReporter& r) {
  std::printf("\nSummary (card \"%s\"; fastest of the repetitions; wall-clock time)\n", kCardName);
  const auto ms = [&r](const char* key) { return r.time(key) < 0 ? -1.0 : r.time(key) * 1e3; };
  const double card1 = ms("BM_Card/1/1"), card2 = ms("BM_Card/2/1");
  const double forward1 = ms("BM_Card/1/0"), forward2 = ms("BM_Card/2/0");
  std::printf("  card, last-first: 1 thread %.1f ms, 2 threads %.1f ms; forward: 1 thread %.1f ms, 2 threads %.1f ms\n",
              card1, card2, forward1, forward2);
  std::printf("  chain alone %.1f ms; lines forward %.1f ms, last-first %.1f ms; QPainter %.1f ms\n",
              ms("BM_ChainOnly"), ms("BM_LinesForward"), ms("BM_LinesLastFirst"), ms("BM_QPainterLines"));
  std::printf("  chain path (process's: %s): chain alone scalar %.1f ms, avx2 %.1f ms; card 1 thread scalar %.1f ms, "
              "avx2 %.1f ms\n",
              std::string(chainPathName(chainPath())).c_str(), ms("BM_ChainPath/0/0"), ms("BM_ChainPath/1/0"),
              ms("BM_ChainPath/0/1"), ms("BM_ChainPath/1/1"));
  std::printf("  card 4x (2800 x 2100, 2 threads) %.0f ms; film 6 s WebP %.0f ms, MP4 %.0f ms\n", ms("BM_Card4x"),
              ms("BM_Film/0"), ms("BM_Film/1"));
  std::printf("  processes: greetcard-render %s -o card.png %.1f ms; QPainter process %.1f ms\n", kCardName,
              ms("BM_ProcessCardPng"), ms("BM_ProcessQPainter"));
  std::printf("  a list's name, 1 thread, PNG written: %s sharing nothing %.1f ms; %s painting the art %s shares "
              "%.1f ms, %s (art shared) %.1f ms\n",
              kCardName, ms("BM_ListCard/0"), kCardName, kSharingName, ms("BM_ListCard/1"), kSharingName,
              ms("BM_ListCard/2"));
  const auto [names, pictures] = listNamesAndPictures();
  const auto& runs = listRuns();
  const auto list = [&runs](const char* which) { return runs.count(which) ? runs.at(which) : ListRun{}; };
  const ListRun png = list("0"), bmp = list("1"), yard = list("2");
  std::printf("  list of %zu names, %zu distinct pictures, -j 2: PNG %.2f s (peak %.1f MB), BMP %.2f s (peak %.1f MB), "
              "yardstick PNG %.2f s\n",
              names, pictures, png.seconds, png.peakMB, bmp.seconds, bmp.peakMB, yard.seconds);
  // Mean size ratio of the PNG files both builds wrote.
  double sizeRatio = -1;
  if (!png.sizes.empty() && !yard.sizes.empty()) {
    double sum = 0;
    int files = 0;
    for (const auto& [file, bytes] : png.sizes) {
      const auto other = yard.sizes.find(file);
      if (other == yard.sizes.end() || other->second == 0) continue;
      sum += static_cast<double>(bytes) / static_cast<double>(other->second);
      ++files;
    }
    if (files > 0) sizeRatio = sum / files;
  }
  std::printf("\n  %-62s %9s   %s\n", "figure", "measured", "target");
  line("1. QPainter time / card time (1 thread, art only)", ratio(ms("BM_QPainterLines"), card1), ">= 15");
  line("1. the same with each path: scalar chain", ratio(ms("BM_QPainterLines"), ms("BM_ChainPath/0/1")), ">= 15");
  line("1. the same with each path: avx2 chain", ratio(ms("BM_QPainterLines"), ms("BM_ChainPath/1/1")), ">= 15");
  line("2. process greetcard-render -o card.png / QPainter process", ratio(ms("BM_ProcessCardPng"), ms("BM_ProcessQPainter")),
       "<= 0.08");
  line("3. list -j 2: PNG time / BMP time", ratio(png.seconds, bmp.seconds), "<= 1.2");
  line("3. list -j 2: yardstick time / this build's time (PNG)", ratio(yard.seconds, png.seconds), ">= 3");
  line("3. list: a name sharing its painting / a card sharing nothing", ratio(ms("BM_ListCard/2"), ms("BM_ListCard/0")),
       "<= 0.25");
  line("   list: the name painting a shared art / a card sharing nothing", ratio(ms("BM_ListCard/1"), ms("BM_ListCard/0")),
       "");
  line("4. list: mean PNG size / yardstick's", sizeRatio, "<= 1.05");
  line("5. list -j 2: peak memory, MB (PNG)", png.peakMB, "< 100");
  line("   card 4x time / card time (2 threads)", ratio(ms("BM_Card4x"), card2), "<= 64");
  line("   film 6 s WebP time / card time (1 thread)", ratio(ms("BM_Film/0"), card1), "");
  line("   film 6 s MP4 time / card time (1 thread)", ratio(ms("BM_Film/1"), card1), "");
  line("   last-first / forward, 1 thread", ratio(card1, forward1), "< 1 is faster");
  line("   card speed-up, 2 threads over 1", ratio(card1, card2), "");
  line("   control: two threads' work / one thread's, same time",
       ratio(2 * r.time("BM_CoreCheck/1"), r.time("BM_CoreCheck/2")), "2 on two free cores");

  // This build against the build before the card printed its own text.
  const auto& figures = processFigures();
  const auto figure = [&figures](const std::string& key) {
    return figures.count(key) ? figures.at(key) : ProcessFigure{};
  };
  const ListRun earlier = list("3");
  std::printf("\n  against the build before (%s):\n", programOf("", true).c_str());
  std::printf("  %-44s %12s %12s %8s %10s %10s\n", "process", "now ms", "before ms", "ratio", "now MB", "before MB");
  const auto row = [](const char* what, ProcessFigure now, ProcessFigure then, double scale) {
    std::printf("  %-44s %s %s %s %s %s\n", what, cell(now.seconds < 0 ? -1 : now.seconds * scale, 12, 1).c_str(),
                cell(then.seconds < 0 ? -1 : then.seconds * scale, 12, 1).c_str(),
                cell(ratio(now.seconds, then.seconds), 8, 3).c_str(), cell(now.peakMB, 10, 1).c_str(),
                cell(then.peakMB, 10, 1).c_str());
  };
  const char* kinds[] = {"greetcard-render ana --recipe", "greetcard-render ana -o card.bmp",
                         "greetcard-render ana -o card.png"};
  for (int what = 0; what < 3; ++what) {
    row(kinds[what], figure("card/0/" + std::to_string(what)), figure("card/1/" + std::to_string(what)), 1e3);
  }
  row("greetcard-serve, start to first answer", figure("serve/0"), figure("serve/1"), 1e3);
  row("list of 1,000 names -j 2, PNG (seconds)", {png.seconds, png.peakMB}, {earlier.seconds, earlier.peakMB}, 1);
  line("6. one-card process (PNG) now / before", ratio(figure("card/0/2").seconds, figure("card/1/2").seconds),
       "<= 0.7");
}

// The QPainter process: the same strokes computed and drawn with QPainter.
int drawWithQPainterProcess(const char* name) {
  const Recipe recipe = makeRecipe(name);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  drawWithQPainter(scanStrokes(recipe, 1), image);
  return image.pixel(0, 0) == 0 ? 1 : 0;  // uses the picture; opaque pixels are never 0
}

}  // namespace
}  // namespace greetcard

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--draw-with-qpainter") == 0) {
    return greetcard::drawWithQPainterProcess(argv[2]);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  greetcard::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  greetcard::printSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
