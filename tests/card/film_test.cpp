// Films written from synthetic frames and read back with the same libraries: WebPAnimDecoder for WebP,
// libavformat + libavcodec for MP4. Also the failures: folders that are missing or cannot be written,
// writes that fail, writers dropped or misused; none may leave a file or destroy an earlier one.
#include "card/film.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>


#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "film_reader.h"
#include "test_files.h"

namespace greetcard {
namespace {

namespace fs = std::filesystem;
using test_support::entriesOf;
using test_support::readBytes;
using test_support::writeBytes;

using namespace test_support;

constexpr std::uint32_t kOpaque = 0xFF000000u;
// What stands at the film's path before a run that must not destroy it.
constexpr std::string_view kEarlierFilm = "an earlier film, not to be destroyed";

// The synthetic film: a gradient backdrop and a bar that moves and changes colour every frame, so no two
// frames in a row are equal (also in a 1 x 1 film, where only the colour changes). After `moving` frames
// the last one is held for `held` more frames.
Frame barFrame(int width, int height, int index) {
  const int barWidth = std::max(1, width / 8);
  const int travel = width - barWidth + 1;
  const int left = (index * 3) % travel;
  const auto bar = kOpaque | static_cast<std::uint32_t>((index * 37) % 256) << 16 |
                   static_cast<std::uint32_t>(255 - (index * 53) % 256) << 8 |
                   static_cast<std::uint32_t>((index * 91) % 256);
  Frame frame(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto red = static_cast<std::uint32_t>(width > 1 ? 255 * x / (width - 1) : 0);
      const auto green = static_cast<std::uint32_t>(height > 1 ? 255 * y / (height - 1) : 0);
      const bool onBar = x >= left && x < left + barWidth;
      frame[static_cast<std::size_t>(y) * width + x] = onBar ? bar : kOpaque | red << 16 | green << 8 | 0x80u;
    }
  }
  return frame;
}

std::vector<Frame> barFilm(int width, int height, int moving, int held) {
  std::vector<Frame> frames;
  for (int i = 0; i < moving; ++i) frames.push_back(barFrame(width, height, i));
  for (int i = 0; i < held; ++i) frames.push_back(frames.back());
  return frames;
}

// Writes the frames as a film; the first failure, if any.
Outcome<> writeFilm(Format format, const fs::path& path, const FilmShape& shape, const std::vector<Frame>& frames) {
  auto opened = openFilm(format, path.string(), shape);
  if (!opened) return opened.failure();
  auto& writer = *opened;
  for (const Frame& frame : frames) {
    if (auto added = writer->addFrame(frame.data(), shape.width); !added) return added;
  }
  return writer->finish();
}

// ----------------------------------------------------------------------------------------------------------
// File names.

TEST(FilmFormatOfPath, NamesTheFormatByExtensionInAnyCase) {
  struct Case {
    const char* path;
    std::optional<Format> format;
  };
  const Case cases[] = {
      {"ana.webp", Format::WebP}, {"dir/ANA.WebP", Format::WebP},
      {"a.mp4", Format::Mp4},     {"A.MP4", Format::Mp4},
      {".webp", Format::WebP},    {"ana.png", std::nullopt},
      {"ana.mp4.tmp", std::nullopt},  {"webp", std::nullopt},
      {"ana.mp", std::nullopt},       {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(formatOfPath(c.path, FormatKind::Film), c.format) << c.path;
  EXPECT_EQ(extensionOf(Format::WebP), ".webp");
  EXPECT_EQ(extensionOf(Format::Mp4), ".mp4");
  for (Format format : {Format::WebP, Format::Mp4}) {
    EXPECT_EQ(formatOfPath("card" + std::string(extensionOf(format)), FormatKind::Film), format);
  }
}

// ----------------------------------------------------------------------------------------------------------
// Films read back.

struct FilmCase {
  const char* label;
  FilmShape shape;
  int moving;  // frames that each differ from the one before
  int held;    // copies of the last frame after them
};
void PrintTo(const FilmCase& c, std::ostream* os) { *os << c.label; }

const FilmCase kFilmCases[] = {
    {"card_size_30fps", {700, 525, 30}, 45, 0},
    {"card_size_held_2s", {700, 525, 30}, 20, 60},
    {"odd_size_7fps", {17, 9, 7}, 12, 0},
    {"odd_width_25fps_held", {33, 20, 25}, 8, 5},
    {"one_pixel", {1, 1, 30}, 6, 0},
    {"one_frame", {48, 36, 30}, 1, 0},
};

class FilmRoundTrip : public ::testing::TestWithParam<FilmCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  fs::path pathFor(Format format) const {
    return fs::path(folder_.path().toStdString()) / ("film" + std::string(extensionOf(format)));
  }
  std::vector<Frame> frames() const {
    const FilmCase& c = GetParam();
    return barFilm(c.shape.width, c.shape.height, c.moving, c.held);
  }

 private:
  QTemporaryDir folder_;
};

// When the frame at `index` (counting from 0) ends, in ms: frames start at index * 1000 / fps rounded.
int endMs(int index, int fps) { return static_cast<int>(((index + 1) * 1000LL + fps / 2) / fps); }

TEST_P(FilmRoundTrip, WebPDecodesToEveryFrameExactlyAtItsTime) {
  const FilmCase& c = GetParam();
  const std::vector<Frame> given = frames();
  const fs::path path = pathFor(Format::WebP);
  const Outcome<> written = writeFilm(Format::WebP, path, c.shape, given);
  ASSERT_TRUE(written.ok()) << written.failure().message();
  const auto film = readWebP(path);
  ASSERT_TRUE(film);
  EXPECT_EQ(film->width, c.shape.width);
  EXPECT_EQ(film->height, c.shape.height);
  // A frame equal to the one before is not stored: the earlier one lasts longer.
  std::vector<Frame> expected;
  std::vector<int> expectedEnds;
  for (int i = 0; i < static_cast<int>(given.size()); ++i) {
    if (expected.empty() || given[i] != expected.back()) {
      expected.push_back(given[i]);
      expectedEnds.push_back(0);
    }
    expectedEnds.back() = endMs(i, c.shape.fps);
  }
  ASSERT_EQ(film->frames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(film->frames[i] == expected[i]) << "frame " << i << " differs";
  }
  if (expected.size() == 1) {
    // One picture all through: libwebp stores it as a still WebP, which has no duration.
    EXPECT_EQ(film->endsMs, std::vector<int>{0});
  } else {
    EXPECT_EQ(film->loopCount, 0u);  // loops for ever
    // Also the last one: the film lasts round(n * 1000 / fps) ms.
    EXPECT_EQ(film->endsMs, expectedEnds);
  }
}

// The last frame of a lossy film: its BT.709 luma at least this close to the frame given. 4:2:0 keeps one
// colour for each 2 x 2 pixels, so how far R, G and B land depends on how sharp the picture's colour edges
// are (a 17 x 9 frame with a saturated bar is mostly edge); the luma stays at full resolution, so only
// H.264's own loss is left, and a wrong colour matrix or range, a shifted row or a wrong frame pulls it
// far below this.
constexpr double kMp4MinLumaPsnr = 36.0;

TEST_P(FilmRoundTrip, Mp4PlaysEveryFrameAtTheFrameRate) {
  const FilmCase& c = GetParam();
  const std::vector<Frame> given = frames();
  const fs::path path = pathFor(Format::Mp4);
  const Outcome<> written = writeFilm(Format::Mp4, path, c.shape, given);
  ASSERT_TRUE(written.ok()) << written.failure().message();
  const auto film = readMp4(path);
  ASSERT_TRUE(film);
  EXPECT_EQ(film->codec, "h264");
  EXPECT_EQ(film->profile, FF_PROFILE_H264_HIGH);
  EXPECT_EQ(film->pixelFormat, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(film->colorSpace, AVCOL_SPC_BT709);
  EXPECT_EQ(film->colorRange, AVCOL_RANGE_MPEG);
  // 4:2:0 needs an even size: an odd side grows by one pixel.
  EXPECT_EQ(film->width, c.shape.width + c.shape.width % 2);
  EXPECT_EQ(film->height, c.shape.height + c.shape.height % 2);
  EXPECT_EQ(av_cmp_q(film->frameRate, AVRational{c.shape.fps, 1}), 0)
      << film->frameRate.num << "/" << film->frameRate.den;
  EXPECT_EQ(film->frameCount, static_cast<std::int64_t>(given.size()));
  EXPECT_NEAR(film->seconds, static_cast<double>(given.size()) / c.shape.fps, 1e-3);
  // Constant frame rate: frame i is shown at i / fps.
  ASSERT_EQ(film->frameStarts.size(), given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    EXPECT_NEAR(film->frameStarts[i], static_cast<double>(i) / c.shape.fps, 1e-3) << "frame " << i;
  }
  // The moov atom comes before the frames, so a browser can start playing before the whole file is there.
  const std::vector<std::string> boxes = topLevelBoxes(path);
  const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
  const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
  ASSERT_TRUE(moov != boxes.end() && mdat != boxes.end());
  EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin());

  const PictureError error = pictureError(given.back(), c.shape.width, c.shape.height, film->lastFrame, film->width);
  EXPECT_GE(error.lumaPsnr, kMp4MinLumaPsnr);
  RecordProperty("last_frame_max_abs", error.maxAbs);
  RecordProperty("last_frame_mean_abs", std::to_string(error.meanAbs));
  RecordProperty("last_frame_psnr", std::to_string(error.psnr));
  RecordProperty("last_frame_luma_psnr", std::to_string(error.lumaPsnr));
}

INSTANTIATE_TEST_SUITE_P(Films, FilmRoundTrip, ::testing::ValuesIn(kFilmCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ----------------------------------------------------------------------------------------------------------
// Failures: nothing is left behind and nothing earlier is destroyed.

class FilmFailures : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  fs::path folder() const { return fs::path(folder_.path().toStdString()); }
  fs::path target() const { return folder() / ("card" + std::string(extensionOf(GetParam()))); }

 private:
  QTemporaryDir folder_;
};

constexpr FilmShape kSmallShape{48, 36, 30};
constexpr int kSmallFrames = 10;

void expectNames(const Failure& failure, const fs::path& path) {
  EXPECT_EQ(failure.what, "write");
  EXPECT_EQ(failure.path, path.string());
  EXPECT_FALSE(failure.reason.empty());
  EXPECT_NE(failure.message().find(path.string()), std::string::npos) << failure.message();
}

TEST_P(FilmFailures, AFolderThatCannotHoldTheFilmIsNamedAtOpen) {
  const fs::path aFile = folder() / "a_file";
  writeBytes(aFile, kEarlierFilm);
  struct Case {
    const char* label;
    fs::path path;
  };
  const Case cases[] = {
      {"missing folder", folder() / "missing" / target().filename()},
      {"a file where the folder should be", aFile / target().filename()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = openFilm(GetParam(), c.path.string(), kSmallShape);
    ASSERT_FALSE(opened.ok());
    expectNames(opened.failure(), c.path);
  }
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"a_file"});
  EXPECT_EQ(readBytes(aFile), kEarlierFilm);
}

TEST_P(FilmFailures, AFolderInThePlaceOfTheFilmIsKept) {
  const fs::path path = folder() / ("folder" + std::string(extensionOf(GetParam())));
  fs::create_directory(path);
  writeBytes(path / "inside", kEarlierFilm);
  const Outcome<> written =
      writeFilm(GetParam(), path, kSmallShape, barFilm(kSmallShape.width, kSmallShape.height, kSmallFrames, 0));
  ASSERT_FALSE(written.ok());
  expectNames(written.failure(), path);
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{path.filename().string()});
  EXPECT_EQ(readBytes(path / "inside"), kEarlierFilm);
}

TEST_P(FilmFailures, AShapeNoFilmCanHaveIsRefused) {
  const FilmShape shapes[] = {{0, 36, 30}, {48, -1, 30}, {20000, 36, 30}, {48, 36, 0}, {48, 36, 1001}};
  for (const FilmShape& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + " @ " +
                 std::to_string(shape.fps));
    auto opened = openFilm(GetParam(), target().string(), shape);
    ASSERT_FALSE(opened.ok());
    expectNames(opened.failure(), target());
  }
  EXPECT_TRUE(entriesOf(folder()).empty());
}

