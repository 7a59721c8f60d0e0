// encodePng and PngEncoder: every file they write is read back two ways and must give the input pixels exactly:
// by Qt (libpng, which also checks every CRC and the zlib checksum) and by a small reference reader made of
// libdeflate's zlib decompressor and a plain un-filter written from PNG's filter rules. The reference reader also
// checks the file's layout: signature, IHDR fields, chunk order, each chunk's CRC (by a bitwise CRC-32 of its
// own, so a fault in how the encoder calls libdeflate_crc32 shows), and that every row carries the one filter
// that was asked for.
#include "card/png_encoder.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace greetcard {
namespace {

constexpr PngFilter kAllFilters[] = {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage,
                                     PngFilter::kPaeth};

// Pixels with their own stride, as encodePng reads them.
struct Image {
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * stride + x)]; }
};

// Builds an image whose pixel (x, y) is colour(x, y); the padding right of each row (stride > width) is filled
// with a value that must never show up in a decoded picture.
template <typename Colour>
Image makeImage(int width, int height, std::ptrdiff_t stride, Colour colour) {
  constexpr std::uint32_t kPadding = 0x00ABCDEFu;
  Image image{width, height, stride, std::vector<std::uint32_t>(static_cast<std::size_t>(stride * height), kPadding)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.pixels[static_cast<std::size_t>(y * stride + x)] = colour(x, y);
  }
  return image;
}

std::uint32_t rgb(int r, int g, int b) {
  return 0xFF000000u | static_cast<std::uint32_t>(r & 0xFF) << 16 | static_cast<std::uint32_t>(g & 0xFF) << 8 |
         static_cast<std::uint32_t>(b & 0xFF);
}

Image noise(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  return makeImage(width, height, width, [&](int, int) { return 0xFF000000u | (random() & 0xFFFFFFu); });
}

// Something like a card: smooth colour waves, a band of fine hatching, hard-edged blocks and flat areas.
Image cardLike() {
  return makeImage(240, 180, 240, [](int x, int y) {
    if (y > 150) return (x / 6 + y / 6) % 3 == 0 ? rgb(255, 255, 255) : rgb(20, 20, 20);  // caption-like strip
    if (y > 100 && y < 120) return (x + 2 * y) % 5 < 2 ? rgb(255, 40, 200) : rgb(0, 220, 255);
    const double wave = std::sin(x * 0.05) + std::cos(y * 0.07 + x * 0.01);
    return rgb(static_cast<int>(127 + 120 * std::sin(wave)), static_cast<int>(127 + 120 * std::cos(wave * 1.3)),
               (x * y) % 256);
  });
}

