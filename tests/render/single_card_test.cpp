// greetcard-render with one NAME: files and formats, the default file name,
// refused names and wrong usage, the recipe, the known card of "ana", the
// caption and the sender's address, failed writes, a picture for a terminal,
// and sameness across runs and anagrams.
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "card/card.h"
#include "cli_fixture.h"
#include "pseudo_terminal.h"

namespace greetcard::cli_test {
namespace {

using Strings = std::vector<std::string>;

// The statuses these tests expect. 0 is success. 1 is an output that could not be written: a file,
// a folder path, standard output or a film. 2 covers wrong usage and refused names, and also a
// picture sent to a terminal.
constexpr int kExitOk = 0;
constexpr int kExitNotWritten = 1;
constexpr int kExitUsage = 2;
// The caption's text stands on rows 490 and below; the rows above it carry
// the art alone.
constexpr int kFirstCaptionRow = 480;

// The build supplies this folder. The recipe and art tests compare against the ana-recipe.json and
// ana-art.png kept in it.
const fs::path kGolden = GREETCARD_GOLDEN_DIR;

// Number of pixels in which two images of the same size differ, in rows
// [rowBegin, rowEnd).
int differingPixels(const QImage& a, const QImage& b, int rowBegin, int rowEnd) {
  // Only the width of a is used for the columns. Callers must pass images of equal size and keep
  // rowEnd at most the height, and most callers assert equal sizes first.
  int count = 0;
  for (int y = rowBegin; y < rowEnd; ++y) {
    // Each scan line is read as QRgb words, so both images must hold 32 bits per pixel for the
    // count to be per pixel.
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) count += rowA[x] != rowB[x] ? 1 : 0;
  }
  return count;
}

// Whether a picture read from a file has exactly the pixels of a card the
// library painted.
bool samePixels(const QImage& image, const Canvas& card) {
  // A size mismatch returns false before any row is read, so a scaled picture checked against an
  // unscaled card fails here.
  if (image.width() != card.width() || image.height() != card.height()) return false;
  for (int y = 0; y < card.height(); ++y) {
    // Canvas rows are packed with no padding, so row y starts y*width words into data(). With
    // width 640, row 2 starts at word 1280. The product is taken in size_t, not int.
    const std::uint32_t* row = card.data() + static_cast<std::size_t>(y) * card.width();
    // Only width*4 bytes of each scan line are compared. This matches because the picture's pixel
    // words must equal the card's uint32 words exactly, not merely look alike after conversion.
    if (std::memcmp(image.constScanLine(y), row, static_cast<std::size_t>(card.width()) * sizeof *row) != 0) {
      return false;
    }
  }
  return true;
}

// The leading bytes are checked before decoding, so a file that decodes but was written in the
// other format still fails. The ASSERT returns from this helper only, and the caller's test goes
// on.
void expectCardImage(const fs::path& path, std::string_view signature) {
  const std::string bytes = readBytes(path);
  EXPECT_TRUE(bytes.starts_with(signature)) << path;
  const QImage image = loadImage(path);
  ASSERT_FALSE(image.isNull()) << path;
  EXPECT_EQ(image.width(), kCardWidth);
  EXPECT_EQ(image.height(), kCardHeight);
}

// --- files and formats ---

struct FormatCase {
  // Passed to -o as given, with its letter case kept.
  const char* file;
  // The bytes the written file must begin with.
  std::string_view signature;
};

class CardFormat : public CliTest, public ::testing::WithParamInterface<FormatCase> {};

// Exactly one file appears, with the name given. Its format follows the extension whatever the
// case of its letters, as "CARD.PNG" and "card.Bmp" show.
TEST_P(CardFormat, ExtensionPicksTheFormat) {
  const RunResult r = run({"ana", "-o", GetParam().file});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(entriesOf(folder()), Strings{GetParam().file});
  expectCardImage(folder() / GetParam().file, GetParam().signature);
}

INSTANTIATE_TEST_SUITE_P(Extensions, CardFormat,
                         ::testing::Values(FormatCase{"card.png", kPngSignature},
                                           FormatCase{"CARD.PNG", kPngSignature},
                                           FormatCase{"card.bmp", kBmpSignature},
                                           FormatCase{"card.Bmp", kBmpSignature}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "card.png" becomes "card_png".
                           std::string label = info.param.file;
                           std::replace(label.begin(), label.end(), '.', '_');
                           return label;
                         });

// The label names the test, name is the only argument of the run, and file is the one file
// expected in the folder.
struct DefaultNameCase {
  const char* label;
  std::string name;
  std::string file;
};

class DefaultFileName : public CliTest, public ::testing::WithParamInterface<DefaultNameCase> {};

// With no -o, each blank of NAME becomes an underscore and ".png" follows. So " anna  maria" gives
// "_anna__maria.png", its leading blank and both inner blanks kept. An empty NAME gives
// "card.png".
TEST_P(DefaultFileName, IsTheNameWithBlanksAsUnderscores) {
  const RunResult r = run({GetParam().name});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(entriesOf(folder()), Strings{GetParam().file});
  expectCardImage(folder() / GetParam().file, kPngSignature);
}

INSTANTIATE_TEST_SUITE_P(Names, DefaultFileName,
                         ::testing::Values(DefaultNameCase{"plain", "ana", "ana.png"},
                                           DefaultNameCase{"blanks", " anna  maria", "_anna__maria.png"},
                                           DefaultNameCase{"empty", "", "card.png"}),
                         [](const auto& info) { return std::string(info.param.label); });

// --- refused names ---

class RefusedName : public CliTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each refusal case supplies a label, a NAME and a substring of the expected message. The run must
// end with status 2 and leave the folder empty.
TEST_P(RefusedName, NamesTheFaultAndWritesNothing) {
  const RunResult r = run({GetParam().name});
  EXPECT_EQ(r.exitCode, kExitUsage);
  EXPECT_NE(r.err.find(GetParam().reason), std::string::npos) << r.err;
  EXPECT_TRUE(entriesOf(folder()).empty());
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedName, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.label); });

