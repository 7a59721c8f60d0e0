/*
 * Reads test films back and measures them. readWebP decodes every frame of an animated WebP with
 * WebPAnimDecoder, while readMp4 demuxes and decodes an MP4's best video stream with libavformat
 * and libavcodec, keeping the stream facts, each frame's start time and the last picture converted
 * by toRgb. topLevelBoxes walks the MP4 box headers straight from the file's bytes. pictureError
 * and averageBlocks work on frames of 0xAARRGGBB words, reading red, green and blue at shifts 16,
 * 8 and 0. Each library handle is held by a unique_ptr with its own deleter, so every early
 * nullopt return frees what was made.
 */
#include "film_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "test_files.h"

namespace greetcard::test_support {
namespace {

namespace fs = std::filesystem;
// Full alpha, the base into which averageBlocks ORs its three averaged channels.
constexpr std::uint32_t kOpaque = 0xFF000000u;

}  // namespace

struct WebPDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// WebPData only points into bytes, so bytes is declared before the decoder and outlives it.
std::optional<WebPFilm> readWebP(const fs::path& path) {
  const std::string bytes = readBytes(path);
  const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
  options.color_mode = MODE_BGRA;  // 0xAARRGGBB in a little-endian word, like the frames given
  std::unique_ptr<WebPAnimDecoder, WebPDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info;
  // The info gives the canvas size and loop count that every frame shares.
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) return std::nullopt;
  WebPFilm film;
  film.width = static_cast<int>(info.canvas_width);
  film.height = static_cast<int>(info.canvas_height);
  film.loopCount = info.loop_count;
  // Each frame is the whole canvas held in the decoder's own buffer, so it is copied out as width
  // x height words before the next call; endsMs[i] stays paired with frames[i].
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

// The FFmpeg free functions take the pointer's address and null it, so each deleter passes its
// local copy.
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

// The last picture as 0xFFRRGGBB, with the matrix and range the stream names and each chroma sample
// spread over its 2 x 2 pixels as it is stored (a player's own interpolation between samples is the
// player's, not the film's).
static std::optional<Frame> toRgb(const AVFrame& picture) {
  // Source and destination sizes are equal and sampling is point, so sws only converts the pixel
  // format. AV_PIX_FMT_RGB32 is native-endian 0xAARRGGBB words, as Frame holds.
  std::unique_ptr<SwsContext, ScaleDeleter> scale(sws_getContext(
      picture.width, picture.height, static_cast<AVPixelFormat>(picture.format), picture.width, picture.height,
      AV_PIX_FMT_RGB32, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  if (!scale) return std::nullopt;
  // The matrix comes from the frame's own colorspace. The source range is full only for JPEG range
  // and the output is full range, while brightness 0 and contrast and saturation 1.0 in 16.16
  // fixed point leave the levels unchanged.
  const int* matrix = sws_getCoefficients(picture.colorspace);
  sws_setColorspaceDetails(scale.get(), matrix, picture.color_range == AVCOL_RANGE_JPEG ? 1 : 0, matrix, 1, 0, 1 << 16,
                           1 << 16);
  Frame rgb(static_cast<std::size_t>(picture.width) * picture.height);
  std::uint8_t* planes[] = {reinterpret_cast<std::uint8_t*>(rgb.data())};
  // A stride of exactly width * 4 bytes leaves rgb without row padding.
  const int strides[] = {picture.width * 4};
  sws_scale(scale.get(), picture.data, picture.linesize, 0, picture.height, planes, strides);
  return rgb;
}

// Returns nullopt when the file cannot be opened or probed, holds no video stream, the decoder
// cannot be set up, or no frame decodes.
std::optional<Mp4Film> readMp4(const fs::path& path) {
  AVFormatContext* rawInput = nullptr;
  if (avformat_open_input(&rawInput, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::unique_ptr<AVFormatContext, InputDeleter> input(rawInput);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return std::nullopt;
  const AVCodec* codec = nullptr;
  // Picks the best video stream and sets codec to its decoder.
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
  // duration is counted in time_base ticks; for example 90000 ticks at 1/90000 give 1.0 seconds.
  film.seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  film.colorSpace = stream->codecpar->color_space;
  film.colorRange = stream->codecpar->color_range;

  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> last(av_frame_alloc());
  // Drains every frame the decoder has ready. Each one is counted and its start noted in seconds,
  // and its reference is moved into last, which leaves frame empty for the next receive and keeps
  // only the newest picture.
  const auto receiveAll = [&]() {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      ++film.frameCount;
      film.frameStarts.push_back(static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base));
      av_frame_unref(last.get());
      av_frame_move_ref(last.get(), frame.get());
    }
  };
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    // Packets of other streams are skipped but still unreffed, while a send error on the video
    // stream ends the read.
    if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) < 0) return std::nullopt;
    av_packet_unref(packet.get());
    receiveAll();
  }
  // A null packet starts draining, so the frames the decoder still holds come out; without it the
  // final frames would be lost.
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
  // Each box opens with a 4-byte big-endian size and a 4-byte type. For example, the size bytes 00
  // 00 00 18 give a 24-byte box, so the next header starts at 24.
  const std::string bytes = readBytes(path);
  std::vector<std::string> types;
  constexpr std::size_t kHeader = 8;
  for (std::size_t at = 0; at + kHeader <= bytes.size();) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    types.push_back(bytes.substr(at + 4, 4));
    // When fewer than 16 bytes remain, size stays 1 and the check below stops the walk.
    if (size == 1 && at + 16 <= bytes.size()) {  // a 64-bit size follows the type
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    } else if (size == 0) {  // the box runs to the end of the file
      size = bytes.size() - at;
    }
    // A size under the header length would not advance, so the walk stops with this type already
    // recorded. A size running past the end ends the loop.
    if (size < kHeader) break;
    at += size;
  }
  return types;
}

