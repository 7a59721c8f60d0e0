// Films read back with the libraries that wrote them (WebPAnimDecoder for
// WebP; libavformat and libavcodec for MP4), and how far a decoded picture is
// from the frame that was given.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace greetcard::test_support {

// width x height pixels, 0xFFRRGGBB.
using Frame = std::vector<std::uint32_t>;

struct WebPFilm {
  int width = 0;
  int height = 0;
  std::uint32_t loopCount = 0;
  std::vector<Frame> frames;
  std::vector<int> endsMs;  // when each frame ends, from the film's start
};
// The film's every frame, or nullopt when it cannot be decoded.
std::optional<WebPFilm> readWebP(const std::filesystem::path& path);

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
// The film's stream facts and last frame, or nullopt when it cannot be decoded.
std::optional<Mp4Film> readMp4(const std::filesystem::path& path);

// The names of an MP4 file's top-level boxes, in order.
std::vector<std::string> topLevelBoxes(const std::filesystem::path& path);

// How far a decoded picture is from the frame given, over the frame's width x height (a decoded picture may
// be wider or taller by the padding to an even size).
struct PictureError {
  int maxAbs = 0;       // largest difference of one channel of one pixel
  double meanAbs = 0;   // mean absolute difference per channel, worst channel
  double psnr = 0;      // PSNR in dB over the three channels
  double lumaPsnr = 0;  // PSNR in dB of the BT.709 luma, which 4:2:0 keeps at full resolution
};
PictureError pictureError(const Frame& given, int width, int height, const Frame& decoded, int decodedWidth);

// A frame of width x height pixels shrunk by averaging each size x size block
// (rounded to the nearest level): width / size by height / size pixels.
Frame averageBlocks(const Frame& frame, int width, int height, int size);

}  // namespace greetcard::test_support