// PNG's CRC-32 one bit at a time, independent of libdeflate's table-driven one.
std::uint32_t bitwiseCrc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t readBigEndian(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// What the reference reader found; `error` is empty when the file was read.
struct Decoded {
  std::string error;
  int width = 0;
  int height = 0;
  int idatChunks = 0;
  std::vector<std::uint8_t> rowFilters;  // the filter-type byte of each row
  std::vector<std::uint32_t> pixels;     // 0xFFRRGGBB, width x height, no padding
};

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Reads the file as PNG's rules say, checking everything this encoder promises to write.
Decoded referenceDecode(const std::vector<std::uint8_t>& file) {
  Decoded out;
  const auto fail = [&out](const std::string& why) {
    out.error = why;
    return out;
  };
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) return fail("bad signature");

  std::vector<std::string> order;
  std::vector<std::uint8_t> stream;
  for (std::size_t at = 8; at < file.size();) {
    if (file.size() - at < 12) return fail("chunk header cut off at byte " + std::to_string(at));
    const std::uint32_t length = readBigEndian(&file[at]);
    if (length > 0x7FFFFFFFu || file.size() - at - 12 < length) return fail("chunk longer than the file");
    const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::uint8_t* data = &file[at + 8];
    if (bitwiseCrc32(&file[at + 4], length + 4) != readBigEndian(data + length)) return fail(type + " CRC wrong");
    if (type == "IHDR") {
      if (length != 13) return fail("IHDR length " + std::to_string(length));
      out.width = static_cast<int>(readBigEndian(data));
      out.height = static_cast<int>(readBigEndian(data + 4));
      if (data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 || data[12] != 0) {
        return fail("IHDR is not 8-bit RGB, zlib, filter method 0, no interlace");
      }
    } else if (type == "IDAT") {
      if (!order.empty() && order.back() != "IDAT" && out.idatChunks > 0) return fail("IDAT chunks not together");
      stream.insert(stream.end(), data, data + length);
      ++out.idatChunks;
    } else if (type == "IEND") {
      if (length != 0) return fail("IEND carries data");
    } else {
      return fail("unexpected chunk " + type);
    }
    order.push_back(type);
    at += 12 + length;
  }
  if (order.size() < 3 || order.front() != "IHDR" || order.back() != "IEND" || order[1] != "IDAT") {
    return fail("chunks are not IHDR, IDAT..., IEND");
  }
  if (std::count(order.begin(), order.end(), "IHDR") != 1 || std::count(order.begin(), order.end(), "IEND") != 1) {
    return fail("IHDR or IEND repeated");
  }

  const std::size_t rowBytes = static_cast<std::size_t>(out.width) * 3;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(out.height) * (rowBytes + 1));
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  const libdeflate_result result =
      libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(), raw.data(), raw.size(), nullptr);
  libdeflate_free_decompressor(decompressor);
  if (result != LIBDEFLATE_SUCCESS) return fail("zlib stream does not inflate to exactly the rows' size");

  // Un-filter in place, row by row: each row's bytes are rebuilt from the already rebuilt bytes left of them and
  // above them (both zero outside the image).
  for (int y = 0; y < out.height; ++y) {
    std::uint8_t* row = &raw[static_cast<std::size_t>(y) * (rowBytes + 1)];
    const std::uint8_t* above = y > 0 ? row - (rowBytes + 1) : nullptr;
    const std::uint8_t filter = row[0];
    out.rowFilters.push_back(filter);
    std::uint8_t* line = row + 1;
    for (std::size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= 3 ? line[i - 3] : 0;
      const int b = above ? above[1 + i] : 0;
      const int c = above && i >= 3 ? above[1 + i - 3] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
        default: return fail("row " + std::to_string(y) + " has filter type " + std::to_string(filter));
      }
      line[i] = static_cast<std::uint8_t>(line[i] + predicted);
    }
    for (int x = 0; x < out.width; ++x) out.pixels.push_back(rgb(line[3 * x], line[3 * x + 1], line[3 * x + 2]));
  }
  return out;
}

// First pixel where `got` (width x height, no padding) differs from the image, as text; empty when all match.
std::string firstDifference(const Image& want, const std::vector<std::uint32_t>& got, int width, int height) {
  if (width != want.width || height != want.height) {
    return "size " + std::to_string(width) + "x" + std::to_string(height) + ", want " + std::to_string(want.width) +
           "x" + std::to_string(want.height);
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t expected = want.at(x, y) | 0xFF000000u;  // the alpha byte is not written
      const std::uint32_t actual = got[static_cast<std::size_t>(y * width + x)];
      if (actual != expected) {
        std::ostringstream text;
        text << "pixel (" << x << ", " << y << ") is " << std::hex << actual << ", want " << expected;
        return text.str();
      }
    }
  }
  return {};
}

std::vector<std::uint32_t> qtDecode(const std::vector<std::uint8_t>& file, int& width, int& height) {
  const QImage image = QImage::fromData(file.data(), static_cast<int>(file.size()), "PNG");
  width = image.width();
  height = image.height();
  if (image.isNull()) return {};
  const QImage rgb32 = image.convertToFormat(QImage::Format_RGB32);
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < rgb32.height(); ++y) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(rgb32.constScanLine(y));
    pixels.insert(pixels.end(), line, line + rgb32.width());
  }
  return pixels;
}

// Reads `file` back both ways and checks it against `image`, the layout and the filter of every row.
void expectRoundTrip(const std::vector<std::uint8_t>& file, const Image& image, PngFilter filter) {
  const Decoded reference = referenceDecode(file);
  ASSERT_EQ(reference.error, "");
  EXPECT_EQ(firstDifference(image, reference.pixels, reference.width, reference.height), "") << "reference reader";
  EXPECT_EQ(reference.rowFilters, std::vector<std::uint8_t>(image.height, static_cast<std::uint8_t>(filter)));

  int width = 0, height = 0;
  const std::vector<std::uint32_t> qt = qtDecode(file, width, height);
  ASSERT_FALSE(qt.empty()) << "Qt could not read the file";
  EXPECT_EQ(firstDifference(image, qt, width, height), "") << "Qt";
}