// A NAME of exactly 100 letters is accepted, and so is one of blanks alone.
TEST_F(CliTest, AcceptsHundredLettersAndBlanksOnly) {
  const std::string hundred(100, 'z');
  for (const std::string& name : {hundred, std::string("   ")}) {
    const RunResult r = run({name, "--no-caption", "-o", "card.bmp"});
    EXPECT_EQ(r.exitCode, kExitOk) << r.err;
    EXPECT_TRUE(fs::exists(folder() / "card.bmp"));
    // The card is removed after each run, so the second name cannot pass on the first run's file.
    fs::remove(folder() / "card.bmp");
  }
}

// --- wrong usage ---

struct UsageCase {
  const char* label;
  Strings args;
  std::string reason;
};
// With this overload, gtest prints only the label of a failing case, not the raw bytes of the
// struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }

class WrongUsage : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// Each reason is a substring, so the message may say more. Every usage error must also point to
// --help and write nothing.
TEST_P(WrongUsage, ExplainsAndPointsToHelp) {
  const RunResult r = run(GetParam().args);
  EXPECT_EQ(r.exitCode, kExitUsage);
  EXPECT_NE(r.err.find(GetParam().reason), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  EXPECT_TRUE(entriesOf(folder()).empty());
}

// list.txt is never created, yet the -j, --format and --address cases expect a message about the
// argument. The argument is reported, not the missing list. Duration bounds: 2 is refused outright
// and 2.01 leaves no frame for the painting. 600.5 and nan are refused; 2.05 and 600 are taken in
// the form cases below. Address positions count from 1: '<' in "ana<b>" is at position 4, and the
// byte 0xFF in "ab\xFF" is at byte position 3.
INSTANTIATE_TEST_SUITE_P(
    Arguments, WrongUsage,
    ::testing::Values(UsageCase{"unknown_option", {"ana", "--colour"}, "unknown option '--colour'"},
                      UsageCase{"missing_value", {"ana", "-o"}, "-o needs a value"},
                      UsageCase{"jobs_zero", {"--names", "list.txt", "-j", "0"}, "'0' for -j"},
                      UsageCase{"jobs_not_a_number", {"--names", "list.txt", "-j", "two"}, "'two' for -j"},
                      UsageCase{"jobs_negative", {"--names", "list.txt", "--jobs=-1"}, "'-1' for --jobs"},
                      UsageCase{"name_and_list", {"ana", "--names", "list.txt"}, "not both"},
                      UsageCase{"neither", {"--no-caption"}, "no NAME"},
                      UsageCase{"two_names", {"ana", "bob"}, "more than one NAME"},
                      UsageCase{"bad_format", {"--names", "list.txt", "--format", "gif"}, "'gif'"},
                      UsageCase{"other_extension", {"ana", "-o", "card.jpg"}, "card.jpg"},
                      UsageCase{"no_extension", {"ana", "-o", "card"}, ".png or .bmp"},
                      UsageCase{"flag_given_a_value", {"ana", "--no-caption=yes"}, "--no-caption takes no value"},
                      UsageCase{"empty_value_after_equals", {"--names", "list.txt", "--out-dir="},
                                "the folder given to --out-dir is empty"},
                      UsageCase{"scale_zero", {"ana", "--scale", "0"}, "bad value '0' for --scale"},
                      UsageCase{"scale_nine", {"ana", "--scale=9"}, "bad value '9' for --scale; give a whole number "
                                                                     "from 1 to 8"},
                      UsageCase{"scale_fraction", {"ana", "--scale", "1.5"}, "'1.5' for --scale"},
                      UsageCase{"year_zero", {"ana", "--year", "0"}, "bad value '0' for --year"},
                      UsageCase{"year_five_digits", {"ana", "--year", "10000"}, "'10000' for --year"},
                      UsageCase{"fps_zero", {"ana", "--animate", "a.webp", "--fps", "0"}, "bad value '0' for --fps"},
                      UsageCase{"fps_too_many", {"ana", "--animate", "a.webp", "--fps", "121"}, "'121' for --fps"},
                      UsageCase{"duration_negative", {"ana", "--animate", "a.webp", "--duration", "-1"},
                                "bad value '-1' for --duration"},
                      UsageCase{"duration_of_the_hold_alone", {"ana", "--animate", "a.webp", "--duration", "2"},
                                "'2' for --duration"},
                      UsageCase{"duration_too_long", {"ana", "--animate", "a.webp", "--duration", "600.5"},
                                "'600.5' for --duration"},
                      UsageCase{"duration_not_a_number", {"ana", "--animate", "a.webp", "--duration", "nan"},
                                "'nan' for --duration"},
                      UsageCase{"duration_leaves_no_frame", {"ana", "--animate", "a.webp", "--duration", "2.01"},
                                "no frame left for the painting"},
                      UsageCase{"duration_without_a_film", {"ana", "--duration", "5"},
                                "--duration applies only to a film"},
                      UsageCase{"fps_without_a_film", {"ana", "-o", "a.png", "--fps", "10"},
                                "--fps applies only to a film"},
                      UsageCase{"film_extension_unknown", {"ana", "--animate", "ana.gif"}, "'ana.gif'"},
                      UsageCase{"film_extension_missing", {"ana", "--animate", "ana"}, ".webp or .mp4"},
                      UsageCase{"film_of_a_list", {"--names", "list.txt", "--animate", "a.webp"},
                                "--format webp|mp4"},
                      UsageCase{"film_format_with_a_picture_file", {"ana", "-o", "a.png", "--format", "mp4"},
                                "--format disagrees with the extension of 'a.png'"},
                      UsageCase{"format_beside_animate", {"ana", "--animate", "a.webp", "--format", "mp4"},
                                "add -o FILE"},
                      UsageCase{"film_to_standard_output", {"ana", "-o", "-", "--format", "webp"},
                                "a film needs a file"},
                      UsageCase{"recipe_and_picture_on_standard_output", {"ana", "--recipe", "-o", "-"},
                                "would both write to standard output"},
                      UsageCase{"flag_given_an_empty_value", {"ana", "--recipe="}, "--recipe takes no value (given '')"},
                      UsageCase{"address_with_a_character_not_allowed", {"ana", "--address", "ana<b>"},
                                "refused address: character '<' (U+003C) at position 4 is not allowed in an "
                                "address; use letters a to z and A to Z, digits, blanks and . , - _ / : @ + ~"},
                      UsageCase{"address_of_41_characters", {"ana", "--address", std::string(41, 'x')},
                                "refused address: the address has 41 characters; at most 40 are allowed"},
                      UsageCase{"address_not_utf8", {"ana", "--address=ab\xFF"},
                                "refused address: the address is not valid UTF-8: byte 0xFF at byte position 3"},
                      UsageCase{"address_empty", {"ana", "--address", ""}, "--address is given an empty value"},
                      UsageCase{"address_of_a_list", {"--names", "list.txt", "--address", "a;b"},
                                "character ';' (U+003B) at position 2 is not allowed in an address"},
                      UsageCase{"three_dashes", {"---x"}, "unknown option '---x'"},
                      UsageCase{"unknown_letter_before_a_flag", {"ana", "-xh"}, "unknown option '-xh'"}),
    [](const auto& info) { return std::string(info.param.label); });

// The forms an option may take: its value after it (whatever it looks like),
// after "=" or after its letter; flags in one argument; "--" before a NAME
// that looks like an option; --help wherever it stands and whatever else is
// wrong.
struct FormCase {
  // Used as the test's name.
  const char* label;
  // The whole command line, in order.
  Strings args;
  Strings files;     // what the run writes
  std::string out;   // what stdout starts with
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.label; }

class CommandLineForm : public CliTest, public ::testing::WithParamInterface<FormCase> {};

// An empty expected out compares an empty prefix with itself, so any standard output passes.
TEST_P(CommandLineForm, IsReadAsIntended) {
  const RunResult r = run(GetParam().args);
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  // The folder's entries must equal files exactly, so an extra file fails the case.
  EXPECT_EQ(entriesOf(folder()), GetParam().files);
  EXPECT_EQ(r.out.substr(0, GetParam().out.size()), GetParam().out);
}

// "-x.png" after -o is a value even though it starts with a dash. After "--", "ana" is a NAME.
// --help wins over an unknown option, also inside "-hj2", and --version wins over a second NAME.
// Recipe cases print JSON starting with "{" and write no file. /dev/null is an empty list, so the
// film options are checked without a film being painted.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineForm,
    ::testing::Values(FormCase{"value_after_the_letter", {"ana", "-ocard.bmp", "--no-caption"}, {"card.bmp"}, ""},
                      FormCase{"value_after_equals", {"--output=card.png", "ana"}, {"card.png"}, ""},
                      FormCase{"value_that_starts_with_a_dash", {"ana", "-o", "-x.png"}, {"-x.png"}, ""},
                      FormCase{"name_after_the_end_of_the_options", {"--recipe", "-j2", "--", "ana"}, {}, "{"},
                      FormCase{"jobs_after_equals", {"--jobs=2", "--recipe", "ana"}, {}, "{"},
                      FormCase{"help_beside_an_unknown_option", {"--colour", "--help"}, {}, "Usage:"},
                      FormCase{"help_among_letters", {"-hj2"}, {}, "Usage:"},
                      FormCase{"version_beside_a_second_name", {"ana", "bob", "--version"}, {}, "greetcard-render "},
                      // Both ends of every range are taken (the recipe alone, or an empty list, paints nothing).
                      FormCase{"year_1", {"--recipe", "ana", "--year", "1"}, {}, "{"},
                      FormCase{"year_9999", {"--recipe", "ana", "--year", "9999"}, {}, "{"},
                      FormCase{"scale_1", {"--recipe", "ana", "--scale", "1"}, {}, "{"},
                      FormCase{"scale_8", {"--recipe", "ana", "--scale=8"}, {}, "{"},
                      FormCase{"jobs_1", {"--recipe", "ana", "-j", "1"}, {}, "{"},
                      FormCase{"jobs_64", {"--recipe", "ana", "-j64"}, {}, "{"},
                      FormCase{"fps_1", {"--names", "/dev/null", "--format", "webp", "--fps", "1"}, {}, ""},
                      FormCase{"fps_120", {"--names", "/dev/null", "--format", "webp", "--fps", "120"}, {}, ""},
                      FormCase{"duration_just_over_the_hold", {"--names", "/dev/null", "--format", "mp4", "--duration",
                                                               "2.05"}, {}, ""},
                      FormCase{"duration_600", {"--names", "/dev/null", "--format", "mp4", "--duration", "600"}, {}, ""},
                      FormCase{"address_of_40_characters", {"--recipe", "ana", "--address", std::string(40, 'x')}, {},
                               "{"}),
    [](const auto& info) { return std::string(info.param.label); });

