#include "card/png_encoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "card/deflate_blocks.h"
#include "core/platform/large_buffer.h"
#include "core/platform/vector_state.h"

namespace greetcard {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC around a chunk's data
constexpr std::size_t kIhdrBytes = 13;
constexpr std::uint8_t kBitDepth = 8;
constexpr std::uint8_t kColourTypeRgb = 2;
constexpr std::size_t kBytesPerPixel = 3;
constexpr std::size_t kZlibHeaderBytes = 2;
constexpr std::size_t kAdlerBytes = 4;
// An empty stored block's LEN and NLEN, after its three header bits and the padding to a byte boundary.
constexpr std::array<std::uint8_t, 4> kEmptyStoredBlockLengths = {0x00, 0x00, 0xFF, 0xFF};

std::uint8_t* putBigEndian(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
  return out + 4;
}

// Writes one chunk at `out` (length, type, data, CRC of type and data); returns the end of what it wrote.
std::uint8_t* putChunk(std::uint8_t* out, std::string_view type, const std::uint8_t* data, std::size_t size) {
  out = putBigEndian(out, static_cast<std::uint32_t>(size));
  std::uint8_t* const typeAndData = out;
  out = std::copy(type.begin(), type.end(), out);
  if (size > 0) out = std::copy(data, data + size, out);
  return putBigEndian(out, libdeflate_crc32(0, typeAndData, type.size() + size));
}

// One row of pixels as R, G, B bytes (the alpha byte is dropped).
void toRgb(const std::uint32_t* __restrict pixels, int width, std::uint8_t* __restrict rgb) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = pixels[x];
    rgb[0] = static_cast<std::uint8_t>(p >> 16);
    rgb[1] = static_cast<std::uint8_t>(p >> 8);
    rgb[2] = static_cast<std::uint8_t>(p);
    rgb += kBytesPerPixel;
  }
}

std::uint8_t paethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// What filter kFilter predicts a byte from: the byte left of it (a), above it (b) and above and left of it (c),
// each zero outside the image. The filter is a template argument, so the per-byte loops have no branch on it.
template <PngFilter kFilter>
int predicted(int a, int b, int c) {
  if constexpr (kFilter == PngFilter::kNone) {
    return 0;
  } else if constexpr (kFilter == PngFilter::kSub) {
    return a;
  } else if constexpr (kFilter == PngFilter::kUp) {
    return b;
  } else if constexpr (kFilter == PngFilter::kAverage) {
    return (a + b) >> 1;
  } else {
    static_assert(kFilter == PngFilter::kPaeth);
    return paethPredictor(a, b, c);
  }
}

// Filters `n` bytes of a row (`row`, unfiltered) against the row above (`above`, unfiltered; zeros for the first
// row) into `out`: each byte less its prediction.
template <PngFilter kFilter>
void filterRow(const std::uint8_t* __restrict row, const std::uint8_t* __restrict above, std::size_t n,
               std::uint8_t* __restrict out) {
  constexpr std::size_t bpp = kBytesPerPixel;
  for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(row[i] - predicted<kFilter>(0, above[i], 0));
  for (std::size_t i = bpp; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>(row[i] - predicted<kFilter>(row[i - bpp], above[i], above[i - bpp]));
  }
}

// Undoes filterRow: `n` filtered bytes (`in`) against the row above (`above`, unfiltered; zeros for the first
// row) into `row`, each byte plus its prediction from the bytes already undone.
template <PngFilter kFilter>
void unfilterRow(const std::uint8_t* __restrict in, const std::uint8_t* __restrict above, std::size_t n,
                 std::uint8_t* __restrict row) {
  constexpr std::size_t bpp = kBytesPerPixel;
  for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<std::uint8_t>(in[i] + predicted<kFilter>(0, above[i], 0));
  for (std::size_t i = bpp; i < n; ++i) {
    row[i] = static_cast<std::uint8_t>(in[i] + predicted<kFilter>(row[i - bpp], above[i], above[i - bpp]));
  }
}