struct Fixture {
  const char* name;
  Image image;
};

std::vector<Fixture> fixtures() {
  return {
      {"one pixel", makeImage(1, 1, 1, [](int, int) { return rgb(200, 100, 50); })},
      {"one row", makeImage(9, 1, 9, [](int x, int) { return rgb(x * 30, 255 - x, x * x); })},
      {"one column", makeImage(1, 9, 1, [](int, int y) { return rgb(y * 30, 7, 255 - y * 20); })},
      {"odd width 3", makeImage(3, 5, 3, [](int x, int y) { return rgb(x * 90, y * 60, (x + y) * 40); })},
      {"odd width 7", makeImage(7, 4, 7, [](int x, int y) { return rgb(255 - x * y, x * 37, y * 61); })},
      {"stride larger than the width", makeImage(5, 4, 8, [](int x, int y) { return rgb(x * 50, y * 70, 9); })},
      // Every byte value in every channel, neighbours far apart, so the filters' differences wrap around.
      {"every byte value", makeImage(256, 3, 256, [](int x, int y) {
         return rgb(x, 255 - x, (x * 97 + y * 85) & 0xFF);
       })},
      // Pixels whose alpha byte is not 0xFF: the encoder takes every pixel as opaque and drops that byte.
      {"alpha byte ignored", makeImage(6, 3, 6, [](int x, int y) {
         return (static_cast<std::uint32_t>(x * 40 + y) << 24) | (rgb(x * 40, y * 80, 255) & 0xFFFFFFu);
       })},
      {"flat colour", makeImage(33, 17, 33, [](int, int) { return rgb(12, 34, 56); })},
      // Noise does not compress: the stream holds stored blocks.
      {"noise", noise(61, 47, 12345)},
  };
}

TEST(PngEncoderTest, EveryFixtureDecodesToItsPixelsWithEveryFilter) {
  for (const Fixture& fixture : fixtures()) {
    for (PngFilter filter : kAllFilters) {
      SCOPED_TRACE(std::string(fixture.name) + ", filter " + std::to_string(static_cast<int>(filter)));
      const Image& image = fixture.image;
      expectRoundTrip(encodePng(image.pixels.data(), image.width, image.height, image.stride,
                                PngEncoding{.level = kPngLevel, .filter = filter}),
                      image, filter);
    }
  }
}

TEST(PngEncoderTest, DefaultsUseTheChosenFilter) {
  const Image image = cardLike();
  expectRoundTrip(encodePng(image.pixels.data(), image.width, image.height, image.stride), image, kPngFilter);
}

TEST(PngEncoderTest, EveryLevelDecodesToTheCard) {
  const Image image = cardLike();
  std::size_t levelZeroBytes = 0;
  for (int level = kMinPngLevel; level <= kMaxPngLevel; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::vector<std::uint8_t> file = encodePng(image.pixels.data(), image.width, image.height, image.stride,
                                                     level);
    expectRoundTrip(file, image, kPngFilter);
    if (level == kMinPngLevel) {
      levelZeroBytes = file.size();
    } else {
      EXPECT_LT(file.size(), levelZeroBytes) << "a compressing level writes less than the stored rows";
    }
  }
}

TEST(PngEncoderTest, LongStreamsAreSplitOverSeveralIdatChunks) {
  const Image image = noise(40, 30, 99);  // about 3.6 kB of stream
  for (std::uint32_t limit : {1u, 100u, 1000u}) {
    SCOPED_TRACE("IDAT limit " + std::to_string(limit));
    const std::vector<std::uint8_t> file = encodePng(image.pixels.data(), image.width, image.height, image.stride,
                                                     PngEncoding{.maxIdatBytes = limit});
    expectRoundTrip(file, image, kPngFilter);
    const Decoded decoded = referenceDecode(file);
    // The file minus signature, IHDR and IEND is the stream plus 12 bytes per IDAT chunk.
    const std::size_t streamBytes = file.size() - 8 - 25 - 12 - 12 * static_cast<std::size_t>(decoded.idatChunks);
    EXPECT_EQ(decoded.idatChunks, static_cast<int>((streamBytes + limit - 1) / limit));
    EXPECT_GT(decoded.idatChunks, 1);
  }
}

