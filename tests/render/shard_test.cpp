// A list rendered by several tasks: --shard as given and from a scheduler's
// environment, the shards adding up to the whole list, a run resumed after a
// stop or a kill, the manifests, and --check on whole, partial, cut-off,
// malformed and outdated manifests.
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "cli_fixture.h"
#include "core/seeding/shard.h"

namespace greetcard::cli_test {
namespace {

using Strings = std::vector<std::string>;

// The statuses these tests expect: 0 when everything is done, 1 when something was not written or
// a check found a gap, 2 for a usage error, and 143 (128 plus SIGTERM's 15) for a run stopped by
// SIGTERM.
constexpr int kExitOk = 0;
constexpr int kExitNotWritten = 1;
constexpr int kExitUsage = 2;
constexpr int kExitTerminated = 143;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Names sharing pictures ("ana", "naa", "aan"; "ad", "bc", "da"), a name
// given twice, and names of their own: no line is refused.
const std::string kList = "ana\nbob\nad\nnaa\nfilip\nbc\nana\ntomaz\nspela\nda\naan\nkatja\nmatic\nnatasa\n";
// Fourteen lines give thirteen files, because "ana" is listed twice. They are sorted as entriesOf
// returns them.
const Strings kCards = {"aan.bmp", "ad.bmp", "ana.bmp", "bc.bmp", "bob.bmp", "da.bmp", "filip.bmp",
                        "katja.bmp", "matic.bmp", "naa.bmp", "natasa.bmp", "spela.bmp", "tomaz.bmp"};
// Quick cards: the art alone, as BMP (no compression).
const Strings kQuick = {"--no-caption", "--format", "bmp", "-j", "2"};

// `args` is taken by value, so the caller's vector is copied and left as it was. The result is
// `args` followed by `more`.
Strings with(Strings args, const Strings& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The lines of a manifest as JSON objects.
std::vector<QJsonObject> manifestLines(const fs::path& path) {
  std::vector<QJsonObject> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // A line that is not valid JSON gives an empty object rather than stopping the read, so a
    // damaged manifest still yields its other lines.
    lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
  }
  return lines;
}

// The records of a manifest (without its header and closing line), by line.
std::map<int, QJsonObject> recordsOf(const fs::path& path) {
  std::map<int, QJsonObject> records;
  for (const QJsonObject& object : manifestLines(path)) {
    // Only objects with a "line" key count as records, which leaves out the header and the closing
    // line. A line number seen twice keeps the later object.
    if (object.contains("line")) records[object.value("line").toInt()] = object;
  }
  return records;
}

std::string outcomeOf(const QJsonObject& record) { return record.value("outcome").toString().toStdString(); }

// Unsets every variable a scheduler gives, then sets `assignments`.
std::string environment(const std::string& assignments) {
  // Every scheduler variable is unset first, so one set where the tests run cannot choose a shard.
  // The string runs in bash before the program, and environment("") unsets and sets nothing.
  return "unset JOB_COMPLETION_INDEX SLURM_ARRAY_TASK_ID SLURM_ARRAY_TASK_MIN SLURM_ARRAY_TASK_STEP "
         "SLURM_ARRAY_TASK_COUNT AWS_BATCH_JOB_ARRAY_INDEX; " +
         assignments;
}

// --- bad values: usage errors before anything is made ---

struct UsageCase {
  const char* label;
  // With `withList` false, `args` are the whole command line, e.g. a single name or --names -.
  Strings args;         // after --names LIST (unless `withList` is false)
  std::string message;  // what stderr must say
  bool withList = true;
  // The default setup still clears the schedulers' variables, so a case that sets none really runs
  // without them.
  std::string setup = environment("");
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class ShardUsage : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(ShardUsage, IsRefusedWithStatusTwoAndNothingIsMade) {
  const UsageCase& c = GetParam();
  const fs::path list = putFile("names.txt", kList);
  // The list itself is still written, so cases without --names LIST see the same folder.
  const Strings args = c.withList ? with({"--names", list.string(), "--out-dir", "cards"}, c.args) : c.args;
  const RunResult r = run(args, std::nullopt, c.setup);
  EXPECT_EQ(r.exitCode, kExitUsage) << r.err;
  EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  // A usage error must come before any file is made, so the run's folder stays empty.
  EXPECT_TRUE(entriesOf(folder()).empty());
}

// The message for --shard auto when no scheduler's index can be found, whether no variable is set
// or one is set but empty.
const std::string kNoIndex = "found no scheduler's index";

// The cases cover the I/N syntax and its range, options that conflict, --manifest needing the list
// as a regular file, --check's arguments, and --shard auto with scheduler variables that are
// missing, malformed or disagreeing. manifest_of_a_pipe uses the setup to make stdin a process
// substitution, so /dev/stdin is a pipe.
INSTANTIATE_TEST_SUITE_P(
    Values, ShardUsage,
    ::testing::Values(
        UsageCase{"index_equals_count", {"--shard", "3/3"}, "shards are numbered from 0, so 3 shards are 0 to 2"},
        UsageCase{"negative_index", {"--shard", "-1/2"}, "bad value '-1/2' for --shard; give I/N"},
        UsageCase{"no_shards", {"--shard", "1/0"}, "the number of shards is 1 to 1000000"},
        UsageCase{"too_many_shards", {"--shard=0/1000001"}, "the number of shards is 1 to 1000000"},
        UsageCase{"letters", {"--shard", "a/b"}, "bad value 'a/b' for --shard"},
        UsageCase{"three_parts", {"--shard", "1/2/3"}, "bad value '1/2/3' for --shard"},
        UsageCase{"blank_inside", {"--shard", "1 /2"}, "bad value '1 /2' for --shard"},
        UsageCase{"empty", {"--shard", ""}, "bad value '' for --shard"},
        UsageCase{"empty_after_equals", {"--shard="}, "--shard is given an empty value"},
        UsageCase{"shards_without_auto", {"--shard", "0/2", "--shards", "2"}, "--shards gives the number of shards"},
        UsageCase{"bad_shards", {"--shard", "auto", "--shards", "0"}, "bad value '0' for --shards"},
        UsageCase{"shard_of_one_name", {"ana", "--shard", "0/2"}, "--shard applies to a list", false},
        UsageCase{"manifest_of_stdin", {"--names", "-", "--manifest", "m.jsonl"}, "needs the list as a file", false},
        UsageCase{"manifest_of_a_pipe", {"--names", "/dev/stdin", "--manifest", "m.jsonl"},
                  "--manifest needs the list as a regular file, and /dev/stdin is not one", false,
                  environment("exec < <(echo ana)")},
        UsageCase{"check_without_list", {"--check", "m.jsonl"}, "add --names LIST", false},
        UsageCase{"check_with_out_dir", {"--check", "m.jsonl"}, "--out-dir does not go with --check"},
        // --shard auto and the schedulers' variables.
        UsageCase{"auto_without_environment", {"--shard", "auto", "--shards", "4"}, kNoIndex},
        UsageCase{"auto_empty_variable", {"--shard", "auto", "--shards", "4"}, kNoIndex, true,
                  environment("export JOB_COMPLETION_INDEX=")},
        UsageCase{"kubernetes_without_count", {"--shard", "auto"}, "add --shards N (the Job's completions)", true,
                  environment("export JOB_COMPLETION_INDEX=1")},
        UsageCase{"kubernetes_index_past_count", {"--shard", "auto", "--shards", "4"},
                  "gives shard 4 of 4, but shards are numbered from 0 to 3", true,
                  environment("export JOB_COMPLETION_INDEX=4")},
        UsageCase{"kubernetes_not_a_number", {"--shard", "auto", "--shards", "4"},
                  "JOB_COMPLETION_INDEX='x1' is not a whole number", true,
                  environment("export JOB_COMPLETION_INDEX=x1")},
        UsageCase{"aws_without_count", {"--shard", "auto"}, "add --shards N (the array job's size)", true,
                  environment("export AWS_BATCH_JOB_ARRAY_INDEX=0")},
        UsageCase{"slurm_without_min", {"--shard", "auto"}, "SLURM_ARRAY_TASK_MIN is not", true,
                  environment("export SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=4")},
        UsageCase{"slurm_off_the_step", {"--shard", "auto"}, "is not a task of an evenly stepped array", true,
                  environment("export SLURM_ARRAY_TASK_ID=4 SLURM_ARRAY_TASK_MIN=3 SLURM_ARRAY_TASK_STEP=2 "
                              "SLURM_ARRAY_TASK_COUNT=3")},
        UsageCase{"slurm_count_disagrees_with_shards", {"--shard", "auto", "--shards", "5"},
                  "--shards 5 disagrees with SLURM_ARRAY_TASK_ID=1", true,
                  environment("export SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_COUNT=4")},
        UsageCase{"kubernetes_and_slurm_disagree", {"--shard", "auto", "--shards", "4"},
                  "the schedulers' variables disagree: JOB_COMPLETION_INDEX=1 gives shard 1/4, SLURM_ARRAY_TASK_ID=2",
                  true,
                  environment("export JOB_COMPLETION_INDEX=1 SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=0 "
                              "SLURM_ARRAY_TASK_COUNT=4")}),
    [](const auto& info) { return std::string(info.param.label); });

// --- --shard auto: the shard each scheduler's variables give ---

struct AutoCase {
  const char* label;
  std::string assignments;
  Strings args;
  // The shard in I/N form, compared with the "shard" field of the manifest's first line.
  std::string shard;  // as the manifest's header says it
};

TEST_F(CliTest, ShardAutoTakesTheShardFromTheSchedulersVariables) {
  // slurm_stepped as a worked case: tasks 3, 5 and 7 (min 3, step 2, count 3), so id 5 is the
  // second, (5 - 3) / 2 = 1, giving "1/3". The Slurm cases need no --shards, because the count
  // comes from SLURM_ARRAY_TASK_COUNT.
  const AutoCase cases[] = {
      {"kubernetes", "export JOB_COMPLETION_INDEX=1", {"--shards", "4"}, "1/4"},
      {"aws_batch", "export AWS_BATCH_JOB_ARRAY_INDEX=3", {"--shards", "4"}, "3/4"},
      {"slurm_from_zero", "export SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_COUNT=4", {}, "2/4"},
      {"slurm_stepped",
       "export SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_MIN=3 SLURM_ARRAY_TASK_STEP=2 SLURM_ARRAY_TASK_COUNT=3",
       {},
       "1/3"},
      {"slurm_and_kubernetes_agree",
       "export JOB_COMPLETION_INDEX=2 SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_COUNT=4",
       {"--shards", "4"},
       "2/4"},
  };
  const fs::path list = putFile("names.txt", kList);
  for (const AutoCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string manifest = std::string(c.label) + ".jsonl";
    // Each case writes its own out-dir and manifest, named after its label, so the cases do not
    // mix in the shared folder.
    const RunResult r = run(with({"--names", list.string(), "--shard", "auto", "--out-dir", c.label, "--manifest",
                                  manifest, "--no-caption", "--format", "bmp"},
                                 c.args),
                            std::nullopt, environment(c.assignments));
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
    const std::vector<QJsonObject> lines = manifestLines(folder() / manifest);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().value("shard").toString().toStdString(), c.shard);
  }
}

// The tasks of a Slurm job array as `sbatch --array=0-2` starts them, from
// their variables alone: the first task (its id the array's first) renders
// shard 0, and the manifests cover the list once. A task that runs again (as
// a requeued one does) finds its cards there: its manifest says "skipped",
// and the check counts those cards as made.
TEST_F(CliTest, TheTasksOfASlurmArrayCoverTheListAlsoWhenOneRunsAgain) {
  const fs::path list = putFile("names.txt", kList);
  constexpr int kTasks = 3;
  // One array task, with nothing but Slurm's variables: min 0 and count 3, so each id is its own
  // shard. All tasks write into the same cards folder.
  const auto task = [&](int id) {
    const std::string manifest = "task-" + std::to_string(id) + ".jsonl";
    const RunResult r = run(with({"--names", list.string(), "--out-dir", "cards", "--shard", "auto", "--manifest",
                                  manifest},
                                 kQuick),
                            std::nullopt,
                            environment("export SLURM_ARRAY_TASK_ID=" + std::to_string(id) +
                                        " SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_COUNT=" + std::to_string(kTasks)));
    EXPECT_EQ(r.exitCode, kExitOk) << "task " << id << ": " << r.err;
    return manifest;
  };
  Strings manifests;
  for (int id = 0; id < kTasks; ++id) manifests.push_back(task(id));
  // The three tasks together make exactly the thirteen cards of the list.
  ASSERT_EQ(entriesOf(folder() / "cards"), kCards);
  ASSERT_FALSE(manifestLines(folder() / manifests[0]).empty());
  EXPECT_EQ(manifestLines(folder() / manifests[0]).front().value("shard").toString().toStdString(), "0/3");

  // Task 0 runs again with the same manifest name and overwrites its manifest. Its cards are
  // already there, so its records say "skipped".
  task(0);
  std::size_t skipped = 0;
  for (const auto& [line, record] : recordsOf(folder() / manifests[0])) skipped += outcomeOf(record) == "skipped";
  EXPECT_GT(skipped, 0u) << "the task ran again over cards that are there";
  const RunResult check = run(with({"--names", list.string(), "--check"}, manifests));
  EXPECT_EQ(check.exitCode, kExitOk) << check.out << check.err;
  EXPECT_TRUE(contains(check.out, "lines 14: made 14, missing 0, not started 0, failed 0, refused 0, covered twice 0"))
      << check.out;
}

// --- the shards add up to the whole list ---

// Every card of the shards, rendered one after another into one folder, is
// the card of a single run of the whole list, byte for byte; each line is in
// exactly one manifest; names of one picture are in one shard; and the
// manifests check out.
TEST_F(CliTest, ShardsTogetherGiveTheFilesOfOneWholeRun) {
  const fs::path list = putFile("names.txt", kList);
  // The reference: one run of the whole list into "whole", which the shards' files are compared
  // with.
  const RunResult whole = run(with({"--names", list.string(), "--out-dir", "whole"}, kQuick));
  ASSERT_EQ(whole.exitCode, kExitOk) << whole.err;
  ASSERT_EQ(entriesOf(folder() / "whole"), kCards);

  constexpr int kShards = 3;
  Strings manifests;
  std::map<int, int> shardOfLine;
  // The shards run one after another into the same "shards" folder, each with a manifest of its
  // own.
  for (int index = 0; index < kShards; ++index) {
    const std::string manifest = "shard-" + std::to_string(index) + ".jsonl";
    const std::string shard = std::to_string(index) + "/" + std::to_string(kShards);
    const RunResult r =
        run(with({"--names", list.string(), "--out-dir", "shards", "--shard", shard, "--manifest", manifest}, kQuick));
    ASSERT_EQ(r.exitCode, kExitOk) << shard << ": " << r.err;
    manifests.push_back(manifest);
    for (const auto& [line, record] : recordsOf(folder() / manifest)) {
      // shardOfLine maps each list line to the shard whose manifest recorded it. A line already
      // mapped means two manifests hold it.
      EXPECT_FALSE(shardOfLine.contains(line)) << "line " << line << " in two shards";
      shardOfLine[line] = index;
      // The library's shardOfName, given the same count, must pick the shard whose run recorded
      // the name.
      EXPECT_EQ(static_cast<int>(shardOfName(record.value("name").toString().toStdString(), kShards)), index);
    }
  }
  EXPECT_EQ(shardOfLine.size(), 14u);
  // Line numbers count from 1 in kList: 1 ana, 3 ad, 4 naa, 6 bc, 7 ana again, 11 aan. Lines whose
  // names share a picture must share a shard.
  EXPECT_EQ(shardOfLine[1], shardOfLine[4]) << "ana and naa share a picture";
  EXPECT_EQ(shardOfLine[1], shardOfLine[11]) << "ana and aan share a picture";
  EXPECT_EQ(shardOfLine[3], shardOfLine[6]) << "ad and bc share a picture";
  EXPECT_EQ(shardOfLine[1], shardOfLine[7]) << "ana is given twice";
  ASSERT_EQ(entriesOf(folder() / "shards"), kCards);
  for (const std::string& card : kCards) {
    // Byte for byte: a shard's card must be the file the whole run wrote under the same name.
    EXPECT_TRUE(readBytes(folder() / "shards" / card) == readBytes(folder() / "whole" / card)) << card;
  }

  const RunResult check = run(with({"--names", list.string(), "--check"}, manifests));
  EXPECT_EQ(check.exitCode, kExitOk) << check.out << check.err;
  // The check's summary also gives how many manifests it read (here 3).
  EXPECT_TRUE(contains(check.out, "lines 14: made 14, missing 0, not started 0, failed 0, refused 0, covered twice 0; "
                                  "manifests 3"))
      << check.out;

  // The manifest's record of a card is the file on disk.
  for (const auto& [line, record] : recordsOf(folder() / manifests[0])) {
    if (outcomeOf(record) != "written") continue;
    const std::string file = record.value("file").toString().toStdString();
    EXPECT_EQ(record.value("size").toInteger(), static_cast<qint64>(fs::file_size(folder() / file))) << file;
    EXPECT_EQ(record.value("sha256").toString().size(), 64) << file;
  }
}

// --- resume ---

ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  // Returns 0 when stat fails. An unchanged inode shows that a card was left in place rather than
  // written anew.
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A run again skips the cards that are there (leaving the files as they
// are), records them with their digests, and --force paints them again.
TEST_F(CliTest, ARunAgainSkipsTheCardsThatAreThereAndForcePaintsThemAgain) {
  const fs::path list = putFile("names.txt", kList);
  // The same arguments are used for each run below, so every run rewrites m.jsonl.
  const Strings args = with({"--names", list.string(), "--out-dir", "cards", "--manifest", "m.jsonl"}, kQuick);
  const RunResult first = run(args);
  ASSERT_EQ(first.exitCode, kExitOk) << first.err;
  const std::map<int, QJsonObject> written = recordsOf(folder() / "m.jsonl");
  // "ana" is given on lines 1 and 7: line 7 shares line 1's card.
  EXPECT_EQ(outcomeOf(written.at(7)), "duplicate");
  EXPECT_EQ(written.at(7).value("first_line").toInt(), 1);
  std::map<std::string, ino_t> inodes;
  for (const std::string& card : kCards) inodes[card] = inodeOf(folder() / "cards" / card);

  const RunResult again = run(args);
  ASSERT_EQ(again.exitCode, kExitOk) << again.err;
  // 13 skipped plus 1 duplicate make up the 14 lines, and nothing is written.
  EXPECT_TRUE(contains(again.err, "written 0, refused 0, failed 0, skipped 13, duplicates 1")) << again.err;
  for (const std::string& card : kCards) EXPECT_EQ(inodeOf(folder() / "cards" / card), inodes[card]) << card;
  for (const auto& [line, record] : recordsOf(folder() / "m.jsonl")) {
    const QJsonObject& before = written.at(line);
    // Duplicate lines are left out of this comparison. Every other line must now be "skipped",
    // with the digest and size it had when it was written.
    if (outcomeOf(before) == "duplicate") continue;
    EXPECT_EQ(outcomeOf(record), "skipped") << line;
    EXPECT_EQ(record.value("sha256"), before.value("sha256")) << line;
    EXPECT_EQ(record.value("size"), before.value("size")) << line;
  }

  // Other options would keep cards of the earlier ones: refused, unless --force.
  const RunResult otherYear = run(with(args, {"--year", "2011"}));
  EXPECT_EQ(otherYear.exitCode, kExitUsage) << otherYear.err;
  EXPECT_TRUE(contains(otherYear.err, "cannot resume: m.jsonl says the cards were made with other options (year 2010)"))
      << otherYear.err;
  for (const std::string& card : kCards) EXPECT_EQ(inodeOf(folder() / "cards" / card), inodes[card]) << card;

  const RunResult forced = run(with(args, {"--force"}));
  ASSERT_EQ(forced.exitCode, kExitOk) << forced.err;
  EXPECT_TRUE(contains(forced.err, "written 13, refused 0, failed 0, duplicates 1")) << forced.err;
  // --force writes all 13 again, so every card now has a new inode.
  for (const std::string& card : kCards) EXPECT_NE(inodeOf(folder() / "cards" / card), inodes[card]) << card;
}

// A task killed outright (SIGKILL) halfway leaves only whole cards under
// cards' names; run again it removes the temporary files of its own cards
// that a file system without unnamed files would have left (those of other
// shards' cards may be being written and are left), finishes the shard with
// a complete manifest, and the files are those of an uninterrupted run.
TEST_F(CliTest, AShardKilledHalfwayAndRunAgainEndsAsAnUninterruptedRun) {
  std::string text;
  Strings names;
  // 48 names, "card aa" to "card vb": the first letter is k % 26 and the second k / 26, so k = 27
  // gives "card bb". The list is long enough for the run to be caught partway.
  for (int k = 0; k < 48; ++k) {
    const std::string name = std::string("card ") + static_cast<char>('a' + k % 26) + static_cast<char>('a' + k / 26);
    names.push_back(name);
    text += name + "\n";
  }
  const fs::path list = putFile("names.txt", text);
  const Strings shard = {"--shard", "0/2"};
  // The reference: shard 0/2 run whole into "whole".
  const RunResult uninterrupted = run(with(with({"--names", list.string(), "--out-dir", "whole"}, shard), kQuick));
  ASSERT_EQ(uninterrupted.exitCode, kExitOk) << uninterrupted.err;

  const Strings args =
      with(with({"--names", list.string(), "--out-dir", "cards", "--manifest", "m.jsonl", "-j", "1"}, shard),
           {"--no-caption", "--format", "bmp"});
  auto child = start(args);
  const fs::path cards = folder() / "cards";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  // Counts only .bmp files. The error_code overload means a cards folder that does not exist yet
  // counts as 0 instead of throwing.
  const auto cardsWritten = [&cards] {
    std::error_code ignored;
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(cards, ignored)) count += e.path().extension() == ".bmp" ? 1 : 0;
    return count;
  };
  // The test waits for at least three cards (or three minutes) before the kill, so the killed run
  // has made some cards.
  while (cardsWritten() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child->sendSignal(SIGKILL);
  EXPECT_EQ(child->wait().exitCode, 128 + SIGKILL);
  const Strings afterKill = entriesOf(cards);
  ASSERT_GE(afterKill.size(), 3u);
  // Fewer files than the reference, otherwise the run ended before the kill and the test proves
  // nothing.
  ASSERT_LT(afterKill.size(), entriesOf(folder() / "whole").size()) << "the run ended before the kill";
  for (const std::string& file : afterKill) {
    // After the kill, every entry must be a finished .bmp identical to the reference, with no
    // partial or temporary file under a card's name.
    ASSERT_EQ(fs::path(file).extension(), ".bmp") << "left behind: " << file;
    EXPECT_TRUE(readBytes(cards / file) == readBytes(folder() / "whole" / file)) << "not whole: " << file;
  }
  EXPECT_FALSE(fs::exists(folder() / "m.jsonl")) << "a manifest of a killed run";

  // What a file system without unnamed temporary files would have left.
  std::string own, others;
  for (const std::string& name : names) {
    // Each file stem is the name with its space (index 4) replaced by "_". Each assignment
    // overwrites, so `own` and `others` end up as the last card of shard 0 and of shard 1.
    std::string stem = name;
    stem[4] = '_';
    (shardOfName(name, 2) == 0 ? own : others) = stem + ".bmp";
  }
  // A leftover temporary file of this shard's card, which must be removed. Another shard's
  // temporary file and a file with a different suffix (".old") must stay, and the manifest's
  // temporary file must be removed.
  writeBytes(cards / (own + ".Ab3dE9"), "part of a card");
  writeBytes(cards / (others + ".Zz09aB"), "part of another shard's card");
  writeBytes(cards / (own + ".old"), "a person's file");
  writeBytes(folder() / "m.jsonl.Qw12Er", "part of a manifest");

  const RunResult again = run(args);
  ASSERT_EQ(again.exitCode, kExitOk) << again.err;
  // Exactly one file is counted as removed, own + ".Ab3dE9". The manifest's temporary file is not
  // counted in this message.
  EXPECT_TRUE(contains(again.err, "removed 1 temporary file of unfinished cards")) << again.err;
  // What must remain: the reference's cards plus the two files that are not this shard's
  // temporaries.
  Strings expected = entriesOf(folder() / "whole");
  expected.push_back(others + ".Zz09aB");
  expected.push_back(own + ".old");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entriesOf(cards), expected);
  for (const std::string& file : entriesOf(folder() / "whole")) {
    EXPECT_TRUE(readBytes(cards / file) == readBytes(folder() / "whole" / file)) << file;
  }
  EXPECT_FALSE(fs::exists(folder() / "m.jsonl.Qw12Er"));
  std::size_t skipped = 0, written = 0;
  for (const auto& [line, record] : recordsOf(folder() / "m.jsonl")) {
    skipped += outcomeOf(record) == "skipped" ? 1 : 0;
    written += outcomeOf(record) == "written" ? 1 : 0;
  }
  // Skipped records are the cards that survived the kill. Skipped plus written make up every card
  // of the shard.
  EXPECT_EQ(skipped, afterKill.size());
  EXPECT_EQ(skipped + written, entriesOf(folder() / "whole").size());
}

// SIGTERM, as schedulers stop a task: status 143, and the manifest is
// written with the lines not begun, which --check names.
TEST_F(CliTest, SigtermWritesTheManifestWithTheLinesNotStarted) {
  std::string text;
  // 40 names, "name aa" to "name nb", made the same way as above.
  for (int k = 0; k < 40; ++k) text += std::string("name ") + static_cast<char>('a' + k % 26) + static_cast<char>('a' + k / 26) + "\n";
  const fs::path list = putFile("names.txt", text);
  auto child = start(with({"--names", list.string(), "--out-dir", "cards", "--manifest", "m.jsonl"}, kQuick));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  // True while the cards folder is still empty, or cannot be read yet (the error converts to
  // true).
  const auto noCard = [this] {
    std::error_code notYet;
    return fs::is_empty(folder() / "cards", notYet) || notYet;
  };
  while (noCard() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // SIGTERM arrives as soon as one card is there, while most lines are still to do.
  child->sendSignal(SIGTERM);
  const RunResult r = child->wait();
  ASSERT_EQ(r.exitCode, kExitTerminated) << r.err;
  const std::vector<QJsonObject> lines = manifestLines(folder() / "m.jsonl");
  ASSERT_GE(lines.size(), 2u);
  // The manifest's closing line marks the run as interrupted.
  EXPECT_TRUE(lines.back().value("interrupted").toBool());
  const std::map<int, QJsonObject> records = recordsOf(folder() / "m.jsonl");
  // Every line has a record, including those never begun.
  EXPECT_EQ(records.size(), 40u) << "every line of the list has its record";
  std::size_t notStarted = 0;
  for (const auto& [line, record] : records) {
    if (outcomeOf(record) == "written") {
      EXPECT_TRUE(fs::exists(folder() / record.value("file").toString().toStdString())) << line;
    } else {
      EXPECT_EQ(outcomeOf(record), "not_started") << line;
      ++notStarted;
    }
  }
  EXPECT_GT(notStarted, 0u);
  // The trailing comma ties the match to the whole number: "not started 3," does not match "not
  // started 35,".
  EXPECT_TRUE(contains(r.err, "not started " + std::to_string(notStarted) + ",")) << r.err;
  // The check of this manifest exits 1 and names at least one line not started.
  const RunResult check = run({"--names", list.string(), "--check", "m.jsonl"});
  EXPECT_EQ(check.exitCode, kExitNotWritten) << check.out;
  EXPECT_TRUE(contains(check.out, "not started: line ")) << check.out;
  EXPECT_TRUE(contains(check.out, "not started " + std::to_string(notStarted) + ",")) << check.out;
}

// A manifest that cannot be written stops the run before any card is
// painted (root may write anywhere, so the folders are ones nobody can make
// files in).
TEST_F(CliTest, AManifestThatCannotBeWrittenStopsTheRunBeforePainting) {
  // "plain" is a file, so nothing can be made under plain/. The /proc folder refuses new files
  // even for root. Either way the run must stop with status 1 and name the folder.
  writeBytes(folder() / "plain", "a file, not a folder");
  const fs::path list = putFile("names.txt", kList);
  for (const std::string manifest : {"plain/m.jsonl", "/proc/greetcard-manifest.jsonl"}) {
    SCOPED_TRACE(manifest);
    const RunResult r = run(with({"--names", list.string(), "--out-dir", "cards", "--manifest", manifest}, kQuick));
    EXPECT_EQ(r.exitCode, kExitNotWritten) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot ")) << r.err;
    EXPECT_TRUE(contains(r.err, fs::path(manifest).parent_path().string())) << r.err;
    // Nothing is made besides "plain": not even the cards folder.
    EXPECT_EQ(entriesOf(folder()), Strings{"plain"});
  }
}

// --- --check ---

// Manifests of the two shards of kList (nine lines and five), made for each
// case, which spoils them its own way.
class Check : public CliTest {
 protected:
  // Runs both shards (0/2 and 1/2) afresh before each case into one cards folder. An ASSERT
  // failing here stops the case before its test body.
  void SetUp() override {
    list_ = putFile("names.txt", kList);
    for (int index = 0; index < 2; ++index) {
      const std::string manifest = "shard-" + std::to_string(index) + ".jsonl";
      const RunResult r = run(with({"--names", list_.string(), "--out-dir", "cards", "--shard",
                                    std::to_string(index) + "/2", "--manifest", manifest},
                                   kQuick));
      ASSERT_EQ(r.exitCode, kExitOk) << r.err;
      manifests_.push_back(manifest);
    }
  }
  // Runs --check of the list against the given manifest names, relative to the run's folder.
  RunResult check(const Strings& manifests) const { return run(with({"--names", list_.string(), "--check"}, manifests)); }

  fs::path list_;
  Strings manifests_;
};

struct CheckCase {
  const char* label;
  // May rewrite the manifests or the list in `folder`, and returns the manifest names to hand to
  // --check.
  std::function<Strings(const fs::path& folder, const fs::path& list, const Strings& manifests)> spoil;
  int status;
  // Each phrase is looked for in stdout and stderr joined together, so a case need not say which
  // stream carries it.
  std::vector<std::string> says;  // what stdout and stderr together must say
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.label; }

// The first `count` lines of a file.
std::string firstLines(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  // Each step moves `at` just past the next newline, so firstLines(text, 2) is the header and the
  // first record, newlines included.
  for (std::size_t k = 0; k < count && at != std::string::npos; ++k) at = text.find('\n', at) + 1;
  return text.substr(0, at);
}

const CheckCase kCheckCases[] = {
    {"whole", [](const fs::path&, const fs::path&, const Strings& m) { return m; }, kExitOk,
     {"made 14, missing 0"}},
    {"one_shard_missing", [](const fs::path&, const fs::path&, const Strings& m) { return Strings{m[0]}; },
     kExitNotWritten, {"shard 1/2: no manifest of this list", "missing: line 3 'ad'", "made 9, missing 5"}},
    {"one_given_twice",
     [](const fs::path&, const fs::path&, const Strings& m) { return Strings{m[0], m[1], m[1]}; },
     kExitNotWritten, {"covered twice: line ", "in shard-1.jsonl, shard-1.jsonl"}},
    {"cut_off_after_a_record",
     [](const fs::path& folder, const fs::path&, const Strings& m) {
       // Keeps the header and one record but drops the rest, including the closing line, so the
       // check finds the manifest cut off.
       writeBytes(folder / m[1], firstLines(readBytes(folder / m[1]), 2));
       return m;
     },
     kExitUsage, {"cannot check the manifest shard-1.jsonl: line 2: the manifest is cut off"}},
    {"cut_inside_a_line",
     [](const fs::path& folder, const fs::path&, const Strings& m) {
       const std::string text = readBytes(folder / m[1]);
       writeBytes(folder / m[1], text.substr(0, firstLines(text, 2).size() + 20));
       return m;
     },
     kExitUsage, {"cannot check the manifest shard-1.jsonl: line 3: not a JSON object"}},
    {"empty_file",
     [](const fs::path& folder, const fs::path&, const Strings& m) {
       writeBytes(folder / m[0], "");
       return m;
     },
     kExitUsage, {"shard-0.jsonl: line 1: the file is empty"}},
    {"not_a_manifest",
     [](const fs::path& folder, const fs::path&, const Strings& m) {
       writeBytes(folder / m[0], "{\"hello\":1}\n");
       return m;
     },
     kExitUsage, {"shard-0.jsonl: line 1: not the header of a greetcard-render manifest"}},
    {"a_record_without_outcome",
     [](const fs::path& folder, const fs::path&, const Strings& m) {
       const std::string text = readBytes(folder / m[0]);
       writeBytes(folder / m[0], firstLines(text, 1) + "{\"line\":1}\n" + text.substr(firstLines(text, 1).size()));
       return m;
     },
     kExitUsage, {"shard-0.jsonl: line 2: a record without a line number and an outcome"}},
    {"no_such_file", [](const fs::path&, const fs::path&, const Strings& m) { return Strings{m[0], m[1], "gone.jsonl"}; },
     kExitUsage, {"cannot read the manifest gone.jsonl: No such file or directory"}},
    // The list changed after the shards ran (a name added at its end).
    {"list_changed_since",
     [](const fs::path&, const fs::path& list, const Strings& m) {
       writeBytes(list, kList + "zoe\n");
       return m;
     },
     kExitNotWritten, {"the list changed since it was made", "render its shard again", "missing: line 15 'zoe'"}},
};

class CheckManifests : public Check, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckManifests, NamesWhatIsWrongAndFailsWhenAnythingIs) {
  const CheckCase& c = GetParam();
  const RunResult r = check(c.spoil(folder(), list_, manifests_));
  EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
  // Each expected phrase must appear in stdout and stderr joined together, and the status must
  // match the case.
  for (const std::string& text : c.says) EXPECT_TRUE(contains(r.out + r.err, text)) << text << "\n" << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Manifests, CheckManifests, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The list changes between the shards' runs: the check against the list as
// it is now names the manifest made from the earlier one.
TEST_F(CliTest, AListThatChangesBetweenShardRunsIsNamedByTheCheck) {
  const fs::path list = putFile("names.txt", kList);
  const RunResult first = run(with({"--names", list.string(), "--out-dir", "cards", "--shard", "0/2", "--manifest",
                                    "a.jsonl"},
                                   kQuick));
  ASSERT_EQ(first.exitCode, kExitOk) << first.err;
  // Putting "zoe" first moves every earlier name down one line, so shard 1 then runs over a list
  // that differs from shard 0's.
  writeBytes(list, "zoe\n" + kList);
  const RunResult second = run(with({"--names", list.string(), "--out-dir", "cards", "--shard", "1/2", "--manifest",
                                     "b.jsonl"},
                                    kQuick));
  ASSERT_EQ(second.exitCode, kExitOk) << second.err;
  const RunResult r = run({"--names", list.string(), "--check", "a.jsonl", "b.jsonl"});
  EXPECT_EQ(r.exitCode, kExitNotWritten) << r.out;
  // Against the list as it is now, a.jsonl is named as stale, shard 0 counts as having no manifest
  // of this list, and the summary counts one manifest of an earlier list.
  EXPECT_TRUE(contains(r.out, "manifest a.jsonl (shard 0/2): the list changed since it was made")) << r.out;
  EXPECT_TRUE(contains(r.out, "shard 0/2: no manifest of this list")) << r.out;
  EXPECT_TRUE(contains(r.out, "(1 of an earlier list)")) << r.out;
}

// Refused lines and failed cards are named with their reasons.
TEST_F(CliTest, CheckNamesRefusedLinesAndFailedCards) {
  const fs::path list = putFile("names.txt", "ana\nBob\nfilip\n");
  // "Bob" is refused for its capital letter. A folder named filip.bmp stands where filip's card
  // would go, so filip fails and only ana is made.
  fs::create_directories(folder() / "cards" / "filip.bmp");  // a folder where filip's card should go
  const RunResult r =
      run(with({"--names", list.string(), "--out-dir", "cards", "--manifest", "m.jsonl"}, kQuick));
  // A refused or failed line makes the run itself end with status 1.
  ASSERT_EQ(r.exitCode, kExitNotWritten) << r.err;
  const RunResult c = run({"--names", list.string(), "--check", "m.jsonl"});
  EXPECT_EQ(c.exitCode, kExitNotWritten) << c.out;
  EXPECT_TRUE(contains(c.out, "refused: line 2: character 'B' (U+0042) at position 1")) << c.out;
  EXPECT_TRUE(contains(c.out, "failed: line 3 'filip': cannot write cards/filip.bmp")) << c.out;
  // Three lines: ana made, Bob refused, filip failed.
  EXPECT_TRUE(contains(c.out, "lines 3: made 1, missing 0, not started 0, failed 1, refused 1")) << c.out;
}

}  // namespace
}  // namespace greetcard::cli_test
