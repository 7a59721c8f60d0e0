// Films written from synthetic frames and read back with the same libraries: WebPAnimDecoder for WebP,
// libavformat + libavcodec for MP4. Also the failures: folders that are missing or cannot be written,
// writes that fail, writers dropped or misused; none may leave a file or destroy an earlier one.
#include "card/film.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}
#include <webp/demux.h>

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

#include "test_files.h"

namespace greetcard {
namespace {

namespace fs = std::filesystem;
using test_support::entriesOf;
using test_support::readBytes;
using test_support::writeBytes;

using Frame = std::vector<std::uint32_t>;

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
std::optional<Failure> writeFilm(FilmFormat format, const fs::path& path, const FilmShape& shape,
                                 const std::vector<Frame>& frames) {
  auto opened = openFilm(format, path.string(), shape);
  if (auto* failure = std::get_if<Failure>(&opened)) return *failure;
  auto& writer = std::get<std::unique_ptr<FilmWriter>>(opened);
  for (const Frame& frame : frames) {
    if (auto failure = writer->addFrame(frame.data(), shape.width)) return failure;
  }
  return writer->finish();
}

// ----------------------------------------------------------------------------------------------------------
// Reading films back.

struct WebPFilm {
  int width = 0;
  int height = 0;
  std::uint32_t loopCount = 0;
  std::vector<Frame> frames;
  std::vector<int> endsMs;  // when each frame ends, from the film's start
};

struct WebPDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

std::optional<WebPFilm> readWebP(const fs::path& path) {
  const std::string bytes = readBytes(path);
  const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
  options.color_mode = MODE_BGRA;  // 0xAARRGGBB in a little-endian word, like the frames given
  std::unique_ptr<WebPAnimDecoder, WebPDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return std::nullopt;
  WebPFilm film;
  film.width = static_cast<int>(info.canvas_width);
  film.height = static_cast<int>(info.canvas_height);
  film.loopCount = info.loop_count;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    std::uint8_t* pixels = nullptr;
    int endMs = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &endMs)) return std::nullopt;
    const auto* first = reinterpret_cast<const std::uint32_t*>(pixels);
    film.frames.emplace_back(first, first + static_cast<std::size_t>(film.width) * film.height);
    film.endsMs.push_back(endMs);
  }
  return film;
}

struct Mp4Film {
  std::string codec;
  int profile = 0;
  int pixelFormat = -1;
  int width = 0;
  int height = 0;
  AVRational frameRate{0, 1};
  double seconds = 0;
  std::int64_t frameCount = 0;
  std::vector<double> frameStarts;  // when each decoded frame is shown, in seconds
  AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
  AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
  Frame lastFrame;  // width x height, 0xFFRRGGBB
};