TEST(PngEncoderTest, KeptEncoderWritesWhatAFreshOneWrites) {
  // Big, small, big again: buffers grow, are reused for less, and the output vector's old bytes must go. A
  // card's size takes the buffers from the ordinary heap into huge-page memory, and a small image after it
  // reuses that.
  const std::vector<Image> images = {cardLike(), makeImage(3, 2, 3, [](int x, int y) { return rgb(x, y, 1); }),
                                     noise(300, 200, 7), noise(700, 525, 8), noise(20, 10, 9)};
  for (PngFilter filter : kAllFilters) {
    PngEncoder encoder(PngEncoding{.level = 3, .filter = filter});
    std::vector<std::uint8_t> reused;
    for (const Image& image : images) {
      SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height) + ", filter " +
                   std::to_string(static_cast<int>(filter)));
      const std::vector<std::uint8_t> fresh = encodePng(image.pixels.data(), image.width, image.height, image.stride,
                                                        encoder.encoding());
      encoder.encode(image.pixels.data(), image.width, image.height, image.stride, reused);
      EXPECT_EQ(reused, fresh);
      EXPECT_EQ(encoder.encode(image.pixels.data(), image.width, image.height, image.stride), fresh);
      expectRoundTrip(reused, image, filter);
    }
  }
}

// The pixels of `image` as a top's owner keeps them: a copy of its own, with the same stride.
std::shared_ptr<const std::uint32_t> sharedCopy(const Image& image) {
  const auto copy = std::make_shared<const std::vector<std::uint32_t>>(image.pixels);
  return std::shared_ptr<const std::uint32_t>(copy, copy->data());
}

// `image` with every pixel from row `from` on changed: another card of the same painting when `from` is below
// the top's rows, a different painting when it is inside them.
Image changedFrom(const Image& image, int from) {
  Image other = image;
  for (int y = from; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) other.pixels[static_cast<std::size_t>(y * image.stride + x)] ^= 0x5A3C81u;
  }
  return other;
}

// The two bytes that open the zlib stream in the first IDAT chunk (IDAT's data starts at byte 41).
std::vector<std::uint8_t> zlibHeaderOf(const std::vector<std::uint8_t>& file) {
  return {file.begin() + 41, file.begin() + 43};
}

// A file made through a top is the same whether the top came from this picture or from another with the same
// first rows, is the file encodeSplit makes, and reads back to the picture: for every filter, a few levels, and tops of one row, half the rows,
// all but one and all of them.
TEST(PngEncoderTest, TopFromAnotherPictureWithTheSameRowsGivesTheSameFile) {
  std::vector<Fixture> cases = fixtures();
  cases.push_back({"card-like", cardLike()});
  for (const Fixture& fixture : cases) {
    const Image& image = fixture.image;
    if (image.height < 2) continue;
    for (PngFilter filter : kAllFilters) {
      for (int level : {0, 3, 12}) {
        for (int rows : {1, image.height / 2, image.height - 1, image.height}) {
          SCOPED_TRACE(std::string(fixture.name) + ", filter " + std::to_string(static_cast<int>(filter)) +
                       ", level " + std::to_string(level) + ", top rows " + std::to_string(rows));
          PngEncoder encoder(PngEncoding{.level = level, .filter = filter});
          const PngTop own = encoder.makeTop(sharedCopy(image), image.width, rows, image.stride);
          const PngTop sibling = encoder.makeTop(sharedCopy(changedFrom(image, rows)), image.width, rows,
                                                 image.stride);
          EXPECT_EQ(own.rows(), rows);
          EXPECT_EQ(own.width(), image.width);
          std::vector<std::uint8_t> throughOwn, throughSibling;
          encoder.encode(image.pixels.data(), image.width, image.height, image.stride, own, throughOwn);
          encoder.encode(image.pixels.data(), image.width, image.height, image.stride, sibling, throughSibling);
          EXPECT_EQ(throughSibling, throughOwn);
          expectRoundTrip(throughOwn, image, filter);
          std::vector<std::uint8_t> split;
          encoder.encodeSplit(image.pixels.data(), image.width, image.height, image.stride, rows, split);
          EXPECT_EQ(split, throughOwn) << "encodeSplit";
        }
      }
    }
  }
  // The stream opens as libdeflate opens a stream of the same level, at every level.
  const Image image = cardLike();
  for (int level = kMinPngLevel; level <= kMaxPngLevel; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    PngEncoder encoder(PngEncoding{.level = level});
    std::vector<std::uint8_t> file;
    encoder.encode(image.pixels.data(), image.width, image.height, image.stride,
                   encoder.makeTop(sharedCopy(image), image.width, 90, image.stride), file);
    EXPECT_EQ(zlibHeaderOf(file), zlibHeaderOf(encoder.encode(image.pixels.data(), image.width, image.height,
                                                              image.stride)));
  }
}