// Calls work(std::integral_constant<PngFilter, F>{}) for the filter F that `filter` names, so that a per-byte
// loop gets the filter as a template argument; false for a value that names none.
template <typename Work>
bool withFilter(PngFilter filter, Work&& work) {
  switch (filter) {
    case PngFilter::kNone: return work(std::integral_constant<PngFilter, PngFilter::kNone>{}), true;
    case PngFilter::kSub: return work(std::integral_constant<PngFilter, PngFilter::kSub>{}), true;
    case PngFilter::kUp: return work(std::integral_constant<PngFilter, PngFilter::kUp>{}), true;
    case PngFilter::kAverage: return work(std::integral_constant<PngFilter, PngFilter::kAverage>{}), true;
    case PngFilter::kPaeth: return work(std::integral_constant<PngFilter, PngFilter::kPaeth>{}), true;
  }
  return false;
}

// The image data of rows first..end-1 before compression, written to `out`: per row one filter-type byte, then
// the filtered RGB bytes.
template <PngFilter kFilter>
void filterRows(const std::uint32_t* pixels, int width, int first, int end, std::ptrdiff_t stride,
                std::uint8_t* out) {
  const std::size_t rowBytes = static_cast<std::size_t>(width) * kBytesPerPixel;
  // Unfiltered RGB of the current row and the row above it; the row above the image's first row is all zeros.
  std::vector<std::uint8_t> current(rowBytes), above(rowBytes, 0);
  if (first > 0) toRgb(pixels + static_cast<std::ptrdiff_t>(first - 1) * stride, width, above.data());
  for (int y = first; y < end; ++y) {
    toRgb(pixels + static_cast<std::ptrdiff_t>(y) * stride, width, current.data());
    *out++ = static_cast<std::uint8_t>(kFilter);
    filterRow<kFilter>(current.data(), above.data(), rowBytes, out);
    out += rowBytes;
    current.swap(above);
  }
}

void filterRows(const std::uint32_t* pixels, int width, int first, int end, std::ptrdiff_t stride,
                PngFilter filter, std::uint8_t* out) {
  const bool known = withFilter(filter, [&](auto kFilter) {
    filterRows<decltype(kFilter)::value>(pixels, width, first, end, stride, out);
  });
  if (!known) {
    throw std::logic_error("encodePng: row filter " + std::to_string(static_cast<int>(filter)) + " slipped through");
  }
}

[[noreturn]] void refuse(const std::string& what) { throw std::invalid_argument("encodePng: " + what); }

void checkEncoding(const PngEncoding& encoding) {
  if (encoding.level < kMinPngLevel || encoding.level > kMaxPngLevel) {
    refuse("level " + std::to_string(encoding.level) + " is outside " + std::to_string(kMinPngLevel) + ".." +
           std::to_string(kMaxPngLevel));
  }
  if (static_cast<int>(encoding.filter) > static_cast<int>(PngFilter::kPaeth)) {
    refuse("row filter " + std::to_string(static_cast<int>(encoding.filter)) + " is not one of PNG's filters 0..4");
  }
  if (encoding.maxIdatBytes < 1 || encoding.maxIdatBytes > kMaxPngChunkBytes) {
    refuse("IDAT limit " + std::to_string(encoding.maxIdatBytes) + " is outside 1.." +
           std::to_string(kMaxPngChunkBytes));
  }
}

// `height` is called `heightName` in the message (a top's rows are its height).
void checkImage(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
                const char* heightName = "height") {
  if (pixels == nullptr) refuse("the pixel pointer is null");
  if (width < 1) refuse("width " + std::to_string(width) + " is not positive");
  if (height < 1) refuse(heightName + (" " + std::to_string(height)) + " is not positive");
  if (stride < width) {
    refuse("stride " + std::to_string(stride) + " is smaller than the width " + std::to_string(width));
  }
}

std::size_t rowsBytes(int width, int rows) {
  return static_cast<std::size_t>(rows) * (static_cast<std::size_t>(width) * kBytesPerPixel + 1);
}

// The two bytes that open a zlib stream: deflate with a 32 KB window, and the level hint libdeflate writes for
// the level (fastest below 2, fast below 6, default below 8, else slowest), so that a stream made in parts
// starts as a stream made in one call does.
std::array<std::uint8_t, kZlibHeaderBytes> zlibHeader(int level) {
  const unsigned hint = level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3;
  const unsigned header = 0x7800u | hint << 6;
  const unsigned checked = header + (31 - header % 31);  // the header, read as a number, divides by 31
  return {static_cast<std::uint8_t>(checked >> 8), static_cast<std::uint8_t>(checked)};
}

}  // namespace