struct InputDeleter {
  void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
struct DecoderDeleter {
  void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleDeleter {
  void operator()(SwsContext* scale) const { sws_freeContext(scale); }
};

// The last picture as 0xFFRRGGBB, converted the way a player shows it: the matrix and range the stream
// names, chroma interpolated to full resolution.
std::optional<Frame> toRgb(const AVFrame& picture) {
  std::unique_ptr<SwsContext, ScaleDeleter> scale(sws_getContext(
      picture.width, picture.height, static_cast<AVPixelFormat>(picture.format), picture.width, picture.height,
      AV_PIX_FMT_RGB32, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
  if (!scale) return std::nullopt;
  const int* matrix = sws_getCoefficients(picture.colorspace);
  sws_setColorspaceDetails(scale.get(), matrix, picture.color_range == AVCOL_RANGE_JPEG ? 1 : 0, matrix, 1, 0, 1 << 16,
                           1 << 16);
  Frame rgb(static_cast<std::size_t>(picture.width) * picture.height);
  std::uint8_t* planes[] = {reinterpret_cast<std::uint8_t*>(rgb.data())};
  const int strides[] = {picture.width * 4};
  sws_scale(scale.get(), picture.data, picture.linesize, 0, picture.height, planes, strides);
  return rgb;
}

std::optional<Mp4Film> readMp4(const fs::path& path) {
  AVFormatContext* rawInput = nullptr;
  if (avformat_open_input(&rawInput, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::unique_ptr<AVFormatContext, InputDeleter> input(rawInput);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return std::nullopt;
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0) return std::nullopt;
  const AVStream* stream = input->streams[index];
  std::unique_ptr<AVCodecContext, DecoderDeleter> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return std::nullopt;
  decoder->thread_count = 1;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return std::nullopt;

  Mp4Film film;
  film.codec = avcodec_get_name(stream->codecpar->codec_id);
  film.profile = stream->codecpar->profile;
  film.pixelFormat = stream->codecpar->format;
  film.width = stream->codecpar->width;
  film.height = stream->codecpar->height;
  film.frameRate = stream->avg_frame_rate;
  film.seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  film.colorSpace = stream->codecpar->color_space;
  film.colorRange = stream->codecpar->color_range;

  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> last(av_frame_alloc());
  const auto receiveAll = [&]() {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      ++film.frameCount;
      film.frameStarts.push_back(static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base));
      av_frame_unref(last.get());
      av_frame_move_ref(last.get(), frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) < 0) return std::nullopt;
    av_packet_unref(packet.get());
    receiveAll();
  }
  avcodec_send_packet(decoder.get(), nullptr);
  receiveAll();
  if (film.frameCount == 0) return std::nullopt;
  auto rgb = toRgb(*last);
  if (!rgb) return std::nullopt;
  film.lastFrame = std::move(*rgb);
  return film;
}

// The types of the top-level boxes of an MP4 file, in order.
std::vector<std::string> topLevelBoxes(const fs::path& path) {
  const std::string bytes = readBytes(path);
  std::vector<std::string> types;
  constexpr std::size_t kHeader = 8;
  for (std::size_t at = 0; at + kHeader <= bytes.size();) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    types.push_back(bytes.substr(at + 4, 4));
    if (size == 1 && at + 16 <= bytes.size()) {  // a 64-bit size follows the type
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    } else if (size == 0) {  // the box runs to the end of the file
      size = bytes.size() - at;
    }
    if (size < kHeader) break;
    at += size;
  }
  return types;
}

// How far a decoded picture is from the frame given, over the frame's width x height (a decoded picture may
// be wider or taller by the padding to an even size).
struct PictureError {
  int maxAbs = 0;       // largest difference of one channel of one pixel
  double meanAbs = 0;   // mean absolute difference per channel, worst channel
  double psnr = 0;      // PSNR in dB over the three channels
  double lumaPsnr = 0;  // PSNR in dB of the BT.709 luma, which 4:2:0 keeps at full resolution
};

double psnrOf(double sumSquares, double samples) {
  return sumSquares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / sumSquares);
}

PictureError pictureError(const Frame& given, int width, int height, const Frame& decoded, int decodedWidth) {
  constexpr double kLumaWeights[] = {0.2126, 0.7152, 0.0722};
  PictureError error;
  double sumAbs[3] = {0, 0, 0};
  double sumSquares = 0;
  double lumaSumSquares = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t a = given[static_cast<std::size_t>(y) * width + x];
      const std::uint32_t b = decoded[static_cast<std::size_t>(y) * decodedWidth + x];
      double lumaDifference = 0;
      for (int channel = 0; channel < 3; ++channel) {
        const int shift = 16 - 8 * channel;
        const int difference = static_cast<int>(b >> shift & 0xFF) - static_cast<int>(a >> shift & 0xFF);
        error.maxAbs = std::max(error.maxAbs, std::abs(difference));
        sumAbs[channel] += std::abs(difference);
        sumSquares += static_cast<double>(difference) * difference;
        lumaDifference += kLumaWeights[channel] * difference;
      }
      lumaSumSquares += lumaDifference * lumaDifference;
    }
  }
  const double pixels = static_cast<double>(width) * height;
  for (int channel = 0; channel < 3; ++channel) {
    error.meanAbs = std::max(error.meanAbs, sumAbs[channel] / pixels);
  }
  error.psnr = psnrOf(sumSquares, 3 * pixels);
  error.lumaPsnr = psnrOf(lumaSumSquares, pixels);
  return error;
}