// The help text must contain every listed option spelling. --version must print exactly the
// program name, the project version and a newline.
TEST_F(CliTest, HelpListsEveryOptionAndVersionIsTheProjects) {
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.exitCode, kExitOk);
  // The strings are looked up as substrings of standard output, so each may sit anywhere in the
  // help text.
  for (const char* option :
       {"-o, --output", "--no-caption", "--recipe", "--names", "--out-dir", "--format png|bmp|webp|mp4",
        "-j, --jobs", "--scale", "--animate", "--duration", "--fps", "--year", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.exitCode, kExitOk);
  EXPECT_EQ(version.out, "greetcard-render " GREETCARD_PROJECT_VERSION "\n");
  EXPECT_TRUE(entriesOf(folder()).empty());
}

TEST_F(CliTest, NeedsNoDisplayAndKeepsQuiet) {
  // A desktop platform asked for without a display to connect to would end
  // the program; it must paint offscreen and say nothing.
  const RunResult r = run({"ana", "-o", "card.png"}, std::nullopt,
                          "export QT_QPA_PLATFORM=xcb; unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR");
  // Exit 0 with empty stderr and stdout shows that no platform warning was printed either.
  EXPECT_EQ(r.exitCode, kExitOk);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(entriesOf(folder()), Strings{"card.png"});
}

