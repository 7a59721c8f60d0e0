// The animated WebP encoder of the film module: lossless frames through
// libwebp's animation encoder (see film.h for what the film holds).
#include <webp/encode.h>
#include <webp/mux.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "card/film_encoders.h"

namespace greetcard {
namespace {

constexpr std::int64_t kMillisecondsPerSecond = 1000;

// WebP encoder settings, measured on a 180-frame card film (700 x 525, rows appearing, then the card held):
// method 1 at effort 50 encodes it in about 0.4 s of one core to 300 KB; method 0 is twice as fast but
// 47 % larger, methods 2 to 6 are slower and at most 1 % smaller. Key frames are off: each one costs a
// full-frame encode, and with one every 9 to 17 frames the film grew fivefold and took 20 times longer; a
// card film is played from its start, never sought. minimize_size gave the same bytes, slower; mixed
// lossy/lossless would give up losslessness.
constexpr int kWebPMethod = 1;
constexpr float kWebPEffort = 50.0f;
constexpr int kWebPNoKeyFrames = 0;  // kmin = kmax = 0: no key frames after the first

// libwebp's encoding errors as words.
const char* webpErrorWords(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_OK:
      return "no error";
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory while writing the bits";
    case VP8_ENC_ERROR_NULL_PARAMETER:
      return "a missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION:
      return "invalid encoder settings";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "a bad picture size";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
      return "a partition over 512 KiB";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "a partition over 16 MiB";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "a failed write";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "a file over 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT:
      return "stopped";
    case VP8_ENC_ERROR_LAST:
      break;
  }
  return "an unknown error";
}

struct WebPAnimEncoderDeleter {
  void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
};

// A WebPPicture that owns its ARGB pixels.
class WebPCanvas {
 public:
  WebPCanvas() { WebPPictureInit(&picture_); }
  ~WebPCanvas() { WebPPictureFree(&picture_); }
  WebPCanvas(const WebPCanvas&) = delete;
  WebPCanvas& operator=(const WebPCanvas&) = delete;

  bool allocate(int width, int height) {
    picture_.width = width;
    picture_.height = height;
    picture_.use_argb = 1;
    return WebPPictureAlloc(&picture_) != 0;
  }
  WebPPicture* get() { return &picture_; }

 private:
  WebPPicture picture_;
};

// The assembled film, freed by libwebp.
class WebPBytes {
 public:
  WebPBytes() { WebPDataInit(&data_); }
  ~WebPBytes() { WebPDataClear(&data_); }
  WebPBytes(const WebPBytes&) = delete;
  WebPBytes& operator=(const WebPBytes&) = delete;
  WebPData* get() { return &data_; }

 private:
  WebPData data_;
};

// When frame `index` starts, in whole milliseconds: index * 1000 / fps rounded to the nearest, so each
// frame lasts 1000 / fps ms rounded down or up and no error builds up over the film.
std::int64_t frameStartMs(std::int64_t index, int fps) { return (index * kMillisecondsPerSecond + fps / 2) / fps; }

class WebPFilmEncoder final : public FilmEncoderBase {
 public:
  explicit WebPFilmEncoder(const FilmShape& shape) : FilmEncoderBase(shape) {}

  Outcome<> open() {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_)) {
      return fail("the WebP library does not match the one this program was built with");
    }
    options.kmin = kWebPNoKeyFrames;
    options.kmax = kWebPNoKeyFrames;
    options.minimize_size = 0;
    options.allow_mixed = 0;
    config_.lossless = 1;
    config_.method = kWebPMethod;
    config_.quality = kWebPEffort;
    if (!WebPValidateConfig(&config_)) return fail("the WebP encoder refuses its settings");
    encoder_.reset(WebPAnimEncoderNew(shape_.width, shape_.height, &options));
    if (!encoder_ || !canvas_.allocate(shape_.width, shape_.height)) {
      return fail(webpErrorWords(VP8_ENC_ERROR_OUT_OF_MEMORY));
    }
    return {};
  }

  Outcome<> addFrame(const std::uint32_t* pixels, std::ptrdiff_t stride) override {
    if (auto allowed = mayAdd(pixels, stride); !allowed) return allowed;
    // The frame is copied into a picture this writer owns: the encoder takes a writable picture.
    WebPPicture* picture = canvas_.get();
    for (int y = 0; y < shape_.height; ++y) {
      std::memcpy(picture->argb + static_cast<std::ptrdiff_t>(y) * picture->argb_stride, pixels + y * stride,
                  static_cast<std::size_t>(shape_.width) * sizeof(std::uint32_t));
    }
    const std::int64_t start = frameStartMs(frames_, shape_.fps);
    if (frameStartMs(frames_ + 1, shape_.fps) > INT_MAX) return fail("the film is too long for WebP");
    if (!WebPAnimEncoderAdd(encoder_.get(), picture, static_cast<int>(start), &config_)) {
      return fail(std::string("the WebP encoder failed: ") + webpErrorWords(picture->error_code));
    }
    ++frames_;
    return {};
  }

  Outcome<Bytes> finish() override {
    if (auto allowed = mayFinish(); !allowed) return allowed.failure();
    // The call without a frame tells the encoder when the last frame ends.
    const auto end = static_cast<int>(frameStartMs(frames_, shape_.fps));
    WebPBytes film;
    if (!WebPAnimEncoderAdd(encoder_.get(), nullptr, end, nullptr) ||
        !WebPAnimEncoderAssemble(encoder_.get(), film.get())) {
      return fail(std::string("the WebP encoder could not assemble the film (") +
                  WebPAnimEncoderGetError(encoder_.get()) + ")");
    }
    encoder_.reset();
    return Bytes(reinterpret_cast<const char*>(film.get()->bytes), film.get()->size);
  }

 private:
  WebPConfig config_{};
  std::unique_ptr<WebPAnimEncoder, WebPAnimEncoderDeleter> encoder_;
  WebPCanvas canvas_;
};

}  // namespace

OpenedEncoder openWebPEncoder(const FilmShape& shape) {
  auto encoder = std::make_unique<WebPFilmEncoder>(shape);
  if (auto opened = encoder->open(); !opened) return opened.failure();
  return std::unique_ptr<FilmEncoder>(std::move(encoder));
}

}  // namespace greetcard
