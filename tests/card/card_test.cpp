// The card library's whole-card calls: the card at a larger scale with its
// greeting, the year of the greeting, and the painting as a film.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>

#include "card/caption.h"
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
      {"upper case", "Abc", {}, checkName("Abc")->message()},
      {"too long", std::string(101, 'a'), {}, checkName(std::string(101, 'a'))->message()},
      {"invalid UTF-8", "ab\xFF", {}, checkName("ab\xFF")->message()},
      {"scale 0", "ana", {.scale = 0}, "a card is painted at a scale of 1 to 8, not 0"},
      {"scale 9", "ana", {.scale = 9}, "a card is painted at a scale of 1 to 8, not 9"},
      {"year 0", "ana", {.year = 0}, "a greeting wishes for a year from 1 to 9999, not 0"},
      {"year 10000", "ana", {.year = 10000}, "a greeting wishes for a year from 1 to 9999, not 10000"},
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

TEST(Film, FramesSplitIntoPaintingAndTheHeldCard) {
  EXPECT_EQ(filmFrames({})->painting, 120);
  EXPECT_EQ(filmFrames({})->holding, 60);
  EXPECT_EQ(filmFrames({.seconds = 2.5, .fps = 4})->painting, 2);
  EXPECT_EQ(filmFrames({.seconds = 2.5, .fps = 4})->holding, 8);
  EXPECT_EQ(filmFrames({.seconds = 2, .fps = 30}).failure().kind, FailureKind::Refused);
  EXPECT_EQ(filmFrames({.seconds = 6, .fps = 0}).failure().kind, FailureKind::Refused);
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
    const Outcome<QByteArray> bytes = encodeCardFilm("ana", {}, film, format);
    ASSERT_TRUE(bytes.ok()) << bytes.failure().message();
    const fs::path file = path(("ana" + std::string(extensionOf(format))).c_str());
    ASSERT_TRUE(writeCardFilm("ana", {}, film, format, file.string()).ok());
    EXPECT_EQ(bytes->toStdString(), test_support::readBytes(file));
  }
  const Outcome<QByteArray> picture = encodeCardFilm("ana", {}, film, Format::Png);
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