PngTop::PngTop(std::shared_ptr<const std::uint32_t> pixels, int width, int rows, std::ptrdiff_t stride,
               const PngEncoding& encoding, std::shared_ptr<const Stream> stream)
    : pixels_(std::move(pixels)),
      width_(width),
      rows_(rows),
      stride_(stride),
      encoding_(encoding),
      stream_(std::move(stream)) {}

PngTop PngTop::withoutPixels() const { return PngTop(nullptr, width_, rows_, stride_, encoding_, stream_); }

void PngEncoder::CompressorDeleter::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

void PngEncoder::DecompressorDeleter::operator()(libdeflate_decompressor* decompressor) const {
  libdeflate_free_decompressor(decompressor);
}

void PngEncoder::Buffer::Free::operator()(std::uint8_t* bytes) const noexcept {
  LargeAllocator<std::uint8_t>().deallocate(bytes, capacity);
}

std::uint8_t* PngEncoder::Buffer::atLeast(std::size_t size) {
  if (!bytes || size > bytes.get_deleter().capacity) {
    bytes.reset();  // the old bytes are not kept, so both never live at once
    bytes = std::unique_ptr<std::uint8_t, Free>(LargeAllocator<std::uint8_t>().allocate(size), Free{size});
  }
  return bytes.get();
}

PngEncoder::PngEncoder(const PngEncoding& encoding) : encoding_(encoding) {
  checkEncoding(encoding_);
  compressor_.reset(libdeflate_alloc_compressor(encoding_.level));
  // The level was checked above, so a null compressor can only mean that memory ran out.
  if (!compressor_) throw std::bad_alloc();
}

std::vector<std::uint8_t> PngEncoder::encode(const std::uint32_t* pixels, int width, int height,
                                             std::ptrdiff_t stride) {
  std::vector<std::uint8_t> file;
  encode(pixels, width, height, stride, file);
  return file;
}

void PngEncoder::encode(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
                        std::vector<std::uint8_t>& file) {
  file.clear();  // so that on any exception the caller holds no earlier image's bytes
  checkImage(pixels, width, height, stride);
  clearWideRegisterState();  // the filters are plain SSE code, run after Qt
  const std::size_t filteredBytes = rowsBytes(width, height);
  std::uint8_t* rows = rows_.atLeast(filteredBytes);
  filterRows(pixels, width, 0, height, stride, encoding_.filter, rows);

  const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), filteredBytes);
  std::uint8_t* stream = stream_.atLeast(bound);
  const std::size_t streamBytes = libdeflate_zlib_compress(compressor_.get(), rows, filteredBytes, stream, bound);
  // The buffer has the size libdeflate promises to be enough for any input of that length.
  if (streamBytes == 0) throw std::logic_error("encodePng: libdeflate overflowed its own output bound");
  wrap(width, height, streamBytes, file);
}

PngTop::Stream PngEncoder::compressTop(const std::uint32_t* pixels, int width, int rows, std::ptrdiff_t stride) {
  const std::size_t filteredBytes = rowsBytes(width, rows);
  std::uint8_t* filtered = rows_.atLeast(filteredBytes);
  filterRows(pixels, width, 0, rows, stride, encoding_.filter, filtered);

  // Room for the blocks, one more byte for the stored block's header bits and its four length bytes.
  const std::size_t bound = libdeflate_deflate_compress_bound(compressor_.get(), filteredBytes);
  std::uint8_t* deflate = stream_.atLeast(bound + 1 + kEmptyStoredBlockLengths.size());
  const std::size_t size = libdeflate_deflate_compress(compressor_.get(), filtered, filteredBytes, deflate, bound);
  if (size == 0) throw std::logic_error("encodePng: libdeflate overflowed its own output bound");

  // The final block becomes an ordinary one: its BFINAL bit cleared, and an empty stored block after it (three
  // zero header bits, zeros to the byte boundary, LEN 0, NLEN 0xFFFF), so that more blocks may follow from the
  // next byte on, as zlib's sync flush leaves a stream.
  FinalBlock last;
  try {
    last = findFinalBlock(deflate, size);
  } catch (const std::runtime_error& fault) {
    throw std::logic_error(std::string("encodePng: libdeflate's stream does not read back: ") + fault.what());
  }
  if (last.inflated != filteredBytes) throw std::logic_error("encodePng: libdeflate's stream reads back to another size");
  deflate[last.header / 8] &= static_cast<std::uint8_t>(~(1u << (last.header % 8)));
  const std::size_t lengthsAt = (last.end + 3 + 7) / 8;
  deflate[last.end / 8] &= static_cast<std::uint8_t>((1u << (last.end % 8)) - 1);
  std::fill(deflate + last.end / 8 + 1, deflate + lengthsAt, std::uint8_t{0});
  std::uint8_t* const end = std::copy(kEmptyStoredBlockLengths.begin(), kEmptyStoredBlockLengths.end(),
                                      deflate + lengthsAt);

  PngTop::Stream top;
  top.deflate.assign(deflate, end);
  top.adler = libdeflate_adler32(1, filtered, filteredBytes);
  return top;
}