// --- the recipe and the known card of "ana" ---

TEST_F(CliTest, RecipeOfAnaEqualsTheKnownRecipe) {
  // The golden recipe is parsed as JSON, so it compares as data, not as text.
  const QJsonDocument golden = QJsonDocument::fromJson(QByteArray::fromStdString(readBytes(kGolden / "ana-recipe.json")));
  ASSERT_TRUE(golden.isObject());
  // The seed is checked first, so a wrong golden file fails here rather than as a puzzling recipe
  // mismatch.
  ASSERT_EQ(golden.object().value("seed").toInt(), 235506);

  const RunResult alone = run({"--recipe", "ana"});
  ASSERT_EQ(alone.exitCode, kExitOk) << alone.err;
  // Comparing parsed documents makes whitespace and key order on standard output irrelevant.
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(alone.out)), golden) << alone.out;
  EXPECT_TRUE(entriesOf(folder()).empty()) << "--recipe without -o writes no file";

  // With -o, the recipe still goes to standard output and the picture goes to the file.
  const RunResult withFile = run({"--recipe", "ana", "-o", "ana.png"});
  ASSERT_EQ(withFile.exitCode, kExitOk) << withFile.err;
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(withFile.out)), golden) << withFile.out;
  EXPECT_EQ(entriesOf(folder()), Strings{"ana.png"});
}

