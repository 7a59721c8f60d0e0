// The H.264 MP4 encoder of the film module: libx264 through libavcodec,
// muxed by libavformat into memory (see film.h for what the film holds).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "card/film_encoders.h"

namespace greetcard {
namespace {

constexpr int kBytesPerPixel = 4;

// H.264 settings. The encoder is x264; High profile plays in every browser and phone in use, and x264
// picks the level from the size and frame rate (3.1 for a card). Measured on a 180-frame card film
// (700 x 525, 30 fps), the last frame decoded back: 4:2:0 alone, without any encoding, leaves a luma PSNR
// of 38.8 dB (the card's saturated fine detail loses colour at half resolution); crf 18 brings it to
// 38.1 dB, so the encoder's own loss is small next to that, at about 195 KB. A lower crf buys 0.3 dB for
// a quarter more bytes. Preset "fast" is as good as "medium" here (0.1 dB) at four fifths of the time and
// with a shorter lookahead (less memory); "veryfast" loses 1 dB.
constexpr const char* kH264EncoderName = "libx264";
constexpr const char* kH264Preset = "fast";
constexpr double kH264Crf = 18.0;
constexpr const char* kH264Profile = "high";
// One encoding thread: the machine's cores paint the frames, and one thread keeps the bytes the same on
// every run.
constexpr int kEncoderThreads = 1;
// RGB to YUV: each chroma sample the average of its 2 x 2 pixels (a card film shows each card pixel as
// such a block, so the sample is that pixel's colour), exact rounding.
constexpr int kScaleFlags = SWS_AREA | SWS_ACCURATE_RND;
// Size of the buffers between libavformat and the film's bytes.
constexpr int kIoBufferBytes = 64 * 1024;

std::string avErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(error, text, sizeof text) < 0) return "libav error " + std::to_string(error);
  return text;
}

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FormatContextDeleter {
  void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
// An AVIOContext made by avio_alloc_context, with its buffer (which libavformat may have replaced).
struct IoContextDeleter {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleContextDeleter {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
// An options dictionary for one libav call.
class AvOptions {
 public:
  AvOptions() = default;
  ~AvOptions() { av_dict_free(&dictionary_); }
  AvOptions(const AvOptions&) = delete;
  AvOptions& operator=(const AvOptions&) = delete;
  AVDictionary** get() { return &dictionary_; }
  int count() const { return av_dict_count(dictionary_); }

 private:
  AVDictionary* dictionary_ = nullptr;
};

using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;

// An AVIOContext over the callbacks, with a buffer of its own; null when memory runs out.
IoContextPtr makeIoContext(bool writable, void* opaque, int (*read)(void*, std::uint8_t*, int),
                           int (*write)(void*, std::uint8_t*, int), std::int64_t (*seek)(void*, std::int64_t, int)) {
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kIoBufferBytes, writable ? 1 : 0, opaque, read, write, seek);
  if (io == nullptr) av_free(buffer);
  return IoContextPtr(io);
}

// The MP4 as libavformat makes it, in memory: it writes, seeks back to fill in sizes, and at the end reads
// the file again to move the moov atom in front of the frames (it is small: some 200 KB for a 6 s card
// film).
struct Mp4Bytes {
  Bytes bytes;
  std::int64_t position = 0;
};

// Where a seek lands, or a negative libav error.
std::int64_t seekTarget(std::int64_t position, std::int64_t size, std::int64_t offset, int whence) {
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += position;
      break;
    case SEEK_END:
      offset += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  return offset < 0 ? AVERROR(EINVAL) : offset;
}

int writeMp4Bytes(void* opaque, std::uint8_t* data, int size) {
  auto* film = static_cast<Mp4Bytes*>(opaque);
  const auto end = static_cast<std::size_t>(film->position) + static_cast<std::size_t>(size);
  try {
    if (end > film->bytes.size()) film->bytes.resize(end);
  } catch (const std::bad_alloc&) {
    return AVERROR(ENOMEM);
  }
  std::memcpy(film->bytes.data() + film->position, data, static_cast<std::size_t>(size));
  film->position = static_cast<std::int64_t>(end);
  return size;
}

std::int64_t seekMp4Bytes(void* opaque, std::int64_t offset, int whence) {
  auto* film = static_cast<Mp4Bytes*>(opaque);
  const std::int64_t target = seekTarget(film->position, static_cast<std::int64_t>(film->bytes.size()), offset, whence);
  if (target >= 0 && (whence & ~AVSEEK_FORCE) != AVSEEK_SIZE) film->position = target;
  return target;
}

// A reader of the MP4 made so far, for the muxer's second pass.
struct Mp4Reader {
  const Mp4Bytes* film;
  std::int64_t position = 0;
};

int readMp4Bytes(void* opaque, std::uint8_t* data, int size) {
  auto* reader = static_cast<Mp4Reader*>(opaque);
  const auto total = static_cast<std::int64_t>(reader->film->bytes.size());
  if (reader->position >= total) return AVERROR_EOF;
  const int count = static_cast<int>(std::min<std::int64_t>(size, total - reader->position));
  std::memcpy(data, reader->film->bytes.data() + reader->position, static_cast<std::size_t>(count));
  reader->position += count;
  return count;
}

std::int64_t seekMp4Reader(void* opaque, std::int64_t offset, int whence) {
  auto* reader = static_cast<Mp4Reader*>(opaque);
  const std::int64_t target =
      seekTarget(reader->position, static_cast<std::int64_t>(reader->film->bytes.size()), offset, whence);
  if (target >= 0 && (whence & ~AVSEEK_FORCE) != AVSEEK_SIZE) reader->position = target;
  return target;
}

// The muxer opens its output a second time, for reading, to move the moov atom in front (+faststart).
int openMp4ForReading(AVFormatContext* format, AVIOContext** io, const char* /*url*/, int flags,
                      AVDictionary** /*options*/) {
  if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
  auto reader = std::unique_ptr<Mp4Reader>(new (std::nothrow) Mp4Reader{static_cast<Mp4Bytes*>(format->opaque)});
  if (!reader) return AVERROR(ENOMEM);
  IoContextPtr context = makeIoContext(false, reader.get(), readMp4Bytes, nullptr, seekMp4Reader);
  if (!context) return AVERROR(ENOMEM);
  reader.release();
  *io = context.release();
  return 0;
}

int closeMp4Reader(AVFormatContext* /*format*/, AVIOContext* io) {
  if (io == nullptr) return 0;
  delete static_cast<Mp4Reader*>(io->opaque);
  IoContextDeleter()(io);
  return 0;
}

// libx264 reports its settings and statistics at the info level; a film writer should be quiet.
void quietLibavLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  });
}

