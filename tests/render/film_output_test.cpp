// Films from greetcard-render, decoded back: --animate for one card and
// --format webp|mp4 for a list, at the card's size and at twice it. Each film
// has round(duration x fps) frames at its frame rate (counted by hand in the
// table) and ends on the card:
// exactly for the lossless WebP, within the codec's loss for H.264 (whose
// film shows each card pixel as a 2 x 2 block).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

#include "cli_fixture.h"
#include "film_reader.h"

namespace greetcard::cli_test {
namespace {

using Strings = std::vector<std::string>;
using test_support::Frame;

constexpr int kExitOk = 0;
// How close the last frame of an MP4, each 2 x 2 block averaged, must come to
// the card: H.264's own loss (measured: mean 1.2 to 1.5, at most 18 levels).
constexpr int kMp4PixelSize = 2;
constexpr double kMp4MaxMeanAbs = 3;
constexpr int kMp4MaxAbs = 48;

struct FilmCase {
  const char* label;
  std::string names;      // the list, when the case is one
  Strings args;           // the run that makes the films ("LIST" stands for the list's path)
  Strings referenceArgs;  // a run that writes the pictures the films end on, when the first does not
  std::vector<std::pair<std::string, std::string>> films;  // film, the picture it must end on
  int frames;    // round(seconds x fps)
  int painting;  // of them, before the last round(2 x fps) that hold the card
  int endsMs;    // when the last frame of a WebP film ends: round(frames x 1000 / fps)
  int fps;
  int scale;
};
void PrintTo(const FilmCase& c, std::ostream* os) { *os << c.label; }

const FilmCase kFilmCases[] = {
    {"one_card_webp", "", {"ana", "--animate", "ana.webp", "-o", "ana.png", "--duration", "2.5", "--fps", "4"}, {},
     {{"ana.webp", "ana.png"}}, 10, 2, 2500, 4, 1},
    {"one_card_mp4_upper_case_extension", "",
     {"maria novak", "--animate", "FILM.MP4", "-o", "card.png", "--duration", "3", "--fps", "5"}, {},
     {{"FILM.MP4", "card.png"}}, 15, 5, 3000, 5, 1},
    {"one_card_webp_scale_2", "",
     {"ana", "--scale", "2", "--animate", "big.webp", "-o", "big.png", "--duration", "2.2", "--fps", "5"}, {},
     {{"big.webp", "big.png"}}, 11, 1, 2200, 5, 2},
    // 70.5 frames round to 71: 11 painting, 60 held; the last ends at 2366.7 ms.
    {"one_card_webp_frames_rounded", "",
     {"ana", "--animate", "ana.webp", "-o", "ana.png", "--duration", "2.35", "--fps", "30"}, {},
     {{"ana.webp", "ana.png"}}, 71, 11, 2367, 30, 1},
    // The film's greeting has the sender's address, as the picture's has.
    {"one_card_webp_address", "",
     {"ana", "--address", "ana@example.org", "--animate", "ana.webp", "-o", "ana.png", "--duration", "2.5", "--fps",
      "4"},
     {}, {{"ana.webp", "ana.png"}}, 10, 2, 2500, 4, 1},
    {"list_webp", "ana\nbob\n",
     {"--names", "LIST", "--format", "webp", "--duration", "2.5", "--fps", "4", "-j", "2", "--out-dir", "films"},
     {"--names", "LIST", "--out-dir", "cards"},
     {{"films/ana.webp", "cards/ana.png"}, {"films/bob.webp", "cards/bob.png"}}, 10, 2, 2500, 4, 1},
    {"list_mp4", "ana\ncarla\n",
     {"--names", "LIST", "--format", "MP4", "--duration", "2.5", "--fps", "4", "-j", "2", "--out-dir", "films"},
     {"--names", "LIST", "--out-dir", "cards"},
     {{"films/ana.mp4", "cards/ana.png"}, {"films/carla.mp4", "cards/carla.png"}}, 10, 2, 2500, 4, 1},
};

Frame framePixels(const QImage& image) {
  Frame frame;
  frame.reserve(static_cast<std::size_t>(image.width()) * image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    frame.insert(frame.end(), row, row + image.width());
  }
  return frame;
}

class FilmOutput : public CliTest, public ::testing::WithParamInterface<FilmCase> {
 protected:
  void runWithList(Strings args) {
    const std::string list = putFile("names.txt", GetParam().names).string();
    std::replace(args.begin(), args.end(), std::string("LIST"), list);
    const RunResult r = run(args);
    ASSERT_EQ(r.exitCode, kExitOk) << r.err;
  }
};

TEST_P(FilmOutput, HasEveryFrameAndEndsOnTheCard) {
  const FilmCase& c = GetParam();
  runWithList(c.args);
  if (!c.referenceArgs.empty()) runWithList(c.referenceArgs);
  const int frames = c.frames;
  const int painting = c.painting;
  const int width = kCardWidth * c.scale;
  const int height = kCardHeight * c.scale;
  for (const auto& [filmFile, pictureFile] : c.films) {
    SCOPED_TRACE(filmFile);
    const QImage card = loadImage(folder() / pictureFile);
    ASSERT_EQ(card.width(), width);
    ASSERT_EQ(card.height(), height);
    const Frame expected = framePixels(card);
    if (fs::path(filmFile).extension() == ".webp") {
      const auto film = test_support::readWebP(folder() / filmFile);
      ASSERT_TRUE(film);
      EXPECT_EQ(film->width, width);
      EXPECT_EQ(film->height, height);
      // Every painting frame shows more rows; the held frames are one picture,
      // stored once and shown for the whole hold.
      ASSERT_EQ(film->frames.size(), static_cast<std::size_t>(painting + 1));
      EXPECT_EQ(film->endsMs.back(), c.endsMs);
      EXPECT_TRUE(film->frames.back() == expected) << "the last frame is not the card";
    } else {
      const auto film = test_support::readMp4(folder() / filmFile);
      ASSERT_TRUE(film);
      ASSERT_EQ(film->width, kMp4PixelSize * width);
      ASSERT_EQ(film->height, kMp4PixelSize * height);
      EXPECT_EQ(film->frameCount, frames);
      EXPECT_NEAR(film->seconds, static_cast<double>(frames) / c.fps, 1e-3);
      const test_support::Frame shrunk =
          test_support::averageBlocks(film->lastFrame, film->width, film->height, kMp4PixelSize);
      const test_support::PictureError error = test_support::pictureError(expected, width, height, shrunk, width);
      EXPECT_LE(error.meanAbs, kMp4MaxMeanAbs);
      EXPECT_LE(error.maxAbs, kMp4MaxAbs);
      RecordProperty(fs::path(filmFile).stem().string() + "_mean_abs", std::to_string(error.meanAbs));
      RecordProperty(fs::path(filmFile).stem().string() + "_max_abs", std::to_string(error.maxAbs));
    }
  }
}

// A stop during a long film gives the film up at once: no file, status 130.
TEST_F(CliTest, AStopDuringAFilmGivesItUpAndLeavesNoFile) {
  constexpr int kExitInterrupted = 130;
  for (const char* film : {"long.webp", "long.mp4"}) {
    auto child = start({"ana", "--animate", film, "--duration", "600", "--fps", "30"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    child->sendSignal(SIGINT);
    const RunResult r = child->wait();
    EXPECT_EQ(r.exitCode, kExitInterrupted) << film << ": " << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_TRUE(entriesOf(folder()).empty()) << film;
  }
}

INSTANTIATE_TEST_SUITE_P(Films, FilmOutput, ::testing::ValuesIn(kFilmCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace greetcard::cli_test
