// The card library's whole-card calls: the card at a larger scale with its
// greeting, the year of the greeting, and the painting as a film.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/text/print.h"
#include "card/card.h"
#include "film_reader.h"
#include "test_files.h"

namespace greetcard {
namespace {

namespace fs = std::filesystem;
using test_support::Frame;

// The box of pixels where two canvases of one size differ: left, top, right, bottom (inclusive).
struct Box {
  int left, top, right, bottom;
};
Box differences(const Canvas& a, const Canvas& b) {
  Box box{a.width(), a.height(), -1, -1};
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
  }
  return box;
}

Frame framePixels(const Canvas& canvas) { return Frame(canvas.data(), canvas.data() + canvas.width() * canvas.height()); }

// What no card can be made of is refused, with the message a person reads:
// for a name exactly what the name rules say of it.
TEST(PaintCard, RefusesNamesAndOptionsNoCardCanBeMadeOf) {
  struct Case {
    const char* label;
    std::string name;
    CardOptions options;
    std::string message;
  };
  const Case cases[] = {
      {"upper case", "Abc", CardOptions{}, checkName("Abc")->message()},
      {"too long", std::string(101, 'a'), CardOptions{}, checkName(std::string(101, 'a'))->message()},
      {"invalid UTF-8", "ab\xFF", CardOptions{}, checkName("ab\xFF")->message()},
      {"scale 0", "ana", CardOptions{.scale = 0}, "a card is painted at a scale of 1 to 8, not 0"},
      {"scale 9", "ana", CardOptions{.scale = 9}, "a card is painted at a scale of 1 to 8, not 9"},
      {"year 0", "ana", CardOptions{.year = 0}, "a greeting wishes for a year from 1 to 9999, not 0"},
      {"year 10000", "ana", CardOptions{.year = 10000}, "a greeting wishes for a year from 1 to 9999, not 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome<Card> card = paintCard(c.name, c.options);
    ASSERT_FALSE(card.ok());
    EXPECT_EQ(card.failure().kind, FailureKind::Refused);
    EXPECT_EQ(card.failure().message(), c.message);
  }
  EXPECT_TRUE(acceptName("anna maria").ok());
  EXPECT_EQ(acceptName("Abc").failure().message(), checkName("Abc")->message());
}

// A painting its progress function stops is a failure to make the card, not
// an exception through the library's face.
TEST(PaintCard, AStoppedPaintingIsAFailure) {
  const Outcome<Card> stopped = paintCard("ana", {.progress = [](double) { return false; }});
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.failure().kind, FailureKind::CannotMake);
  EXPECT_EQ(stopped.failure().message(), "cannot paint the card of 'ana': the painting was stopped before its end");
}

TEST(Year, ChangesOnlyTheGreeting) {
  const Card card2010 = paintCard("ana").value();
  const Card card2027 = paintCard("ana", {.year = 2027}).value();
  const Box changed = differences(card2010.picture, card2027.picture);
  ASSERT_LE(changed.left, changed.right) << "the year changed no pixel";
  // Only the caption's rows, right of "ana, I wish you a happy new year 20".
  EXPECT_GE(changed.top, kCaptionY);
  EXPECT_LE(changed.bottom, kCaptionY + 2 * kTextPixelSize);
  EXPECT_GT(changed.left, kCaptionX + 200);
  EXPECT_EQ(greetingLine("ana", 2027), "ana, I wish you a happy new year 2027      greetcard.example.org");
}

// The sender's address: which addresses a card takes, and what a refusal
// says (the name's checker with the address's rules: the first offending
// character and its position, or the length).
TEST(Address, TakesAddressCharactersAndRefusesOthersByCharacterAndPosition) {
  const std::string use = " is not allowed in an address; use letters a to z and A to Z, digits, blanks and . , - _ / : @ + ~";
  struct Case {
    const char* label;
    std::string address;
    std::string refusal;  // "" when the address is taken
  };
  const Case cases[] = {
      {"web address", "https://www.ana-novak.si/~ana/cards_2027", ""},
      {"e-mail address", "Ana.Novak+cards@example.org", ""},
      {"telephone number", "+386 1 234 5678", ""},
      {"postal line", "Presernova cesta 15, 1000 Ljubljana", ""},
      {"empty", "", ""},
      {"40 characters", std::string(40, 'x'), ""},
      {"41 characters", std::string(41, 'x'), "the address has 41 characters; at most 40 are allowed"},
      {"less-than sign", "ana<b>", "character '<' (U+003C) at position 4" + use},
      {"quote", "ana\"novak", "character '\"' (U+0022) at position 4" + use},
      {"ampersand", "a&b", "character '&' (U+0026) at position 2" + use},
      {"dollar", "$HOME", "character '$' (U+0024) at position 1" + use},
      {"backslash", "c:\\cards", "character '\\' (U+005C) at position 3" + use},
      {"letter beyond a to z", "Pre\xC5\xA1" "ernova", "character '\xC5\xA1' (U+0161) at position 4" + use},
      {"tab", "a\tb", "character U+0009 at position 2" + use},
      {"escape", "\x1B[2J", "character U+001B at position 1" + use},
      {"invalid UTF-8", "ab\xFF", "the address is not valid UTF-8: byte 0xFF at byte position 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<NameProblem> problem = checkAddress(c.address);
    const Outcome<Card> card = paintCard("ana", {.caption = false, .address = c.address});
    if (c.refusal.empty()) {
      EXPECT_FALSE(problem) << problem->message();
      EXPECT_TRUE(card.ok());
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->message(), c.refusal);
      ASSERT_FALSE(card.ok());
      EXPECT_EQ(card.failure().kind, FailureKind::Refused);
      EXPECT_EQ(card.failure().message(), c.refusal);
    }
  }
}

TEST(Address, TakesThePlaceOfTheMakersAndChangesOnlyItsPartOfTheCaption) {
  EXPECT_EQ(greetingLine("ana"), "ana, I wish you a happy new year 2010      greetcard.example.org");
  EXPECT_EQ(greetingLine("ana", 2027, "ana@example.org"), "ana, I wish you a happy new year 2027      ana@example.org");
  const Card maker = paintCard("ana").value();
  const Card sender = paintCard("ana", {.address = "ana.novak+cards@example.org"}).value();
  const Box changed = differences(maker.picture, sender.picture);
  ASSERT_LE(changed.left, changed.right) << "the address changed no pixel";
  // Within the caption's rows, and right of everything the year touches.
  const Box year = differences(maker.picture, paintCard("ana", {.year = 2027}).value().picture);
  EXPECT_GE(changed.top, kCaptionY);
  EXPECT_LE(changed.bottom, kCaptionY + 2 * kTextPixelSize);
  EXPECT_GT(changed.left, year.right);
  EXPECT_TRUE(paintCard("ana", {.address = std::string(kMakerAddress)})->picture == maker.picture);
}

TEST(Scale, TheGreetingGrowsWithTheCard) {
  const Card small = paintCard("ana").value();
  const Card big = paintCard("ana", {.threads = 2, .scale = 2}).value();
  ASSERT_EQ(big.picture.width(), 2 * kWidth);
  const Box smallBox = differences(small.picture, paintArt(small.recipe));
  const Box bigBox = differences(big.picture, paintArt(big.recipe, {.threads = 2, .scale = 2}));
  // Twice the place and twice the size, within the pixel an antialiased edge may take.
  EXPECT_NEAR(bigBox.left, 2 * smallBox.left, 2);
  EXPECT_NEAR(bigBox.top, 2 * smallBox.top, 2);
  EXPECT_NEAR(bigBox.right, 2 * smallBox.right + 1, 3);
  EXPECT_NEAR(bigBox.bottom, 2 * smallBox.bottom + 1, 3);
}

// The art of a name at a larger scale is fixed as the card's own is: the
// digest (SHA-256 of each pixel's blue, green and red bytes, rows from the
// top) of the art of "ana", recorded from the program before the sender's
// address came. At scale 1 it is the digest of the known art
// (ana-art.png), which the golden test matches pixel for pixel.
TEST(Scale, TheArtOfAnaAtOneAndTwiceTheSizeIsTheRecordedOne) {
  struct Case {
    int scale;
    const char* sha256;
  };
  const Case cases[] = {
      {1, "e76ba71e706f7856fd8029a1317fbab5959ab0c655663019cf2da3639273e2ff"},
      {2, "163fd7714db6567c5d7b9a0da6327bc513876c0ca14f1045202deede24da4476"},
  };
  for (const Case& c : cases) {
    const Canvas art = paintArt(makeRecipe("ana"), {.threads = 2, .scale = c.scale});
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < art.height(); ++y) {
      QByteArray row;
      row.reserve(3 * art.width());
      for (int x = 0; x < art.width(); ++x) {
        const auto pixel = static_cast<std::uint32_t>(art.pixel(x, y));
        row.append(static_cast<char>(pixel & 0xFFu));
        row.append(static_cast<char>((pixel >> 8) & 0xFFu));
        row.append(static_cast<char>((pixel >> 16) & 0xFFu));
      }
      hash.addData(row);
    }
    EXPECT_EQ(hash.result().toHex().toStdString(), c.sha256) << "scale " << c.scale;
  }
}

