// What sharing a list among tasks costs, measured on whole processes of
// greetcard-render over the 1,000-name list (bench/names-1000.txt) at -j 2:
//   - one run of the whole list, against its N shards (--shard I/N) run one
//     after another into one folder: the shards paint the same pictures and
//     write the same cards, so the sum should hardly exceed the whole run
//     (each shard reads the list and starts a process once more);
//   - a finished shard run again (every card skipped, its file's SHA-256
//     taken for the manifest), against its first run.
// Every run writes its manifest, as a task of a scheduler would. The runs go
// one after another in one process; a summary with the ratios and their
// targets follows. Absolute times drift on a shared machine; the ratios are
// taken from runs made side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kShards = 4;

struct Figures {
  double whole = -1;          // the whole list
  double shards = -1;         // the kShards shards, one after another
  double firstShard = -1;     // shard 0's first run
  double shardAgain = -1;     // shard 0 run again
};
Figures figures;

// Runs greetcard-render with `args` (its output to /dev/null); the seconds it
// took, or a negative number when it failed.
double runRender(const std::vector<std::string>& args) {
  std::vector<std::string> all = {GREETCARD_RENDER_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The options of every run: the list, its folders, the format, two workers.
std::vector<std::string> listRun(const QTemporaryDir& folder, const std::string& name, const std::string& manifest,
                                 const std::vector<std::string>& more) {
  const fs::path base = folder.path().toStdString();
  std::vector<std::string> args = {"--names",    GREETCARD_NAMES_LIST, "--out-dir", (base / name).string(),
                                   "--manifest", (base / manifest).string(), "-j", "2"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

void BM_WholeList(benchmark::State& state) {
  QTemporaryDir folder;
  for (auto _ : state) {
    figures.whole = runRender(listRun(folder, "whole", "whole.jsonl", {}));
    if (figures.whole < 0) {
      state.SkipWithError("the run of the whole list failed");
      return;
    }
    state.SetIterationTime(figures.whole);
  }
}
BENCHMARK(BM_WholeList)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The shards one after another into one folder, then shard 0 again.
void BM_ShardsOneAfterAnother(benchmark::State& state) {
  QTemporaryDir folder;
  for (auto _ : state) {
    double sum = 0;
    for (int index = 0; index < kShards; ++index) {
      const std::string shard = std::to_string(index) + "/" + std::to_string(kShards);
      const double seconds = runRender(listRun(folder, "shards", "shard-" + std::to_string(index) + ".jsonl", {"--shard", shard}));
      if (seconds < 0) {
        state.SkipWithError(("shard " + shard + " failed").c_str());
        return;
      }
      if (index == 0) figures.firstShard = seconds;
      sum += seconds;
    }
    figures.shards = sum;
    state.SetIterationTime(sum);
  }
  figures.shardAgain = runRender(listRun(folder, "shards", "shard-0.jsonl", {"--shard", "0/" + std::to_string(kShards)}));
  state.counters["shard_0_again_s"] = figures.shardAgain;
}
BENCHMARK(BM_ShardsOneAfterAnother)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

double ratio(double a, double b) { return (a < 0 || b <= 0) ? -1.0 : a / b; }

void line(const char* what, double value, const char* target) {
  if (value < 0) {
    std::printf("  %-58s   (not measured)\n", what);
  } else {
    std::printf("  %-58s %9.3f   %s\n", what, value, target);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nSummary (bench/names-1000.txt, PNG, -j 2, each run with its manifest; wall-clock time)\n");
  std::printf("  whole list %.2f s; %d shards one after another %.2f s; shard 0: first run %.2f s, again %.3f s\n",
              figures.whole, kShards, figures.shards, figures.firstShard, figures.shardAgain);
  std::printf("\n  %-58s %9s   %s\n", "figure", "measured", "target");
  line("shards one after another / the whole list in one run", ratio(figures.shards, figures.whole), "<= 1.1");
  line("a finished shard run again / its first run", ratio(figures.shardAgain, figures.firstShard), "<= 0.05");
  benchmark::Shutdown();
  return 0;
}
