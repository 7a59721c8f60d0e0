// greetcard-render with --names: line endings and marks of a list, stdin,
// refused lines, empty and unreadable lists, a list that is one huge line,
// thread counts, formats and folders, failed cards, and a stop by signal.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "cli_fixture.h"
#include "pseudo_terminal.h"

namespace greetcard::cli_test {
namespace {

using Strings = std::vector<std::string>;

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUnreadable = 2;
constexpr int kExitInterrupted = 130;
constexpr int kExitTerminated = 143;

const fs::path kGolden = GREETCARD_GOLDEN_DIR;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How a list reaches the program: a file named by --names, or stdin (a file,
// or a pipe, which can be read only once and where reading on could wait).
enum class ListSource { File, StdinFile, StdinPipe };

TEST_F(CliTest, ListWithMarkCrlfAndBlankLines) {
  const fs::path list = putFile("names.txt", "\xEF\xBB\xBF" "ana\r\n\r\n\nbob\r\n  \r\n");
  const RunResult r = run({"--names", list.string()});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(entriesOf(folder()), (Strings{"__.png", "ana.png", "bob.png"}));
  EXPECT_TRUE(contains(r.err, "written 3, refused 0, failed 0")) << r.err;
  for (const auto& file : entriesOf(folder())) EXPECT_FALSE(loadImage(folder() / file).isNull()) << file;
}

TEST_F(CliTest, ListFromStdinGivesTheKnownArt) {
  const fs::path list = putFile("names.txt", "ana\n");
  const RunResult r = run({"--names", "-", "--no-caption"}, list);
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  ASSERT_EQ(entriesOf(folder()), Strings{"ana.png"});
  EXPECT_EQ(loadImage(folder() / "ana.png"), loadImage(kGolden / "ana-art.png"));
}

TEST_F(CliTest, RefusedLinesAreReportedAndTheRestIsWritten) {
  std::vector<RefusalCase> cases = refusals();
  cases.push_back({"nul_byte", std::string("a\0b", 3), "character U+0000 at position 2"});
  std::string text = "ana\n";
  for (const auto& c : cases) text += c.name + "\n";
  const RunResult r = run({"--names", putFile("names.txt", text).string()});
  EXPECT_EQ(r.exitCode, kExitSomeFailed);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const std::string line = "line " + std::to_string(k + 2) + " refused: ";
    const std::size_t at = r.err.find(line);
    ASSERT_NE(at, std::string::npos) << cases[k].label << "\n" << r.err;
    const std::string message = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_TRUE(contains(message, cases[k].reason)) << cases[k].label << ": " << message;
  }
  EXPECT_EQ(entriesOf(folder()), Strings{"ana.png"});
  EXPECT_TRUE(contains(r.err, "written 1, refused " + std::to_string(cases.size()) + ", failed 0")) << r.err;
}

// A list without names: nothing is made, not even the output folder, and the
// summary says why nothing was written.
struct EmptyListCase {
  const char* label;
  std::optional<std::string> bytes;  // the list file; none: the list is /dev/null
  bool fromStdin;
};
void PrintTo(const EmptyListCase& c, std::ostream* os) { *os << c.label; }

class EmptyList : public CliTest, public ::testing::WithParamInterface<EmptyListCase> {};

TEST_P(EmptyList, CreatesNothingAndSaysTheListHeldNoNames) {
  const EmptyListCase& c = GetParam();
  const fs::path list = c.bytes ? putFile("names.txt", *c.bytes) : fs::path("/dev/null");
  const RunResult r = c.fromStdin ? run({"--names", "-", "--out-dir", "cards"}, list)
                                  : run({"--names", list.string(), "--out-dir", "cards"});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_TRUE(contains(r.err, "written 0, refused 0, failed 0, the list held no names")) << r.err;
  EXPECT_TRUE(entriesOf(folder()).empty()) << "not even the output folder may be made";
}

INSTANTIATE_TEST_SUITE_P(Contents, EmptyList,
                         ::testing::Values(EmptyListCase{"no_bytes", "", false},
                                           EmptyListCase{"line_ends", "\n\n", false},
                                           EmptyListCase{"mark_and_crlf", "\xEF\xBB\xBF\r\n\r\n", false},
                                           EmptyListCase{"dev_null", std::nullopt, false},
                                           EmptyListCase{"stdin_dev_null", std::nullopt, true},
                                           EmptyListCase{"stdin_line_ends", "\r\n\n", true}),
                         [](const auto& info) { return std::string(info.param.label); });

struct UnreadableCase {
  const char* label;
  const char* list;  // relative to the run's folder
  const char* reason;
};

class UnreadableList : public CliTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableList, NamesThePathAndTheReason) {
  fs::create_directory(folder() / "folder");
  writeBytes(folder() / "plain", "ana\n");
  const RunResult r = run({"--names", GetParam().list, "--out-dir", "cards"});
  EXPECT_EQ(r.exitCode, kExitUnreadable);
  EXPECT_TRUE(contains(r.err, GetParam().list)) << r.err;
  EXPECT_TRUE(contains(r.err, GetParam().reason)) << r.err;
  EXPECT_EQ(entriesOf(folder()), (Strings{"folder", "plain"})) << "nothing may be written";
}

INSTANTIATE_TEST_SUITE_P(Lists, UnreadableList,
                         ::testing::Values(UnreadableCase{"folder", "folder", "Is a directory"},
                                           UnreadableCase{"missing", "missing.txt", "No such file or directory"},
                                           UnreadableCase{"through_a_file", "plain/names.txt", "Not a directory"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CliTest, OneLineListOfFiftyMegabytesIsRefusedByLengthInLittleMemory) {
  constexpr std::size_t kLetters = 50u * 1024u * 1024u;
  const fs::path huge = putFile("huge.txt", std::string(kLetters, 'a'));
  const RunResult big = run({"--names", huge.string(), "--out-dir", "cards"});
  EXPECT_EQ(big.exitCode, kExitSomeFailed);
  EXPECT_TRUE(contains(big.err, "line 1 refused: the name has " + std::to_string(kLetters) + " characters")) << big.err;
  EXPECT_TRUE(contains(big.err, "written 0, refused 1, failed 0")) << big.err;
  EXPECT_TRUE(entriesOf(folder() / "cards").empty());

  // The same refusal for a short line: the long line may cost only a small,
  // bounded amount of memory more, far less than the line itself.
  const RunResult small = run({"--names", putFile("small.txt", std::string(101, 'a')).string()});
  EXPECT_EQ(small.exitCode, kExitSomeFailed);
  constexpr long kAllowanceKiB = 16 * 1024;
  EXPECT_LT(big.peakMemoryKiB - small.peakMemoryKiB, kAllowanceKiB)
      << "peak " << big.peakMemoryKiB << " KiB against " << small.peakMemoryKiB << " KiB";
}

TEST_F(CliTest, OneAndTwoJobsGiveIdenticalFiles) {
  const fs::path list = putFile("names.txt", "ana\nbob\ncarla maria\n");
  ASSERT_EQ(run({"--names", list.string(), "-j", "1", "--out-dir", "one"}).exitCode, kExitOk);
  ASSERT_EQ(run({"--names", list.string(), "-j2", "--out-dir", "two"}).exitCode, kExitOk);
  const Strings files = entriesOf(folder() / "one");
  ASSERT_EQ(files, (Strings{"ana.png", "bob.png", "carla_maria.png"}));
  EXPECT_EQ(entriesOf(folder() / "two"), files);
  for (const auto& file : files) {
    EXPECT_EQ(readBytes(folder() / "one" / file), readBytes(folder() / "two" / file)) << file;
  }
}

TEST_F(CliTest, BmpCardsGoToANewNestedFolder) {
  const RunResult r =
      run({"--names", putFile("names.txt", "ana\n").string(), "--format", "bmp", "--out-dir", "a/b/cards"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  ASSERT_EQ(entriesOf(folder() / "a/b/cards"), Strings{"ana.bmp"});
  const fs::path card = folder() / "a/b/cards/ana.bmp";
  EXPECT_TRUE(readBytes(card).starts_with(kBmpSignature));
  const QImage image = loadImage(card);
  EXPECT_EQ(image.width(), kCardWidth);
  EXPECT_EQ(image.height(), kCardHeight);
}

TEST_F(CliTest, OutputFolderThroughARegularFileIsReported) {
  writeBytes(folder() / "plain", "not a folder");
  const RunResult r = run({"--names", putFile("names.txt", "ana\n").string(), "--out-dir", "plain/cards"});
  EXPECT_EQ(r.exitCode, kExitSomeFailed);
  EXPECT_TRUE(contains(r.err, "plain/cards")) << r.err;
  EXPECT_TRUE(contains(r.err, "Not a directory")) << r.err;
  EXPECT_EQ(entriesOf(folder()), Strings{"plain"});
}

// A folder that exists but takes no file is found before anything is
// painted, by making a file there, and told once. Folders that refuse even
// root, without mount rights: /sys, whose file system makes no file for
// anyone (EACCES; EROFS where it is mounted read-only), and, when the tests
// do not run as root, a folder of mode 0555.
TEST_F(CliTest, AFolderThatTakesNoFileIsToldOnceBeforeAnythingIsPainted) {
  std::vector<fs::path> folders = {"/sys"};
  if (::geteuid() != 0) {
    folders.push_back(folder() / "locked");
    fs::create_directory(folders.back());
    fs::permissions(folders.back(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  }
  const fs::path list = putFile("names.txt", "ana\nbob\n");
  for (const fs::path& locked : folders) {
    SCOPED_TRACE(locked.string());
    const Strings runs[] = {
        {"--names", list.string(), "--out-dir", locked.string(), "-j", "2"},
        {"ana", "-o", (locked / "ana.png").string()},
        {"ana", "--animate", (locked / "ana.webp").string(), "--duration", "2.5", "--fps", "4"},
    };
    for (const Strings& args : runs) {
      SCOPED_TRACE(args.front());
      const RunResult r = run(args);
      EXPECT_EQ(r.exitCode, kExitSomeFailed) << r.err;
      const std::string told = "greetcard-render: cannot write into the output folder " + locked.string() + ": ";
      EXPECT_TRUE(r.err == told + std::strerror(EACCES) + "\n" || r.err == told + std::strerror(EROFS) + "\n")
          << r.err;
    }
    if (locked != fs::path("/sys")) EXPECT_TRUE(entriesOf(locked).empty());
  }
}

TEST_F(CliTest, ANameGivenAgainGetsOneCardAndTheSummaryCountsFiles) {
  const fs::path list = putFile("names.txt", "ana\nbob\nana\n\nbob\nana\ncarla\n");
  const RunResult r = run({"--names", list.string(), "-j", "2", "--out-dir", "cards"});
  EXPECT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(entriesOf(folder() / "cards"), (Strings{"ana.png", "bob.png", "carla.png"}));
  EXPECT_TRUE(contains(r.err, "written 3, refused 0, failed 0, duplicates 3")) << r.err;
  for (const char* line : {"line 3: the same name as line 1", "line 5: the same name as line 2",
                           "line 6: the same name as line 1"}) {
    EXPECT_TRUE(contains(r.err, line)) << line << "\n" << r.err;
  }
}

TEST_F(CliTest, ScaleTwoAppliesToEveryCardOfAList) {
  const RunResult r = run({"--names", putFile("names.txt", "ana\nbob\n").string(), "--scale", "2", "-j", "2"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  ASSERT_EQ(entriesOf(folder()), (Strings{"ana.png", "bob.png"}));
  for (const char* file : {"ana.png", "bob.png"}) {
    const QImage image = loadImage(folder() / file);
    EXPECT_EQ(image.width(), 2 * kCardWidth) << file;
    EXPECT_EQ(image.height(), 2 * kCardHeight) << file;
  }
}

TEST_F(CliTest, CardThatCannotBeWrittenCountsAsFailed) {
  // A folder stands where bob's card should go.
  fs::create_directories(folder() / "cards" / "bob.png");
  const RunResult r = run({"--names", putFile("names.txt", "ana\nbob\n").string(), "--out-dir", "cards"});
  EXPECT_EQ(r.exitCode, kExitSomeFailed);
  EXPECT_TRUE(contains(r.err, "line 2: cannot write cards/bob.png")) << r.err;
  EXPECT_TRUE(contains(r.err, "written 1, refused 0, failed 1")) << r.err;
  EXPECT_EQ(entriesOf(folder() / "cards"), (Strings{"ana.png", "bob.png"}));
  EXPECT_TRUE(fs::is_directory(folder() / "cards" / "bob.png"));
}

// --- each distinct picture painted once per list ---

// Names that share a picture, spread over the list: anagrams, and "ad", "bc",
// "da", "cb" (same length, same letter sum, so the same seed); two names with
// a picture of their own; a name given again and a refused line, which take
// no place among the distinct names.
const std::string kSharedSeedList = "abc\nad\nzz\ncba\nbc\nana\nBad\nbca\nda\ncba\nnaa\ncb\nyy\naan\n";
const Strings kSharedSeedNames = {"aan", "abc", "ad", "ana", "bc", "bca", "cb", "cba", "da", "naa", "yy", "zz"};

struct SharingCase {
  const char* label;
  ListSource source;
  const char* jobs;
  const char* cacheArts;  // GREETCARD_ART_CACHE_ARTS, or null for the default
};

// One test for the whole table, so that the names are painted alone once.
TEST_F(CliTest, SharedPicturesGiveTheFilesOfNamesPaintedAlone) {
  const fs::path alone = folder() / "alone";
  fs::create_directory(alone);
  for (const std::string& name : kSharedSeedNames) {
    const RunResult r = run({name, "-j", "1", "-o", "alone/" + name + ".png"});
    ASSERT_EQ(r.exitCode, kExitOk) << name << ": " << r.err;
  }
  const Strings files = entriesOf(alone);
  ASSERT_EQ(files.size(), kSharedSeedNames.size());

  const SharingCase cases[] = {
      {"file_one_job_one_art", ListSource::File, "1", "1"},
      {"file_two_jobs_one_art", ListSource::File, "2", "1"},
      {"file_two_jobs_two_arts", ListSource::File, "2", "2"},
      {"file_two_jobs_default", ListSource::File, "2", nullptr},
      {"file_two_jobs_sharing_off", ListSource::File, "2", "0"},
      {"stdin_file_one_job_default", ListSource::StdinFile, "1", nullptr},
      {"stdin_pipe_two_jobs_one_art", ListSource::StdinPipe, "2", "1"},
  };
  const fs::path list = putFile("names.txt", kSharedSeedList);
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string setup = c.cacheArts ? std::string("export GREETCARD_ART_CACHE_ARTS=") + c.cacheArts + "; " : "";
    const std::string cards = std::string("cards-") + c.label;
    Strings args = {"--names", c.source == ListSource::File ? list.string() : "-", "-j", c.jobs, "--out-dir", cards};
    std::optional<fs::path> input;
    if (c.source == ListSource::StdinFile) input = list;
    if (c.source == ListSource::StdinPipe) setup += "exec < <(cat '" + list.string() + "')";
    const RunResult r = run(args, input, setup);
    EXPECT_EQ(r.exitCode, kExitSomeFailed) << r.err;
    EXPECT_TRUE(contains(r.err, "written 12, refused 1, failed 0, duplicates 1")) << r.err;
    ASSERT_EQ(entriesOf(folder() / cards), files);
    for (const std::string& file : files) {
      EXPECT_TRUE(readBytes(folder() / cards / file) == readBytes(alone / file)) << file;
    }
  }
}

// The arts painted, as the progress bar's last showing on a terminal tells
// them ("4/4  2 painted"); none when it tells none.
std::optional<int> paintedShown(const std::string& shown) {
  const std::string word = " painted";
  const std::size_t end = shown.rfind(word);
  if (end == std::string::npos) return std::nullopt;
  std::size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(shown[begin - 1]))) --begin;
  if (begin == end) return std::nullopt;
  return std::stoi(shown.substr(begin, end - begin));
}

// A run again over a list whose cards are partly there: a name whose card is
// there lets go of the art kept for it, so the store's one place goes to the
// next shared art. "abc" and "cba" share an art, as do "ad" and "bc"; with
// cba's card there, abc's art is kept for nobody, and ad's takes its place
// for bc: two arts painted, as in the first run. Were the art kept for cba,
// bc would paint its art again.
TEST_F(CliTest, ARunAgainPaintsEachSharedArtOnceWhereCardsAreThere) {
  const fs::path list = putFile("names.txt", "abc\ncba\nad\nbc\n");
  struct Run {
    const char* label;
    Strings removed;      // cards taken away before the run
    std::string summary;  // what the run's summary begins with
  };
  const Run runs[] = {
      {"first", {}, "written 4, refused 0, failed 0, "},
      {"again_with_cba_there", {"abc.bmp", "ad.bmp", "bc.bmp"}, "written 3, refused 0, failed 0, skipped 1, "},
  };
  for (const Run& c : runs) {
    SCOPED_TRACE(c.label);
    for (const std::string& card : c.removed) ASSERT_TRUE(fs::remove(folder() / "cards" / card)) << card;
    PseudoTerminal shown;  // standard error: the progress bar is drawn on a terminal only
    if (!shown.open()) GTEST_SKIP() << "no pseudo-terminal here: " << shown.error();
    const RunResult r = run({"--names", list.string(), "--out-dir", "cards", "-j", "1", "--no-caption", "--format",
                             "bmp"},
                            std::nullopt, "export GREETCARD_ART_CACHE_ARTS=1; exec 2>'" + shown.path() + "'");
    const std::string text = shown.shown();
    ASSERT_EQ(r.exitCode, kExitOk) << text;
    EXPECT_TRUE(contains(text, c.summary)) << text;
    EXPECT_EQ(paintedShown(text), 2) << text;
  }
  EXPECT_EQ(entriesOf(folder() / "cards"), (Strings{"abc.bmp", "ad.bmp", "bc.bmp", "cba.bmp"}));
}

// --- a stop by signal ---
// The summary counts the names not started to the end of a file; for a pipe
// the count is unknown.

struct StopCase {
  const char* label;
  int signal;
  ListSource source;
  int status;  // 130 after SIGINT, 143 after SIGTERM
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

class StopSignal : public CliTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSignal, KeepsFinishedCardsWholeAndCountsTheNamesNotStarted) {
  // 40 names; before them a name, a refused line and the name again, so that
  // entries that make no card are begun too (and are not "not started").
  constexpr int kNames = 40;
  constexpr int kEntries = 3 + kNames;
  std::string text = "name zz\nBad\nname zz\n";
  for (int k = 0; k < kNames; ++k) {
    text += "name ";
    text += static_cast<char>('a' + k % 26);
    text += static_cast<char>('a' + k / 26);
    text += "\n";
  }
  const fs::path list = putFile("names.txt", text);
  const fs::path cards = folder() / "cards";
  const Strings options = {"--out-dir", "cards", "-j", "2"};
  Strings args = {"--names", GetParam().source == ListSource::File ? list.string() : "-"};
  args.insert(args.end(), options.begin(), options.end());
  auto child = GetParam().source == ListSource::File      ? start(args)
               : GetParam().source == ListSource::StdinFile ? start(args, list)
                                                            : start(args, std::nullopt, "exec < <(cat '" + list.string() + "')");

  // Stop once two cards are in place: the second card's name was taken after
  // the refused line and the repeated name, so those have been begun.
  constexpr auto kPatience = std::chrono::minutes(3);
  constexpr auto kPoll = std::chrono::milliseconds(20);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const auto twoCardsWritten = [&cards] {
    std::error_code ignored;
    int written = 0;
    for (const auto& e : fs::directory_iterator(cards, ignored)) {
      if (e.path().extension() == ".png") ++written;
    }
    return written >= 2;
  };
  while (!twoCardsWritten() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPoll);
  ASSERT_TRUE(twoCardsWritten()) << "no two cards appeared";
  child->sendSignal(GetParam().signal);
  const RunResult r = child->wait();

  EXPECT_EQ(r.exitCode, GetParam().status) << r.err;
  const Strings files = entriesOf(cards);
  // Begun: the cards written, the refused line and the repeated name.
  const std::string notStarted = GetParam().source == ListSource::StdinPipe
                                     ? std::string("unknown")
                                     : std::to_string(kEntries - static_cast<int>(files.size()) - 2);
  EXPECT_TRUE(contains(r.err, "written " + std::to_string(files.size()) +
                                  ", refused 1, failed 0, duplicates 1, interrupted, not started " + notStarted + ","))
      << r.err;
  constexpr std::size_t kCards = kNames + 1;  // "name zz" and the 40
  EXPECT_LT(files.size(), kCards);
  for (const auto& file : files) {
    EXPECT_EQ(fs::path(file).extension(), ".png") << "left behind: " << file;
    const QImage image = loadImage(cards / file);
    EXPECT_EQ(image.width(), kCardWidth) << file;
    EXPECT_EQ(image.height(), kCardHeight) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopCase{"sigint", SIGINT, ListSource::File, kExitInterrupted},
                                           StopCase{"sigterm", SIGTERM, ListSource::File, kExitTerminated},
                                           StopCase{"sigint_stdin_file", SIGINT, ListSource::StdinFile, kExitInterrupted},
                                           StopCase{"sigint_stdin_pipe", SIGINT, ListSource::StdinPipe, kExitInterrupted}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace greetcard::cli_test