// Frames of films, worked out by hand: round(seconds x fps) in all (2.35 s
// at 30 frames a second is 70.5, so 71), the last round(2 x fps) of them the
// held card; painting frame k shows ceil(k x rows / painting) rows (526 rows
// in 30 frames: 17.53 a frame, so the first frame shows 18).
TEST(Film, FrameCountsAndTheRowsEachPaintingFrameShows) {
  struct Case {
    double seconds;
    int fps;
    int painting, holding;
    int rows;                                    // of the scan: 526 at scale 1, 1052 at 2
    std::vector<std::pair<int, int>> rowsShown;  // painting frame k, the rows it shows
  };
  const Case cases[] = {
      {6, 30, 120, 60, 526, {{1, 5}, {119, 522}, {120, 526}}},
      {3, 30, 30, 60, 526, {{1, 18}, {29, 509}, {30, 526}}},
      {2.35, 30, 11, 60, 526, {{1, 48}, {10, 479}, {11, 526}}},
      {2.5, 4, 2, 8, 526, {{1, 263}, {2, 526}}},
      {2.5, 6, 3, 12, 526, {{1, 176}, {2, 351}, {3, 526}}},
      {2.5, 6, 3, 12, 1052, {{1, 351}, {3, 1052}}},
      {2.05, 30, 1, 60, 526, {{1, 526}}},
      {2.5, 1, 1, 2, 526, {{1, 526}}},
      {600, 120, 71760, 240, 526, {{1, 1}, {71759, 526}, {71760, 526}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s at " + std::to_string(c.fps) + " fps");
    const Outcome<FilmFrames> frames = filmFrames({.seconds = c.seconds, .fps = c.fps});
    ASSERT_TRUE(frames.ok()) << frames.failure().message();
    EXPECT_EQ(frames->painting, c.painting);
    EXPECT_EQ(frames->holding, c.holding);
    for (const auto& [k, shown] : c.rowsShown) EXPECT_EQ(frames->rowsShownBy(k, c.rows), shown) << "frame " << k;
  }
}

TEST(Film, FramesSplitIntoPaintingAndTheHeldCard) {
  EXPECT_EQ(filmFrames({})->painting, 120);
  EXPECT_EQ(filmFrames({})->holding, 60);
  EXPECT_EQ(filmFrames({.seconds = 2.5, .fps = 4})->painting, 2);
  EXPECT_EQ(filmFrames({.seconds = 2.5, .fps = 4})->holding, 8);
  EXPECT_EQ(filmFrames({.seconds = 2, .fps = 30}).failure().kind, FailureKind::Refused);
  EXPECT_EQ(filmFrames({.seconds = 6, .fps = 0}).failure().kind, FailureKind::Refused);
}

// A refused film says the length it was given as it was given: every digit
// that tells it apart from the length the card allows.
TEST(Film, RefusalsTellTheLengthAsGiven) {
  const struct {
    double seconds;
    int fps;
    const char* message;
  } cases[] = {
      {2.0000001, 1, "a film of 2.0000001 s at 1 frames a second leaves no frame for the painting"},
      {2, 30, "a film of 2 s at 30 frames a second leaves no frame for the painting"},
      {600.5, 30, "a film lasts at most 600 s, not 600.5"},
      {600.0000001, 30, "a film lasts at most 600 s, not 600.0000001"},
      {6, 121, "a film has 1 to 120 frames per second, not 121"},
  };
  for (const auto& c : cases) {
    const Outcome<FilmFrames> frames = filmFrames({.seconds = c.seconds, .fps = c.fps});
    ASSERT_FALSE(frames.ok()) << c.message;
    EXPECT_EQ(frames.failure().message(), c.message);
  }
}

class FilmOfACard : public ::testing::Test {
 protected:
  fs::path path(const char* file) const { return fs::path(folder_.path().toStdString()) / file; }

 private:
  QTemporaryDir folder_;
};

TEST_F(FilmOfACard, WebPShowsTheRowsAppearingAndEndsOnTheCardExactly) {
  const FilmOptions film{.seconds = 2.5, .fps = 4};
  ASSERT_TRUE(writeCardFilm("ana", {}, film, Format::WebP, path("ana.webp")).ok());
  const auto decoded = test_support::readWebP(path("ana.webp"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, kWidth);
  EXPECT_EQ(decoded->height, kHeight);
  // Equal frames in a row are stored once: the two painting frames, then the card held 2 s.
  ASSERT_EQ(decoded->frames.size(), 3u);
  EXPECT_EQ(decoded->endsMs.back(), 2500);
  EXPECT_EQ(decoded->endsMs[1], 500);
  // The first frame shows the first half of the rows, without the greeting.
  const Recipe recipe = makeRecipe("ana");
  Canvas half(kWidth, kHeight);
  ArtRows rows(recipe);
  for (int j = 0; j < kScanRows / 2; ++j) rows.paint(half, j);
  EXPECT_TRUE(decoded->frames.front() == framePixels(half));
  EXPECT_TRUE(decoded->frames[1] == framePixels(paintArt(recipe)));
  EXPECT_TRUE(decoded->frames.back() == framePixels(paintCard("ana")->picture));
}

TEST_F(FilmOfACard, EachPaintingFrameShowsItsShareOfTheRowsRoundedUp) {
  // 2.5 s at 6 frames a second: 15 frames, the last 12 the held card, so 3
  // painting frames of 526 / 3 = 175.33 rows: 176, 351 and all 526.
  ASSERT_TRUE(writeCardFilm("ana", {}, {.seconds = 2.5, .fps = 6}, Format::WebP, path("ana.webp")).ok());
  const auto decoded = test_support::readWebP(path("ana.webp"));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->frames.size(), 4u);
  const Recipe recipe = makeRecipe("ana");
  Canvas shown(kWidth, kHeight);
  ArtRows rows(recipe);
  int painted = 0;
  for (const int upTo : {176, 351}) {
    for (; painted < upTo; ++painted) rows.paint(shown, painted);
    EXPECT_TRUE(decoded->frames[static_cast<std::size_t>(upTo == 176 ? 0 : 1)] == framePixels(shown)) << upTo << " rows";
  }
  EXPECT_TRUE(decoded->frames[2] == framePixels(paintArt(recipe)));
}

TEST_F(FilmOfACard, Mp4HasEveryFrameAndEndsOnTheCardWithinTheCodecsLoss) {
  const FilmOptions film{.seconds = 2.5, .fps = 4};
  ASSERT_TRUE(writeCardFilm("carla", {}, film, Format::Mp4, path("carla.mp4")).ok());
  const auto decoded = test_support::readMp4(path("carla.mp4"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->frameCount, 10);
  EXPECT_NEAR(decoded->seconds, 2.5, 1e-6);
  // Each card pixel a 2 x 2 block, so that 4:2:0 keeps every card pixel's colour.
  ASSERT_EQ(decoded->width, kMp4PixelSize * kWidth);
  ASSERT_EQ(decoded->height, kMp4PixelSize * kHeight);
  const test_support::Frame shrunk =
      test_support::averageBlocks(decoded->lastFrame, decoded->width, decoded->height, kMp4PixelSize);
  const test_support::PictureError error =
      test_support::pictureError(framePixels(paintCard("carla")->picture), kWidth, kHeight, shrunk, kWidth);
  // Measured on this card (one of the most saturated): mean 1.45, largest 12
  // levels. At the card's own size 4:2:0 moved its colours by 31.5 on average.
  EXPECT_LE(error.meanAbs, 3.0);
  EXPECT_LE(error.maxAbs, 48);
  RecordProperty("mean_abs", std::to_string(error.meanAbs));
  RecordProperty("max_abs", std::to_string(error.maxAbs));
}

TEST_F(FilmOfACard, AStopAskedForLeavesNoFilm) {
  int frames = 0;
  const FilmOptions film{.seconds = 2.5, .fps = 4, .stop = [&frames] { return ++frames > 3; }};
  for (Format format : {Format::WebP, Format::Mp4}) {
    frames = 0;
    const Outcome<> written = writeCardFilm("ana", {}, film, format, path("ana.film"));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.failure().kind, FailureKind::Stopped);
    EXPECT_FALSE(fs::exists(path("ana.film")));
  }
}

TEST_F(FilmOfACard, InMemoryIsTheFileWithoutTheFile) {
  const FilmOptions film{.seconds = 2.5, .fps = 4};
  for (const Format format : {Format::WebP, Format::Mp4}) {
    SCOPED_TRACE(std::string(formatRow(format).name));
    const Outcome<Bytes> bytes = encodeCardFilm("ana", {}, film, format);
    ASSERT_TRUE(bytes.ok()) << bytes.failure().message();
    const fs::path file = path(("ana" + std::string(extensionOf(format))).c_str());
    ASSERT_TRUE(writeCardFilm("ana", {}, film, format, file.string()).ok());
    EXPECT_EQ(*bytes, test_support::readBytes(file));
  }
  const Outcome<Bytes> picture = encodeCardFilm("ana", {}, film, Format::Png);
  ASSERT_FALSE(picture.ok());
  EXPECT_EQ(picture.failure().kind, FailureKind::Refused);
}

TEST_F(FilmOfACard, ARefusedNameOrLengthWritesNothing) {
  const Outcome<> badName = writeCardFilm("Ana", {}, {}, Format::WebP, path("ana.webp"));
  ASSERT_FALSE(badName.ok());
  EXPECT_EQ(badName.failure().kind, FailureKind::Refused);
  EXPECT_NE(badName.failure().message().find(checkName("Ana")->message()), std::string::npos);
  const Outcome<> tooShort = writeCardFilm("ana", {}, {.seconds = 2, .fps = 30, .stop = {}}, Format::WebP,
                                           path("ana.webp"));
  ASSERT_FALSE(tooShort.ok());
  EXPECT_EQ(tooShort.failure().kind, FailureKind::Refused);
  EXPECT_FALSE(fs::exists(path("ana.webp")));
}

TEST_F(FilmOfACard, AFolderThatIsMissingIsNamedAndLeavesNothing) {
  const Outcome<> written = writeCardFilm("ana", {}, {}, Format::WebP, path("missing/ana.webp"));
  ASSERT_FALSE(written.ok());
  const Failure& failure = written.failure();
  EXPECT_NE(failure.message().find(path("missing/ana.webp").string()), std::string::npos) << failure.message();
  EXPECT_FALSE(fs::exists(path("missing")));
}

}  // namespace
}  // namespace greetcard