// ----------------------------------------------------------------------------------------------------------
// File names.

TEST(FilmFormatOfPath, NamesTheFormatByExtensionInAnyCase) {
  struct Case {
    const char* path;
    std::optional<FilmFormat> format;
  };
  const Case cases[] = {
      {"ana.webp", FilmFormat::WebP}, {"dir/ANA.WebP", FilmFormat::WebP},
      {"a.mp4", FilmFormat::Mp4},     {"A.MP4", FilmFormat::Mp4},
      {".webp", FilmFormat::WebP},    {"ana.png", std::nullopt},
      {"ana.mp4.tmp", std::nullopt},  {"webp", std::nullopt},
      {"ana.mp", std::nullopt},       {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(filmFormatOfPath(c.path), c.format) << c.path;
  EXPECT_EQ(extensionOf(FilmFormat::WebP), ".webp");
  EXPECT_EQ(extensionOf(FilmFormat::Mp4), ".mp4");
  for (FilmFormat format : {FilmFormat::WebP, FilmFormat::Mp4}) {
    EXPECT_EQ(filmFormatOfPath("card" + std::string(extensionOf(format))), format);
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
  fs::path pathFor(FilmFormat format) const {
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
  const fs::path path = pathFor(FilmFormat::WebP);
  const auto failure = writeFilm(FilmFormat::WebP, path, c.shape, given);
  ASSERT_FALSE(failure) << failure->message();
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
  const fs::path path = pathFor(FilmFormat::Mp4);
  const auto failure = writeFilm(FilmFormat::Mp4, path, c.shape, given);
  ASSERT_FALSE(failure) << failure->message();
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

class FilmFailures : public ::testing::TestWithParam<FilmFormat> {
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
    ASSERT_TRUE(std::holds_alternative<Failure>(opened));
    expectNames(std::get<Failure>(opened), c.path);
  }
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{"a_file"});
  EXPECT_EQ(readBytes(aFile), kEarlierFilm);
}

TEST_P(FilmFailures, AFolderInThePlaceOfTheFilmIsKept) {
  const fs::path path = folder() / ("folder" + std::string(extensionOf(GetParam())));
  fs::create_directory(path);
  writeBytes(path / "inside", kEarlierFilm);
  const auto failure =
      writeFilm(GetParam(), path, kSmallShape, barFilm(kSmallShape.width, kSmallShape.height, kSmallFrames, 0));
  ASSERT_TRUE(failure);
  expectNames(*failure, path);
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{path.filename().string()});
  EXPECT_EQ(readBytes(path / "inside"), kEarlierFilm);
}

TEST_P(FilmFailures, AShapeNoFilmCanHaveIsRefused) {
  const FilmShape shapes[] = {{0, 36, 30}, {48, -1, 30}, {20000, 36, 30}, {48, 36, 0}, {48, 36, 1001}};
  for (const FilmShape& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + " @ " +
                 std::to_string(shape.fps));
    auto opened = openFilm(GetParam(), target().string(), shape);
    ASSERT_TRUE(std::holds_alternative<Failure>(opened));
    expectNames(std::get<Failure>(opened), target());
  }
  EXPECT_TRUE(entriesOf(folder()).empty());
}

// Lowers this process's file size limit for its lifetime, with SIGXFSZ ignored so an oversized write fails
// with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit small{bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = SIG_DFL;
};

// A film a few KiB large in either format, and a limit below that.
constexpr FilmShape kCardShape{700, 525, 30};
constexpr int kCardFrames = 20;
constexpr rlim_t kFileSizeLimitBytes = 4096;

// The frames of a film larger than kFileSizeLimitBytes, checked by writing it once without a limit.
std::vector<Frame> largeFilm(FilmFormat format, const fs::path& folder) {
  std::vector<Frame> frames = barFilm(kCardShape.width, kCardShape.height, kCardFrames, 0);
  const fs::path path = folder / ("unlimited" + std::string(extensionOf(format)));
  const auto failure = writeFilm(format, path, kCardShape, frames);
  EXPECT_FALSE(failure);
  EXPECT_GT(fs::file_size(path), kFileSizeLimitBytes) << "the film must be larger than the limit";
  fs::remove(path);
  return frames;
}