// For example, a mean squared error of 1 gives 10 * log10(65025), about 48.13 dB. Identical
// pictures give infinity.
static double psnrOf(double sumSquares, double samples) {
  return sumSquares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / sumSquares);
}

// Only width x height of given is walked, and decoded is indexed with its own row length, so
// padded columns are ignored. Alpha is never read.
PictureError pictureError(const Frame& given, int width, int height, const Frame& decoded, int decodedWidth) {
  // These are the BT.709 weights for red, green and blue, in channel order.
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
        // Luma is linear, so the weighted sum of channel differences equals the difference of the
        // two lumas.
        lumaDifference += kLumaWeights[channel] * difference;
      }
      lumaSumSquares += lumaDifference * lumaDifference;
    }
  }
  const double pixels = static_cast<double>(width) * height;
  for (int channel = 0; channel < 3; ++channel) {
    // Keeps the worst channel's mean rather than the mean over all channels.
    error.meanAbs = std::max(error.meanAbs, sumAbs[channel] / pixels);
  }
  // psnr counts three samples per pixel, and lumaPsnr counts one.
  error.psnr = psnrOf(sumSquares, 3 * pixels);
  error.lumaPsnr = psnrOf(lumaSumSquares, pixels);
  return error;
}

// Columns and rows past a multiple of size are dropped; for example, width 701 at size 2 gives 350
// columns.
Frame averageBlocks(const Frame& frame, int width, int height, int size) {
  const int outWidth = width / size, outHeight = height / size;
  Frame out(static_cast<std::size_t>(outWidth) * outHeight);
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      int sum[3] = {0, 0, 0};
      for (int b = 0; b < size; ++b) {
        for (int a = 0; a < size; ++a) {
          const std::uint32_t p = frame[static_cast<std::size_t>(y * size + b) * width + x * size + a];
          for (int c = 0; c < 3; ++c) sum[c] += static_cast<int>(p >> (16 - 8 * c) & 0xFF);
        }
      }
      std::uint32_t pixel = kOpaque;
      for (int c = 0; c < 3; ++c) {
        // Adding half the block's count before dividing rounds to nearest. For example, a 2 x 2
        // block summing to 510 gives (510 + 2) / 4 = 128.
        pixel |= static_cast<std::uint32_t>((sum[c] + size * size / 2) / (size * size)) << (16 - 8 * c);
      }
      out[static_cast<std::size_t>(y) * outWidth + x] = pixel;
    }
  }
  return out;
}

}  // namespace greetcard::test_support