std::size_t PngTop::bytes() const {
  const std::size_t pixels = pixels_ ? static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows_) *
                                           sizeof(std::uint32_t)
                                     : 0;
  return stream_->deflate.size() + pixels;
}

PngTop PngEncoder::makeTop(std::shared_ptr<const std::uint32_t> pixels, int width, int rows, std::ptrdiff_t stride) {
  checkImage(pixels.get(), width, rows, stride, "rows");
  clearWideRegisterState();
  auto stream = std::make_shared<const PngTop::Stream>(compressTop(pixels.get(), width, rows, stride));
  return PngTop(std::move(pixels), width, rows, stride, encoding_, std::move(stream));
}

bool PngEncoder::fits(const PngTop& top, const std::uint32_t* pixels, int width, int height,
                      std::ptrdiff_t stride) const {
  if (!top.pixels_ || top.width_ != width || top.rows_ > height || top.encoding_.level != encoding_.level ||
      top.encoding_.filter != encoding_.filter) {
    return false;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
  for (int y = 0; y < top.rows_; ++y) {
    if (std::memcmp(pixels + static_cast<std::ptrdiff_t>(y) * stride,
                    top.pixels_.get() + static_cast<std::ptrdiff_t>(y) * top.stride_, rowBytes) != 0) {
      return false;
    }
  }
  return true;
}

void PngEncoder::encodeSplit(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, int topRows,
                             std::vector<std::uint8_t>& file) {
  file.clear();
  checkImage(pixels, width, height, stride);
  if (topRows < 1) refuse("top rows " + std::to_string(topRows) + " is not positive");
  clearWideRegisterState();
  const int split = std::min(topRows, height);
  encodeAfter(pixels, width, height, stride, split, compressTop(pixels, width, split, stride), file);
}

void PngEncoder::encode(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, const PngTop& top,
                        std::vector<std::uint8_t>& file) {
  file.clear();
  checkImage(pixels, width, height, stride);
  clearWideRegisterState();
  const int split = std::min(top.rows(), height);
  if (fits(top, pixels, width, height, stride)) {
    encodeAfter(pixels, width, height, stride, split, *top.stream_, file);
  } else {
    encodeAfter(pixels, width, height, stride, split, compressTop(pixels, width, split, stride), file);
  }
}

void PngEncoder::encodeAfter(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, int split,
                             const PngTop::Stream& head, std::vector<std::uint8_t>& file) {
  const std::size_t restBytes = rowsBytes(width, height - split);
  std::uint8_t* rest = rows_.atLeast(std::max<std::size_t>(restBytes, 1));
  filterRows(pixels, width, split, height, stride, encoding_.filter, rest);

  const std::size_t bound = libdeflate_deflate_compress_bound(compressor_.get(), restBytes);
  std::uint8_t* stream = stream_.atLeast(kZlibHeaderBytes + head.deflate.size() + bound + kAdlerBytes);
  const auto header = zlibHeader(encoding_.level);
  std::uint8_t* out = std::copy(header.begin(), header.end(), stream);
  out = std::copy(head.deflate.begin(), head.deflate.end(), out);
  const std::size_t restSize = libdeflate_deflate_compress(compressor_.get(), rest, restBytes, out, bound);
  if (restSize == 0) throw std::logic_error("encodePng: libdeflate overflowed its own output bound");
  out = putBigEndian(out + restSize, libdeflate_adler32(head.adler, rest, restBytes));
  wrap(width, height, static_cast<std::size_t>(out - stream), file);
}

PngTop PngEncoder::readTop(const PngTop& top, std::shared_ptr<std::uint32_t> pixels, std::ptrdiff_t stride) {
  checkImage(pixels.get(), top.width_, top.rows_, stride, "rows");
  if (!decompressor_) {
    decompressor_.reset(libdeflate_alloc_decompressor());
    if (!decompressor_) throw std::bad_alloc();
  }
  // The top's blocks end in an empty stored block that is not final; an empty final block (fixed codes, only
  // the end-of-block code) after them makes a whole stream for the decompressor.
  constexpr std::array<std::uint8_t, 2> kEmptyFinalBlock = {0x03, 0x00};
  const std::vector<std::uint8_t>& deflate = top.stream_->deflate;
  std::uint8_t* whole = stream_.atLeast(deflate.size() + kEmptyFinalBlock.size());
  std::copy(kEmptyFinalBlock.begin(), kEmptyFinalBlock.end(), std::copy(deflate.begin(), deflate.end(), whole));
  const std::size_t filteredBytes = rowsBytes(top.width_, top.rows_);
  std::uint8_t* filtered = rows_.atLeast(filteredBytes);
  const libdeflate_result result = libdeflate_deflate_decompress(
      decompressor_.get(), whole, deflate.size() + kEmptyFinalBlock.size(), filtered, filteredBytes, nullptr);
  if (result != LIBDEFLATE_SUCCESS || libdeflate_adler32(1, filtered, filteredBytes) != top.stream_->adler) {
    throw std::logic_error("encodePng: a top's compressed rows do not read back to their checksum");
  }

  // Each row's filter undone against the row above it (zeros above the first), into R, G, B bytes, then
  // into pixels.
  const std::size_t rowBytes = static_cast<std::size_t>(top.width_) * kBytesPerPixel;
  std::vector<std::uint8_t> current(rowBytes), above(rowBytes, 0);
  for (int y = 0; y < top.rows_; ++y) {
    const std::uint8_t* in = filtered + static_cast<std::size_t>(y) * (rowBytes + 1);
    const bool known = withFilter(static_cast<PngFilter>(in[0]), [&](auto kFilter) {
      unfilterRow<decltype(kFilter)::value>(in + 1, above.data(), rowBytes, current.data());
    });
    if (!known) throw std::logic_error("encodePng: a top's row has filter type " + std::to_string(in[0]));
    const std::uint8_t* rgb = current.data();
    std::uint32_t* out = pixels.get() + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < top.width_; ++x, rgb += kBytesPerPixel) {
      out[x] = 0xFF000000u | static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[2];
    }
    current.swap(above);
  }
  return PngTop(std::move(pixels), top.width_, top.rows_, stride, top.encoding_, top.stream_);
}