// A top that does not belong to the picture is not used for it: a top of other first rows, of another width, of
// more rows than the picture has, or made with other settings. The file is the one the picture's own top gives.
TEST(PngEncoderTest, TopThatDoesNotFitIsReplacedByThePicturesOwnRows) {
  const Image image = cardLike();
  PngEncoder encoder;
  const int rows = 150;
  std::vector<std::uint8_t> want;
  encoder.encode(image.pixels.data(), image.width, image.height, image.stride,
                 encoder.makeTop(sharedCopy(image), image.width, rows, image.stride), want);
  expectRoundTrip(want, image, kPngFilter);

  const Image otherTopRow = changedFrom(image, rows - 1);
  // Only the last byte of the top's rows differs: the last pixel of its last row.
  Image otherLastPixel = image;
  otherLastPixel.pixels[static_cast<std::size_t>((rows - 1) * image.stride + image.width - 1)] ^= 0x010000u;
  const Image wider = makeImage(image.width + 1, image.height, image.width + 1, [&](int x, int y) {
    return x < image.width ? image.at(x, y) : rgb(1, 2, 3);
  });
  PngEncoder otherLevel(PngEncoding{.level = 4});
  PngEncoder otherFilter(PngEncoding{.filter = PngFilter::kPaeth});
  struct Case {
    const char* what;
    PngTop top;
  };
  const Case cases[] = {
      {"its last row differs", encoder.makeTop(sharedCopy(otherTopRow), image.width, rows, image.stride)},
      {"the last pixel of its last row differs",
       encoder.makeTop(sharedCopy(otherLastPixel), image.width, rows, image.stride)},
      {"another width", encoder.makeTop(sharedCopy(wider), wider.width, rows, wider.stride)},
      {"another level", otherLevel.makeTop(sharedCopy(image), image.width, rows, image.stride)},
      {"another filter", otherFilter.makeTop(sharedCopy(image), image.width, rows, image.stride)},
  };
  EXPECT_TRUE(encoder.fits(encoder.makeTop(sharedCopy(image), image.width, rows, image.stride), image.pixels.data(),
                           image.width, image.height, image.stride));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(encoder.fits(c.top, image.pixels.data(), image.width, image.height, image.stride));
    std::vector<std::uint8_t> file;
    encoder.encode(image.pixels.data(), image.width, image.height, image.stride, c.top, file);
    EXPECT_EQ(file, want);
  }

  // A top taller than the picture: the whole picture goes through the top's part of the stream.
  const Image taller = makeImage(image.width, image.height + 5, image.width, [&](int x, int y) {
    return y < image.height ? image.at(x, y) : rgb(9, 9, 9);
  });
  std::vector<std::uint8_t> file, whole;
  encoder.encode(image.pixels.data(), image.width, image.height, image.stride,
                 encoder.makeTop(sharedCopy(taller), taller.width, taller.height, taller.stride), file);
  encoder.encode(image.pixels.data(), image.width, image.height, image.stride,
                 encoder.makeTop(sharedCopy(image), image.width, image.height, image.stride), whole);
  EXPECT_EQ(file, whole);
  expectRoundTrip(file, image, kPngFilter);
}

