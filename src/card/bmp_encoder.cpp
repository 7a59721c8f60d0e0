/*
 * Writes a canvas of 32-bit pixels as an uncompressed 24-bit BMP file in memory. The row, pixel
 * and file sizes are computed in 64 bits and checked against the format's 32-bit size field. One
 * zeroed buffer is then filled with both headers and the rows, last canvas row first. An
 * allocation failure comes back as a CannotMake failure, not an exception.
 */
#include "card/bmp_encoder.h"

#include <cstdint>
#include <limits>
#include <new>

namespace greetcard {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;  // BITMAPINFOHEADER
constexpr int kBitsPerPixel = 24;
// 96 dots per inch in pixels a metre, rounded as Qt rounds its images'.
constexpr std::int32_t kPixelsPerMetre = 3780;

// Appends `value` as `bytes` bytes, the lowest first.
void putLittle(char*& out, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) *out++ = static_cast<char>(value >> (8 * k) & 0xFFu);
}

}  // namespace

Outcome<Bytes> encodeBmp(const Canvas& canvas) {
  const auto cannot = [](std::string reason) {
    return Failure{FailureKind::CannotMake, "encode", "the picture", std::move(reason)};
  };
  const int width = canvas.width(), height = canvas.height();
  if (width <= 0 || height <= 0) return cannot("the picture is empty");
  // Each row holds 3 bytes a pixel, rounded up to a multiple of 4: a width of 5 needs 120 bits, so
  // (120 + 31) / 32 * 4 = 16 bytes, one of them padding.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * kBitsPerPixel + 31) / 32 * 4;
  const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(height);
  const std::uint64_t fileBytes = kFileHeaderBytes + kInfoHeaderBytes + pixelBytes;
  // The file's size field is 32 bits wide, so a file that would not fit is refused before any
  // memory is taken.
  if (fileBytes > std::numeric_limits<std::uint32_t>::max()) {
    return cannot("a BMP file holds at most 4 GB, the picture needs " + std::to_string(fileBytes) + " bytes");
  }
  try {
    Bytes file(static_cast<std::size_t>(fileBytes), '\0');  // the rows' padding stays 0
    char* out = file.data();
    *out++ = 'B';
    *out++ = 'M';
    putLittle(out, static_cast<std::uint32_t>(fileBytes), 4);
    putLittle(out, 0, 4);  // two reserved words
    putLittle(out, kFileHeaderBytes + kInfoHeaderBytes, 4);
    putLittle(out, kInfoHeaderBytes, 4);
    putLittle(out, static_cast<std::uint32_t>(width), 4);
    putLittle(out, static_cast<std::uint32_t>(height), 4);  // positive: the rows go from the bottom up
    putLittle(out, 1, 2);                                    // planes
    putLittle(out, kBitsPerPixel, 2);
    putLittle(out, 0, 4);  // no compression
    putLittle(out, static_cast<std::uint32_t>(pixelBytes), 4);
    putLittle(out, kPixelsPerMetre, 4);
    putLittle(out, kPixelsPerMetre, 4);
    putLittle(out, 0, 4);  // no colour table
    putLittle(out, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
      const std::uint32_t* pixel = canvas.data() + static_cast<std::size_t>(y) * width;
      char* row = out;
      for (int x = 0; x < width; ++x) {
        // Each pixel's lowest byte is written first, which gives the blue, green, red order BMP
        // stores; the top byte is dropped.
        const std::uint32_t rgb = pixel[x];
        *row++ = static_cast<char>(rgb & 0xFFu);
        *row++ = static_cast<char>(rgb >> 8 & 0xFFu);
        *row++ = static_cast<char>(rgb >> 16 & 0xFFu);
      }
      // Steps by the padded row length rather than 3 x width, so the padding keeps the zero the
      // buffer was made with.
      out += rowBytes;
    }
    return file;
  } catch (const std::bad_alloc&) {
    return cannot("out of memory");
  }
}

}  // namespace greetcard