TEST_P(FilmFailures, AWriteThatFailsKeepsTheEarlierFile) {
  const std::vector<Frame> frames = largeFilm(GetParam(), folder());
  writeBytes(target(), kEarlierFilm);
  std::optional<Failure> failure;
  {
    const FileSizeLimit limit(kFileSizeLimitBytes);
    failure = writeFilm(GetParam(), target(), kCardShape, frames);
  }
  ASSERT_TRUE(failure);
  expectNames(*failure, target());
  EXPECT_EQ(failure->reason, std::strerror(EFBIG));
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
  ASSERT_TRUE(std::holds_alternative<Failure>(opened));
  expectNames(std::get<Failure>(opened), path);
  EXPECT_EQ(std::get<Failure>(opened).reason, std::strerror(EROFS));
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
  const auto failure = writeFilm(GetParam(), path, kCardShape, frames);
  ASSERT_TRUE(failure);
  expectNames(*failure, path);
  EXPECT_EQ(failure->reason, std::strerror(ENOSPC));
  EXPECT_EQ(entriesOf(disk), std::vector<std::string>{path.filename().string()});
  EXPECT_EQ(readBytes(path), kEarlierFilm);
}

TEST_P(FilmFailures, AWriterDroppedBeforeFinishLeavesNothing) {
  writeBytes(target(), kEarlierFilm);
  {
    auto opened = openFilm(GetParam(), target().string(), kSmallShape);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<FilmWriter>>(opened));
    auto& writer = std::get<std::unique_ptr<FilmWriter>>(opened);
    for (const Frame& frame : barFilm(kSmallShape.width, kSmallShape.height, kSmallFrames, 0)) {
      ASSERT_FALSE(writer->addFrame(frame.data(), kSmallShape.width));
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
    auto& writer = std::get<std::unique_ptr<FilmWriter>>(opened);
    const auto failure = writer->finish();
    ASSERT_TRUE(failure);
    expectNames(*failure, target());
  }
  {
    SCOPED_TRACE("rows shorter than the frame; the film then stays failed");
    auto opened = openFilm(GetParam(), target().string(), kSmallShape);
    auto& writer = std::get<std::unique_ptr<FilmWriter>>(opened);
    ASSERT_FALSE(writer->addFrame(frame.data(), kSmallShape.width));
    const auto failure = writer->addFrame(frame.data(), kSmallShape.width - 1);
    ASSERT_TRUE(failure);
    expectNames(*failure, target());
    EXPECT_EQ(writer->addFrame(frame.data(), kSmallShape.width).value_or(Failure{}).reason, failure->reason);
    EXPECT_EQ(writer->finish().value_or(Failure{}).reason, failure->reason);
  }
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{target().filename().string()});
  EXPECT_EQ(readBytes(target()), kEarlierFilm);
  {
    SCOPED_TRACE("frames and finish after finish");
    auto opened = openFilm(GetParam(), target().string(), kSmallShape);
    auto& writer = std::get<std::unique_ptr<FilmWriter>>(opened);
    ASSERT_FALSE(writer->addFrame(frame.data(), kSmallShape.width));
    ASSERT_FALSE(writer->finish());
    const std::string film = readBytes(target());
    EXPECT_NE(film, kEarlierFilm);
    EXPECT_TRUE(writer->addFrame(frame.data(), kSmallShape.width));
    EXPECT_TRUE(writer->finish());
    EXPECT_EQ(readBytes(target()), film);
  }
  EXPECT_EQ(entriesOf(folder()), std::vector<std::string>{target().filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Formats, FilmFailures, ::testing::Values(FilmFormat::WebP, FilmFormat::Mp4),
                         [](const auto& info) { return info.param == FilmFormat::WebP ? "WebP" : "Mp4"; });

}  // namespace
}  // namespace greetcard