// A top kept without its pixels fits no picture until its rows are read back: read back, they are the rows it
// was made from, under every filter, and the top told by them gives the file encodeSplit gives.
TEST(PngEncoderTest, TopReadBackGivesItsRowsAndFitsAgain) {
  std::vector<Fixture> cases = fixtures();
  cases.push_back({"card-like", cardLike()});
  for (const Fixture& fixture : cases) {
    const Image& image = fixture.image;
    for (PngFilter filter : kAllFilters) {
      SCOPED_TRACE(std::string(fixture.name) + ", filter " + std::to_string(static_cast<int>(filter)));
      PngEncoder encoder(PngEncoding{.filter = filter});
      const int rows = std::max(1, image.height - 1);
      const PngTop kept = encoder.makeTop(sharedCopy(image), image.width, rows, image.stride).withoutPixels();
      std::vector<std::uint8_t> want, withoutPixels, readBack;
      encoder.encodeSplit(image.pixels.data(), image.width, image.height, image.stride, rows, want);
      encoder.encode(image.pixels.data(), image.width, image.height, image.stride, kept, withoutPixels);
      EXPECT_EQ(withoutPixels, want) << "a top without pixels is compressed again";
      EXPECT_FALSE(encoder.fits(kept, image.pixels.data(), image.width, image.height, image.stride));

      // Read back into rows of another stride, with room to the right that must stay untouched.
      const std::ptrdiff_t stride = image.width + 3;
      auto pixels = std::shared_ptr<std::uint32_t>(new std::uint32_t[static_cast<std::size_t>(stride * rows)],
                                                   std::default_delete<std::uint32_t[]>());
      std::fill(pixels.get(), pixels.get() + stride * rows, 0x12345678u);
      const PngTop told = encoder.readTop(kept, pixels, stride);
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < image.width + 3; ++x) {
          const std::uint32_t want = x < image.width ? image.at(x, y) | 0xFF000000u : 0x12345678u;
          ASSERT_EQ(pixels.get()[y * stride + x], want) << "pixel (" << x << ", " << y << ")";
        }
      }
      // The top told by the rows read back is taken as it is, not compressed again, for a picture whose first
      // rows are those (opaque, as they are read back).
      const Image opaque = makeImage(image.width, image.height, image.stride,
                                     [&](int x, int y) { return image.at(x, y) | 0xFF000000u; });
      EXPECT_TRUE(encoder.fits(told, opaque.pixels.data(), opaque.width, opaque.height, opaque.stride));
      encoder.encode(image.pixels.data(), image.width, image.height, image.stride, told, readBack);
      EXPECT_EQ(readBack, want);
    }
  }
  PngEncoder encoder;
  const Image image = cardLike();
  const PngTop top = encoder.makeTop(sharedCopy(image), image.width, 10, image.stride);
  EXPECT_THROW(encoder.readTop(top, nullptr, image.width), std::invalid_argument);
  auto small = std::shared_ptr<std::uint32_t>(new std::uint32_t[10], std::default_delete<std::uint32_t[]>());
  EXPECT_THROW(encoder.readTop(top, small, image.width - 1), std::invalid_argument);
}

TEST(PngEncoderTest, StreamThroughATopIsSplitOverIdatChunksToo) {
  const Image image = noise(40, 30, 5);
  PngEncoder encoder(PngEncoding{.maxIdatBytes = 100});
  std::vector<std::uint8_t> file;
  encoder.encode(image.pixels.data(), image.width, image.height, image.stride,
                 encoder.makeTop(sharedCopy(image), image.width, 20, image.stride), file);
  expectRoundTrip(file, image, kPngFilter);
  EXPECT_GT(referenceDecode(file).idatChunks, 1);
}