// Without a caption, every row of the art must match the golden art pixel for pixel.
TEST_F(CliTest, ArtOfAnaWithoutCaptionEqualsTheKnownArt) {
  const RunResult r = run({"ana", "--no-caption", "-o", "art.png"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  const QImage art = loadImage(folder() / "art.png");
  const QImage golden = loadImage(kGolden / "ana-art.png");
  ASSERT_EQ(art.size(), golden.size());
  EXPECT_EQ(differingPixels(art, golden, 0, kCardHeight), 0);
}

// Rows above kFirstCaptionRow must equal the golden art. At least one pixel below it must differ,
// which shows the caption is painted only in the foot.
TEST_F(CliTest, CaptionChangesOnlyTheFootOfThePicture) {
  const RunResult r = run({"ana", "-o", "card.png"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  const QImage card = loadImage(folder() / "card.png");
  const QImage art = loadImage(kGolden / "ana-art.png");
  ASSERT_EQ(card.size(), art.size());
  EXPECT_EQ(differingPixels(card, art, 0, kFirstCaptionRow), 0);
  EXPECT_GT(differingPixels(card, art, kFirstCaptionRow, kCardHeight), 0);
}

// --- failed writes ---

TEST_F(CliTest, FolderThroughARegularFileIsReported) {
  // A regular file named "plain" makes "plain/card.png" fail with the system's "Not a directory".
  // The message names the path as given, and only "plain" stays in the folder.
  writeBytes(folder() / "plain", "not a folder");
  const RunResult r = run({"ana", "-o", "plain/card.png"});
  EXPECT_EQ(r.exitCode, kExitNotWritten);
  EXPECT_NE(r.err.find("plain/card.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
  EXPECT_EQ(entriesOf(folder()), Strings{"plain"});
}

// The earlier card is kept for comparison after the failing run.
TEST_F(CliTest, FailedWriteKeepsTheEarlierFile) {
  ASSERT_EQ(run({"ana", "-o", "card.png"}).exitCode, kExitOk);
  const std::string earlier = readBytes(folder() / "card.png");
  // If the card were under the limit, the second write would succeed and the test would prove
  // nothing.
  ASSERT_GT(earlier.size(), 16u * 1024u) << "the card must be larger than the size limit below";

  // A file size limit of 16 KiB makes the write of a whole card fail.
  const RunResult r = run({"bob", "-o", "card.png"}, std::nullopt, "trap '' XFSZ; ulimit -f 16");
  EXPECT_EQ(r.exitCode, kExitNotWritten);
  EXPECT_NE(r.err.find("card.png"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  // The old card must be byte-identical after the failure, so the failed write may not have
  // truncated or overwritten it.
  EXPECT_EQ(readBytes(folder() / "card.png"), earlier);
  EXPECT_EQ(entriesOf(folder()), Strings{"card.png"}) << "no temporary file may be left";
}

// --- sameness ---

TEST_F(CliTest, TwoRunsGiveIdenticalFiles) {
  // The same NAME and options must give byte-identical files, not merely equal pixels.
  ASSERT_EQ(run({"ana", "-o", "first.png"}).exitCode, kExitOk);
  ASSERT_EQ(run({"ana", "-o", "second.png"}).exitCode, kExitOk);
  EXPECT_EQ(readBytes(folder() / "first.png"), readBytes(folder() / "second.png"));
}

// "abc" and "cba" must give the same art without a caption. Their captioned cards must differ in
// their bytes.
TEST_F(CliTest, AnagramsShareTheArtButNotTheCaption) {
  for (const char* name : {"abc", "cba"}) {
    ASSERT_EQ(run({name, "--no-caption", "-o", std::string(name) + "-art.png"}).exitCode, kExitOk);
    ASSERT_EQ(run({name, "-o", std::string(name) + "-card.png"}).exitCode, kExitOk);
  }
  const QImage artAbc = loadImage(folder() / "abc-art.png");
  const QImage artCba = loadImage(folder() / "cba-art.png");
  ASSERT_FALSE(artAbc.isNull());
  // No size check comes first here; both art files come from the same options.
  EXPECT_EQ(differingPixels(artAbc, artCba, 0, kCardHeight), 0);
  EXPECT_NE(readBytes(folder() / "abc-card.png"), readBytes(folder() / "cba-card.png"));
}

// --- the picture on standard output ---

struct StdoutCase {
  const char* label;
  // Empty for the default format, otherwise the two arguments appended to the command.
  Strings format;    // --format, when given
  const char* file;  // the same card written with -o
};
void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.label; }

class PictureOnStandardOutput : public CliTest, public ::testing::WithParamInterface<StdoutCase> {};

// The file is written first, then the same card goes to standard output with -o -. The two byte
// strings must be equal, and png is the format when --format is absent.
TEST_P(PictureOnStandardOutput, EqualsTheFileWrittenWithO) {
  Strings toFile = {"ana", "-o", GetParam().file};
  ASSERT_EQ(run(toFile).exitCode, kExitOk);
  Strings toStdout = {"ana", "-o", "-"};
  toStdout.insert(toStdout.end(), GetParam().format.begin(), GetParam().format.end());
  const RunResult r = run(toStdout);
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  // EXPECT_TRUE with == is used instead of EXPECT_EQ so that a failure prints only the byte count,
  // not the binary picture.
  EXPECT_TRUE(r.out == readBytes(folder() / GetParam().file)) << r.out.size() << " bytes on stdout";
  // Only the file from the first run may remain.
  EXPECT_EQ(entriesOf(folder()), Strings{GetParam().file}) << "-o - writes no file";
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureOnStandardOutput,
                         ::testing::Values(StdoutCase{"png_by_default", {}, "card.png"},
                                           StdoutCase{"bmp", {"--format", "bmp"}, "card.bmp"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Standard output that cannot take the bytes: the failure is told, with the
// system's reason, and the status is 1 (a closed pipe must not end the
// program silently by SIGPIPE).
struct StdoutFaultCase {
  const char* label;
  Strings args;
  // Shell text run before the program, redirecting its standard output.
  std::string shellSetup;  // sends standard output somewhere that fails
  std::string reason;
};
void PrintTo(const StdoutFaultCase& c, std::ostream* os) { *os << c.label; }

class StandardOutputFault : public CliTest, public ::testing::WithParamInterface<StdoutFaultCase> {};

// stderr must be exactly this one line, with the program name, the phrase and the system's reason.
// A partial message or a second line fails.
TEST_P(StandardOutputFault, IsReportedWithTheReason) {
  const RunResult r = run(GetParam().args, std::nullopt, GetParam().shellSetup);
  EXPECT_EQ(r.exitCode, kExitNotWritten) << r.err;
  EXPECT_EQ(r.err, "greetcard-render: cannot write standard output: " + GetParam().reason + "\n");
  EXPECT_TRUE(entriesOf(folder()).empty());
}

// /dev/full makes each write fail with ENOSPC. "> >(exec true)" is a process substitution whose
// reader exits at once, so the writes get EPIPE. The recipe case shows that text output is checked
// as well as pictures.
INSTANTIATE_TEST_SUITE_P(
    Faults, StandardOutputFault,
    ::testing::Values(StdoutFaultCase{"full_device", {"ana", "-o", "-"}, "exec >/dev/full", "No space left on device"},
                      // The reader of the pipe ends at once, without reading.
                      StdoutFaultCase{"closed_pipe", {"ana", "-o", "-"}, "exec > >(exec true)", "Broken pipe"},
                      StdoutFaultCase{"recipe_on_a_full_device", {"ana", "--recipe"}, "exec >/dev/full",
                                      "No space left on device"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- the greeting's year and the scale ---

TEST_F(CliTest, YearChangesOnlyTheGreeting) {
  // With 2010 the output is byte-identical to the default. With 2026 only rows from
  // kFirstCaptionRow down differ.
  ASSERT_EQ(run({"ana", "-o", "default.png"}).exitCode, kExitOk);
  ASSERT_EQ(run({"ana", "--year", "2010", "-o", "y2010.png"}).exitCode, kExitOk);
  ASSERT_EQ(run({"ana", "--year=2026", "-o", "y2026.png"}).exitCode, kExitOk);
  // Year 1 with no caption must still match the golden art in every row.
  ASSERT_EQ(run({"ana", "--year", "1", "--no-caption", "-o", "art-y1.png"}).exitCode, kExitOk);
  EXPECT_EQ(readBytes(folder() / "y2010.png"), readBytes(folder() / "default.png")) << "2010 is the default";
  const QImage y2010 = loadImage(folder() / "y2010.png");
  const QImage y2026 = loadImage(folder() / "y2026.png");
  ASSERT_EQ(y2026.size(), y2010.size());
  EXPECT_EQ(differingPixels(y2026, y2010, 0, kFirstCaptionRow), 0);
  EXPECT_GT(differingPixels(y2026, y2010, kFirstCaptionRow, kCardHeight), 0);
  // Without the greeting there is no year to change.
  const QImage art = loadImage(folder() / "art-y1.png");
  ASSERT_EQ(art.size(), loadImage(kGolden / "ana-art.png").size());
  EXPECT_EQ(differingPixels(art, loadImage(kGolden / "ana-art.png"), 0, kCardHeight), 0);
}

// --scale 2 doubles both sides. The pixels must equal the card library's own painting at scale 2.
TEST_F(CliTest, ScaleTwoPaintsTwiceTheSize) {
  const RunResult r = run({"ana", "--scale", "2", "-o", "big.bmp"});
  ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  const QImage big = loadImage(folder() / "big.bmp");
  EXPECT_EQ(big.width(), 2 * kCardWidth);
  EXPECT_EQ(big.height(), 2 * kCardHeight);
  // The card library's card at scale 2, art and greeting.
  EXPECT_TRUE(samePixels(big, paintCard("ana", {.threads = 2, .scale = 2}).value().picture));
  // Re-painted, not enlarged: the art differs from the card's pixels doubled.
  const QImage doubled = loadImage(kGolden / "ana-art.png").scaled(big.size());
  EXPECT_GT(differingPixels(big, doubled, 0, 2 * kFirstCaptionRow), 0);
}

// --- the sender's address ---

TEST_F(CliTest, AddressTakesThePlaceOfTheMakersOnOneCardAndOnEveryCardOfAList) {
  // Giving the default address byte for byte matches giving none. Another address changes only
  // rows from kFirstCaptionRow down. The list run with the same address writes cards/ana.png
  // identical to the single card. Its cards/bob.png matches the library's painting for "bob".
  const std::string address = "Ana.Novak+cards@example.org";
  ASSERT_EQ(run({"ana", "-o", "default.png"}).exitCode, kExitOk);
  ASSERT_EQ(run({"ana", "--address", std::string(kMakerAddress), "-o", "maker.png"}).exitCode, kExitOk);
  ASSERT_EQ(run({"ana", "--address", address, "-o", "ana.png"}).exitCode, kExitOk);
  // The list and the address are given in the "=" form, unlike the single runs above.
  const RunResult list = run({"--names", putFile("names.txt", "ana\nbob\n").string(), "--address=" + address,
                              "--out-dir", "cards"});
  ASSERT_EQ(list.exitCode, kExitOk) << list.err;

  EXPECT_EQ(readBytes(folder() / "maker.png"), readBytes(folder() / "default.png")) << "the maker's is the default";
  const QImage card = loadImage(folder() / "ana.png");
  EXPECT_TRUE(samePixels(card, paintCard("ana", {.address = address}).value().picture));
  const QImage maker = loadImage(folder() / "default.png");
  ASSERT_EQ(card.size(), maker.size());
  EXPECT_EQ(differingPixels(card, maker, 0, kFirstCaptionRow), 0);
  EXPECT_GT(differingPixels(card, maker, kFirstCaptionRow, kCardHeight), 0);
  EXPECT_EQ(readBytes(folder() / "cards/ana.png"), readBytes(folder() / "ana.png"));
  EXPECT_TRUE(samePixels(loadImage(folder() / "cards/bob.png"), paintCard("bob", {.address = address}).value().picture));
}

// --- a picture for a terminal ---

struct TerminalCase {
  const char* label;
  // The command; its standard output goes to the terminal.
  Strings args;
  int exitCode;
  // Must equal stderr exactly, not as a substring.
  std::string err;    // all of stderr
  std::string shown;  // what the terminal shows first
};
void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.label; }

class StandardOutputOnATerminal : public CliTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(StandardOutputOnATerminal, TakesTextButRefusesAPicture) {
  // Where no pseudo-terminal can be opened, the case is skipped rather than failed.
  PseudoTerminal terminal;
  if (!terminal.open()) GTEST_SKIP() << "no pseudo-terminal here: " << terminal.error();
  // Standard output is redirected to the terminal's device path, so the program sees a terminal
  // there.
  const RunResult r = run(GetParam().args, std::nullopt, "exec >'" + terminal.path() + "'");
  // Read after the run ends, so it holds everything the program wrote.
  const std::string shown = terminal.shown();
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
  EXPECT_EQ(r.err, GetParam().err);
  // For a picture, nothing may reach the terminal. For text, only its start is compared.
  if (GetParam().shown.empty()) {
    EXPECT_EQ(shown.size(), 0u) << "bytes shown on the terminal";
  } else {
    EXPECT_EQ(shown.substr(0, GetParam().shown.size()), GetParam().shown) << shown;
  }
  EXPECT_TRUE(entriesOf(folder()).empty());
}

// A png or bmp picture sent to a terminal gets status 2 and a message naming the format. The
// message points to a file, a pipe or -o FILE. The recipe is printed and the run exits 0.
INSTANTIATE_TEST_SUITE_P(
    Outputs, StandardOutputOnATerminal,
    ::testing::Values(
        TerminalCase{"png", {"ana", "-o", "-"}, kExitUsage,
                     "greetcard-render: standard output is a terminal, which cannot show a png picture; send it to "
                     "a file or a program (-o - > card.png, -o - | viewer) or give -o a file name\n",
                     ""},
        TerminalCase{"bmp", {"ana", "--output=-", "--format", "bmp"}, kExitUsage,
                     "greetcard-render: standard output is a terminal, which cannot show a bmp picture; send it to "
                     "a file or a program (-o - > card.bmp, -o - | viewer) or give -o a file name\n",
                     ""},
        // The recipe is text for a person: it is shown.
        TerminalCase{"recipe", {"--recipe", "ana"}, kExitOk, "", "{"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- films that cannot be written ---

struct FilmFaultCase {
  const char* label;
  // The path is relative to the run's folder, and the run does not create its folders.
  const char* film;    // --animate FILE, in the run's folder
  const char* reason;  // the system's reason in the message
};
void PrintTo(const FilmFaultCase& c, std::ostream* os) { *os << c.label; }

class FilmNotWritten : public CliTest, public ::testing::WithParamInterface<FilmFaultCase> {};

TEST_P(FilmNotWritten, NamesThePathAndTheReasonAndLeavesNoFile) {
  // "plain" is a regular file, so "plain/ana.webp" cannot be created beneath it.
  writeBytes(folder() / "plain", "not a folder");
  // Duration 2.5 and fps 4 lie inside the accepted ranges, so the only fault left is the folder of
  // the film.
  const RunResult r = run({"ana", "--animate", GetParam().film, "--duration", "2.5", "--fps", "4"});
  EXPECT_EQ(r.exitCode, kExitNotWritten);
  // The message must contain "cannot write ", the path as given and a colon, followed by the
  // system's reason.
  EXPECT_NE(r.err.find(std::string("cannot write ") + GetParam().film + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(GetParam().reason), std::string::npos) << r.err;
  // No partial film may be left: only "plain" remains, and no "missing" folder is created.
  EXPECT_EQ(entriesOf(folder()), Strings{"plain"});
}

// A path through a regular file gives "Not a directory". A path through an absent folder gives "No
// such file or directory".
INSTANTIATE_TEST_SUITE_P(
    Folders, FilmNotWritten,
    ::testing::Values(FilmFaultCase{"through_a_file", "plain/ana.webp", "Not a directory"},
                      FilmFaultCase{"missing_folder", "missing/ana.mp4", "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace greetcard::cli_test