// A film a few KiB large in either format, and a limit below that.
constexpr FilmShape kCardShape{700, 525, 30};
constexpr int kCardFrames = 20;
constexpr rlim_t kFileSizeLimitBytes = 4096;

// The frames of a film larger than kFileSizeLimitBytes, checked by writing it once without a limit.
std::vector<Frame> largeFilm(Format format, const fs::path& folder) {
  std::vector<Frame> frames = barFilm(kCardShape.width, kCardShape.height, kCardFrames, 0);
  const fs::path path = folder / ("unlimited" + std::string(extensionOf(format)));
  const Outcome<> written = writeFilm(format, path, kCardShape, frames);
  EXPECT_TRUE(written.ok());
  EXPECT_GT(fs::file_size(path), kFileSizeLimitBytes) << "the film must be larger than the limit";
  fs::remove(path);
  return frames;
}

TEST_P(FilmFailures, AWriteThatFailsKeepsTheEarlierFile) {
  const std::vector<Frame> frames = largeFilm(GetParam(), folder());
  writeBytes(target(), kEarlierFilm);
  Outcome<> written;
  {
    const test_support::FileSizeLimit limit(kFileSizeLimitBytes);
    written = writeFilm(GetParam(), target(), kCardShape, frames);
  }
  ASSERT_FALSE(written.ok());
  expectNames(written.failure(), target());
  EXPECT_EQ(written.failure().reason, std::strerror(EFBIG));
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{target().filename().string()});
  EXPECT_EQ(readBytes(target()), kEarlierFilm);
}