TEST(PngEncoderTest, BadArgumentsAreRefusedWithTheirName) {
  const std::vector<std::uint32_t> pixels(16, rgb(1, 2, 3));
  struct Case {
    const char* what;
    const std::uint32_t* pixels;
    int width, height;
    std::ptrdiff_t stride;
    PngEncoding encoding;
    const char* message;
  };
  const Case cases[] = {
      {"null pixels", nullptr, 2, 2, 2, {}, "pixel pointer is null"},
      {"zero width", pixels.data(), 0, 2, 2, {}, "width 0 is not positive"},
      {"negative width", pixels.data(), -3, 2, 2, {}, "width -3 is not positive"},
      {"zero height", pixels.data(), 2, 0, 2, {}, "height 0 is not positive"},
      {"negative height", pixels.data(), 2, -1, 2, {}, "height -1 is not positive"},
      {"stride below width", pixels.data(), 4, 2, 3, {}, "stride 3 is smaller than the width 4"},
      {"negative stride", pixels.data(), 4, 2, -4, {}, "stride -4 is smaller than the width 4"},
      {"level below 0", pixels.data(), 2, 2, 2, {.level = -1}, "level -1 is outside 0..12"},
      {"level above 12", pixels.data(), 2, 2, 2, {.level = 13}, "level 13 is outside 0..12"},
      {"unknown filter", pixels.data(), 2, 2, 2, {.filter = static_cast<PngFilter>(5)}, "row filter 5"},
      {"IDAT limit 0", pixels.data(), 2, 2, 2, {.maxIdatBytes = 0}, "IDAT limit 0 is outside"},
      {"IDAT limit above 2^31-1", pixels.data(), 2, 2, 2, {.maxIdatBytes = 0x80000000u}, "IDAT limit 2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      encodePng(c.pixels, c.width, c.height, c.stride, c.encoding);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // A bad level through the short form, and bad settings given to a kept encoder.
  EXPECT_THROW(encodePng(pixels.data(), 2, 2, 2, 99), std::invalid_argument);
  EXPECT_THROW(PngEncoder(PngEncoding{.level = 13}), std::invalid_argument);
  // A kept encoder's output vector is emptied by a refused image, so no earlier card's bytes pass for this one.
  PngEncoder encoder;
  std::vector<std::uint8_t> file = encoder.encode(pixels.data(), 4, 4, 4);
  EXPECT_THROW(encoder.encode(nullptr, 2, 2, 2, file), std::invalid_argument);
  EXPECT_TRUE(file.empty());
  file = encoder.encode(pixels.data(), 4, 4, 4);
  EXPECT_THROW(encoder.encode(pixels.data(), 2, 2, 1, file), std::invalid_argument);
  EXPECT_TRUE(file.empty());

  // A top's rows, and a picture encoded through a top.
  const auto shared = std::make_shared<const std::vector<std::uint32_t>>(pixels);
  const std::shared_ptr<const std::uint32_t> owned(shared, shared->data());
  EXPECT_THROW(encoder.makeTop(nullptr, 4, 2, 4), std::invalid_argument);
  try {
    encoder.makeTop(owned, 4, 0, 4);
    ADD_FAILURE() << "no exception for a top of no rows";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("rows 0 is not positive"), std::string::npos) << error.what();
  }
  EXPECT_THROW(encoder.makeTop(owned, 4, 2, 3), std::invalid_argument);
  const PngTop top = encoder.makeTop(owned, 4, 2, 4);
  file = encoder.encode(pixels.data(), 4, 4, 4);
  EXPECT_THROW(encoder.encode(pixels.data(), 4, 0, 4, top, file), std::invalid_argument);
  EXPECT_TRUE(file.empty());
  file = encoder.encode(pixels.data(), 4, 4, 4);
  try {
    encoder.encodeSplit(pixels.data(), 4, 4, 4, 0, file);
    ADD_FAILURE() << "no exception for a split after no rows";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("top rows 0 is not positive"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(file.empty());
}

// libdeflate's allocations go through this while a test runs out of memory on purpose.
void* failingMalloc(std::size_t) { return nullptr; }

TEST(PngEncoderTest, OutOfMemoryThrowsBadAlloc) {
  const Image image = cardLike();
  // No libdeflate compressor exists between encodePng calls, so the allocator may be swapped here.
  libdeflate_set_memory_allocator(failingMalloc, std::free);
  EXPECT_THROW(encodePng(image.pixels.data(), image.width, image.height, image.stride), std::bad_alloc);
  EXPECT_THROW(PngEncoder{}, std::bad_alloc);
  libdeflate_set_memory_allocator(std::malloc, std::free);
  expectRoundTrip(encodePng(image.pixels.data(), image.width, image.height, image.stride), image, kPngFilter);
}

TEST(PngEncoderTest, ImageTooLargeForMemoryThrowsBadAlloc) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer aborts on an impossible operator new[] instead of throwing std::bad_alloc";
#endif
  // About 3.5 EB of rows: the encoder's own buffer cannot be had, and it is asked for before any pixel is read.
  const std::uint32_t pixel = rgb(1, 2, 3);
  EXPECT_THROW(encodePng(&pixel, 1 << 30, 1 << 30, 1 << 30), std::bad_alloc);
}

}  // namespace
}  // namespace greetcard