int evenUp(int n) { return n + (n & 1); }

class Mp4FilmEncoder final : public FilmEncoderBase {
 public:
  explicit Mp4FilmEncoder(const FilmShape& shape) : FilmEncoderBase(shape) {}

  Outcome<> open() {
    quietLibavLog();
    const AVCodec* encoder = avcodec_find_encoder_by_name(kH264EncoderName);
    if (encoder == nullptr) return fail(std::string("this libavcodec has no ") + kH264EncoderName + " encoder");

    AVFormatContext* format = nullptr;
    int error = avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr);
    if (error < 0) return fail("the MP4 muxer cannot start: " + avErrorText(error));
    format_.reset(format);
    io_ = makeIoContext(true, &bytes_, nullptr, writeMp4Bytes, seekMp4Bytes);
    if (!io_) return fail(avErrorText(AVERROR(ENOMEM)));
    format_->pb = io_.get();
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->opaque = &bytes_;
    format_->io_open = openMp4ForReading;
    format_->io_close2 = closeMp4Reader;

    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_) return fail(avErrorText(AVERROR(ENOMEM)));
    codec_->width = evenUp(shape_.width);
    codec_->height = evenUp(shape_.height);
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = AVRational{1, shape_.fps};
    codec_->framerate = AVRational{shape_.fps, 1};
    codec_->sample_aspect_ratio = AVRational{1, 1};
    // Limited-range BT.709, said in the stream, and the same matrix used below to make the YUV.
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->colorspace = AVCOL_SPC_BT709;
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    codec_->thread_count = kEncoderThreads;
    if ((format_->oformat->flags & AVFMT_GLOBALHEADER) != 0) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((error = av_opt_set(codec_->priv_data, "preset", kH264Preset, 0)) < 0 ||
        (error = av_opt_set(codec_->priv_data, "profile", kH264Profile, 0)) < 0 ||
        (error = av_opt_set_double(codec_->priv_data, "crf", kH264Crf, 0)) < 0) {
      return fail("the H.264 encoder refuses its settings: " + avErrorText(error));
    }
    if ((error = avcodec_open2(codec_.get(), encoder, nullptr)) < 0) {
      return fail("the H.264 encoder cannot start: " + avErrorText(error));
    }

    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (stream_ == nullptr) return fail(avErrorText(AVERROR(ENOMEM)));
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = codec_->framerate;
    if ((error = avcodec_parameters_from_context(stream_->codecpar, codec_.get())) < 0) {
      return fail("the MP4 muxer cannot take the stream: " + avErrorText(error));
    }
    AvOptions muxerOptions;
    av_dict_set(muxerOptions.get(), "movflags", "+faststart", 0);
    if ((error = avformat_write_header(format_.get(), muxerOptions.get())) < 0) {
      return fail("the MP4 muxer cannot start: " + avErrorText(error));
    }
    if (muxerOptions.count() != 0) return fail("the MP4 muxer does not know +faststart");

    if (codec_->width != shape_.width || codec_->height != shape_.height) {
      try {
        evenFrame_.resize(static_cast<std::size_t>(codec_->width) * codec_->height);
      } catch (const std::bad_alloc&) {
        return fail(avErrorText(AVERROR(ENOMEM)));
      }
    }
    scale_.reset(sws_getContext(codec_->width, codec_->height, AV_PIX_FMT_RGB32, codec_->width, codec_->height,
                                AV_PIX_FMT_YUV420P, kScaleFlags, nullptr, nullptr, nullptr));
    if (!scale_) return fail("swscale cannot convert the frames to YUV 4:2:0");
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    constexpr int kFullRange = 1;
    constexpr int kLimitedRange = 0;
    constexpr int kNoBrightness = 0;
    constexpr int kUnitContrast = 1 << 16;
    constexpr int kUnitSaturation = 1 << 16;
    if (sws_setColorspaceDetails(scale_.get(), bt709, kFullRange, bt709, kLimitedRange, kNoBrightness, kUnitContrast,
                                 kUnitSaturation) < 0) {
      return fail("swscale cannot convert the frames to BT.709");
    }

    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) return fail(avErrorText(AVERROR(ENOMEM)));
    frame_->format = codec_->pix_fmt;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    frame_->color_range = codec_->color_range;
    frame_->colorspace = codec_->colorspace;
    frame_->color_primaries = codec_->color_primaries;
    frame_->color_trc = codec_->color_trc;
    if ((error = av_frame_get_buffer(frame_.get(), 0)) < 0) return fail(avErrorText(error));
    return {};
  }

  Outcome<> addFrame(const std::uint32_t* pixels, std::ptrdiff_t stride) override {
    if (auto allowed = mayAdd(pixels, stride); !allowed) return allowed;
    int error = av_frame_make_writable(frame_.get());
    if (error < 0) return fail(avErrorText(error));
    if (!evenFrame_.empty()) {
      padToEvenSize(pixels, stride);
      pixels = evenFrame_.data();
      stride = codec_->width;
    }
    const std::uint8_t* source[] = {reinterpret_cast<const std::uint8_t*>(pixels)};
    const int sourceStride[] = {static_cast<int>(stride * kBytesPerPixel)};
    sws_scale(scale_.get(), source, sourceStride, 0, codec_->height, frame_->data, frame_->linesize);
    frame_->pts = frames_;
    if ((error = avcodec_send_frame(codec_.get(), frame_.get())) < 0) {
      return fail("the H.264 encoder failed: " + avErrorText(error));
    }
    ++frames_;
    return writePackets();
  }

  Outcome<Bytes> finish() override {
    if (auto allowed = mayFinish(); !allowed) return allowed.failure();
    const int error = avcodec_send_frame(codec_.get(), nullptr);  // no more frames: flush the encoder
    if (error < 0) return fail("the H.264 encoder failed: " + avErrorText(error));
    if (auto written = writePackets(); !written) return written.failure();
    if (const int trailer = av_write_trailer(format_.get()); trailer < 0) {
      return fail("the MP4 muxer cannot end the film: " + avErrorText(trailer));
    }
    if (format_->pb->error < 0) return fail("the MP4 muxer cannot end the film: " + avErrorText(format_->pb->error));
    return std::move(bytes_.bytes);
  }

 private:
  // 4:2:0 needs an even size: an odd frame gets its last column and row repeated, before the conversion so
  // the chroma of the edge is that of the repeated pixels (swscale also gets 1-pixel-wide chroma wrong).
  void padToEvenSize(const std::uint32_t* pixels, std::ptrdiff_t stride) {
    const int width = codec_->width;
    for (int y = 0; y < codec_->height; ++y) {
      const std::uint32_t* from = pixels + std::min(y, shape_.height - 1) * stride;
      std::uint32_t* to = evenFrame_.data() + static_cast<std::ptrdiff_t>(y) * width;
      std::memcpy(to, from, static_cast<std::size_t>(shape_.width) * sizeof(std::uint32_t));
      if (width != shape_.width) to[shape_.width] = from[shape_.width - 1];
    }
  }

  // Moves every packet the encoder has ready into the MP4.
  Outcome<> writePackets() {
    for (;;) {
      int error = avcodec_receive_packet(codec_.get(), packet_.get());
      if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return {};
      if (error < 0) return fail("the H.264 encoder failed: " + avErrorText(error));
      // Every frame lasts one tick of 1/fps s. libx264 leaves the duration at 0 and the muxer would guess
      // the last frame's from the others; said here, the film's length is exact.
      if (packet_->duration == 0) packet_->duration = 1;
      av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      if ((error = av_interleaved_write_frame(format_.get(), packet_.get())) < 0) {
        return fail("the MP4 muxer failed: " + avErrorText(error));
      }
    }
  }

  // Declared in the order they may be freed in reverse: the muxer writes into io_, io_ into bytes_.
  Mp4Bytes bytes_;
  IoContextPtr io_;
  std::unique_ptr<AVFormatContext, FormatContextDeleter> format_;
  AVStream* stream_ = nullptr;  // owned by format_
  std::unique_ptr<AVCodecContext, CodecContextDeleter> codec_;
  std::unique_ptr<SwsContext, ScaleContextDeleter> scale_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::vector<std::uint32_t> evenFrame_;  // an odd-sized frame padded to the even size; empty when even
};

}  // namespace

OpenedEncoder openMp4Encoder(const FilmShape& shape) {
  auto encoder = std::make_unique<Mp4FilmEncoder>(shape);
  if (auto opened = encoder->open(); !opened) return opened.failure();
  return std::unique_ptr<FilmEncoder>(std::move(encoder));
}

}  // namespace greetcard