// A small tmpfs, full or read-only, mounted on a fresh folder; skipped where mounting is not permitted.
class MountedDisk {
 public:
  MountedDisk(const fs::path& where, const char* options) : where_(where) {
    fs::create_directory(where_);
    mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted_) reason_ = std::strerror(errno);
  }
  ~MountedDisk() {
    if (mounted_) umount(where_.c_str());
  }
  MountedDisk(const MountedDisk&) = delete;
  MountedDisk& operator=(const MountedDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string reason_;
};

TEST_P(FilmFailures, AReadOnlyFolderIsNamedAtOpen) {
  const fs::path disk = folder() / "disk";
  const MountedDisk mounted(disk, "size=64k,ro");
  if (!mounted.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mounted.reason();
  const fs::path path = disk / target().filename();
  auto opened = openFilm(GetParam(), path.string(), kSmallShape);
  ASSERT_FALSE(opened.ok());
  expectNames(opened.failure(), path);
  EXPECT_EQ(opened.failure().reason, std::strerror(EROFS));
  EXPECT_TRUE(entriesOf(disk).empty());
}

TEST_P(FilmFailures, AFullDiskKeepsTheEarlierFile) {
  const fs::path disk = folder() / "disk";
  // Two pages: one for the earlier file, one left, smaller than the film.
  const MountedDisk mounted(disk, "size=8k");
  if (!mounted.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mounted.reason();
  const std::vector<Frame> frames = largeFilm(GetParam(), folder());
  const fs::path path = disk / target().filename();
  writeBytes(path, kEarlierFilm);
  const Outcome<> written = writeFilm(GetParam(), path, kCardShape, frames);
  ASSERT_FALSE(written.ok());
  expectNames(written.failure(), path);
  EXPECT_EQ(written.failure().reason, std::strerror(ENOSPC));
  EXPECT_EQ(entriesOf(disk), std::vector<std::string>{path.filename().string()});
  EXPECT_EQ(readBytes(path), kEarlierFilm);
}

TEST_P(FilmFailures, AWriterDroppedBeforeFinishLeavesNothing) {
  writeBytes(target(), kEarlierFilm);
  {
    auto opened = openFilm(GetParam(), target().string(), kSmallShape);
    ASSERT_TRUE(opened.ok());
    auto& writer = *opened;
    for (const Frame& frame : barFilm(kSmallShape.width, kSmallShape.height, kSmallFrames, 0)) {
      ASSERT_TRUE(writer->addFrame(frame.data(), kSmallShape.width).ok());
    }
    EXPECT_EQ(readBytes(target()), kEarlierFilm);  // untouched until finish
  }
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{target().filename().string()});
  EXPECT_EQ(readBytes(target()), kEarlierFilm);
}

TEST_P(FilmFailures, AMisusedWriterSaysSoAndWritesNothing) {
  const Frame frame = barFrame(kSmallShape.width, kSmallShape.height, 0);
  writeBytes(target(), kEarlierFilm);
  {
    SCOPED_TRACE("finish without a frame");
    auto opened = openFilm(GetParam(), target().string(), kSmallShape);
    auto& writer = opened.value();
    const Outcome<> finished = writer->finish();
    ASSERT_FALSE(finished.ok());
    expectNames(finished.failure(), target());
  }
  {
    SCOPED_TRACE("rows shorter than the frame; the film then stays failed");
    auto opened = openFilm(GetParam(), target().string(), kSmallShape);
    auto& writer = opened.value();
    ASSERT_TRUE(writer->addFrame(frame.data(), kSmallShape.width).ok());
    const Outcome<> refused = writer->addFrame(frame.data(), kSmallShape.width - 1);
    ASSERT_FALSE(refused.ok());
    const Failure& failure = refused.failure();
    expectNames(failure, target());
    const Outcome<> again = writer->addFrame(frame.data(), kSmallShape.width);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.failure().reason, failure.reason);
    const Outcome<> finished = writer->finish();
    ASSERT_FALSE(finished.ok());
    EXPECT_EQ(finished.failure().reason, failure.reason);
  }
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{target().filename().string()});
  EXPECT_EQ(readBytes(target()), kEarlierFilm);
  {
    SCOPED_TRACE("frames and finish after finish");
    auto opened = openFilm(GetParam(), target().string(), kSmallShape);
    auto& writer = opened.value();
    ASSERT_TRUE(writer->addFrame(frame.data(), kSmallShape.width).ok());
    ASSERT_TRUE(writer->finish().ok());
    const std::string film = readBytes(target());
    EXPECT_NE(film, kEarlierFilm);
    EXPECT_FALSE(writer->addFrame(frame.data(), kSmallShape.width).ok());
    EXPECT_FALSE(writer->finish().ok());
    EXPECT_EQ(readBytes(target()), film);
  }
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{target().filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Formats, FilmFailures, ::testing::Values(Format::WebP, Format::Mp4),
                         [](const auto& info) { return info.param == Format::WebP ? "WebP" : "Mp4"; });

}  // namespace
}  // namespace greetcard