void PngEncoder::wrap(int width, int height, std::size_t streamBytes, std::vector<std::uint8_t>& file) const {
  const std::uint8_t* stream = stream_.bytes.get();
  const std::size_t idatChunks = (streamBytes + encoding_.maxIdatBytes - 1) / encoding_.maxIdatBytes;
  file.resize(kSignature.size() + (idatChunks + 2) * kChunkOverhead + kIhdrBytes + streamBytes);
  std::uint8_t* out = std::copy(kSignature.begin(), kSignature.end(), file.data());

  // Width, height, bit depth, colour type; then compression method 0 (zlib), filter method 0 (the five row
  // filters) and no interlace.
  std::array<std::uint8_t, kIhdrBytes> ihdr{};
  putBigEndian(putBigEndian(ihdr.data(), static_cast<std::uint32_t>(width)), static_cast<std::uint32_t>(height));
  ihdr[8] = kBitDepth;
  ihdr[9] = kColourTypeRgb;
  out = putChunk(out, "IHDR", ihdr.data(), ihdr.size());

  for (std::size_t done = 0; done < streamBytes;) {
    const std::size_t size = std::min<std::size_t>(encoding_.maxIdatBytes, streamBytes - done);
    out = putChunk(out, "IDAT", stream + done, size);
    done += size;
  }
  out = putChunk(out, "IEND", nullptr, 0);
  // The size was worked out before writing; a difference would be a fault in this function.
  if (out != file.data() + file.size()) throw std::logic_error("encodePng: wrote a different size than planned");
}

std::vector<std::uint8_t> encodePng(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
                                    int level) {
  return encodePng(pixels, width, height, stride, PngEncoding{.level = level});
}

std::vector<std::uint8_t> encodePng(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
                                    const PngEncoding& encoding) {
  // The image is checked before the compressor is made, so a bad image costs no allocation.
  checkImage(pixels, width, height, stride);
  return PngEncoder(encoding).encode(pixels, width, height, stride);
}

}  // namespace greetcard
