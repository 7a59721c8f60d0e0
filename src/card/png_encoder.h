// png_encoder: writes opaque 32-bit pixels as a PNG file in memory, compressed by libdeflate.
//
// USAGE
//   #include "card/png_encoder.h"
//
//   // pixels: width x height values 0xFFRRGGBB (Qt's RGB32 layout, the card canvas), rows `stride` pixels apart.
//   std::vector<std::uint8_t> file = greetcard::encodePng(pixels, width, height, stride);
//   // file holds the whole PNG (signature, IHDR, IDAT, IEND): write it out as it is.
//
//   // A slower, smaller or faster encoding (levels 0 to 12 as in libdeflate; 0 stores without compression):
//   file = greetcard::encodePng(pixels, width, height, stride, 9);
//   // Any row filter (the tools that measure the filters use this):
//   file = greetcard::encodePng(pixels, width, height, stride, {.level = 4, .filter = greetcard::PngFilter::kPaeth});
//
//   // Many cards on one thread: keep one encoder, and one output vector, for all of them. This skips the
//   // compressor's allocation and the first touch of fresh buffers on every card.
//   greetcard::PngEncoder encoder;              // kPngFilter, kPngLevel
//   std::vector<std::uint8_t> bytes;
//   for (const Card& card : cards) {
//     encoder.encode(card.pixels(), card.width(), card.height(), card.width(), bytes);  // replaces bytes
//     save(bytes);
//   }
//
//   // A stream in two parts: the first `rows` rows compressed on their own, then the rest.
//   encoder.encodeSplit(card.pixels(), card.width(), card.height(), card.width(), rows, bytes);
//   // Many pictures with the same first rows (the cards of names sharing one painting, which differ only in the
//   // greeting below those rows): compress those rows once as a top; each picture then costs only the rest, and
//   // its file is the one encodeSplit gives.
//   std::shared_ptr<const std::uint32_t> art = ...;   // the common pixels, kept alive by the top
//   greetcard::PngTop top = encoder.makeTop(art, width, rows, width);
//   encoder.encode(card.pixels(), card.width(), card.height(), card.width(), top, bytes);
//   // Kept for later without the pixels (a fraction of their size), then read back into pixels of its own:
//   greetcard::PngTop small = top.withoutPixels();
//   std::shared_ptr<std::uint32_t> back = ...;         // room for width x rows pixels
//   greetcard::PngTop again = encoder.readTop(small, back, width);   // back holds the rows; again fits them
//
// WHAT IS WRITTEN
//   8-bit RGB (colour type 2), no interlace, no ancillary chunks; the alpha byte of each pixel is dropped (the
//   pixels are taken as opaque). Every row gets the same filter (kPngFilter unless told otherwise) and all rows
//   go through one zlib stream made by libdeflate_zlib_compress; a stream longer than a PNG chunk may hold is
//   split over several IDAT chunks. Chunk CRCs come from libdeflate_crc32.
//   Split (encodeSplit, or through a PngTop), the stream is the first rows compressed on their own (libdeflate's
//   blocks, the last one's final bit cleared and an empty stored block after it, so that the stream goes on at a
//   byte boundary) followed by the other rows compressed on their own. The bytes depend only on the pixels and
//   the number of first rows: a top made from another picture with the same first rows gives the file
//   encodeSplit gives; a top whose rows differ from the picture's is not used for them (the picture's own rows
//   are compressed on the spot), so a wrong top costs time, never a wrong picture.
//
// ERRORS
//   std::invalid_argument (its text names the argument and its value) for a null pixel pointer, a width or
//   height below 1, a stride below the width, a level outside 0..12, a filter value that is not one of
//   PngFilter's or an IDAT limit outside 1..2^31-1;
//   std::bad_alloc when memory runs out (also inside libdeflate). Nothing is written anywhere but the
//   returned vector, so a failure leaves no partial file behind.
//
// THREADS
//   encodePng owns its compressor and buffers for the call: calls on different threads do not interfere. A
//   PngEncoder is used by one thread at a time; give each worker thread its own.
//
// BUILD
//   Link libdeflate (Debian: libdeflate-dev; pkg-config name libdeflate). No Qt is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace greetcard {

// PNG's row filters (the filter-type byte that starts each row of the image data).
enum class PngFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Defaults chosen by bench/png_levels on 60 rendered cards: the fastest setting whose files stay within 5 % (mean)
// of the size Qt's PNG writer (libpng, adaptive filters, zlib level 6) gives for the same pixels. Sub beats the
// other filters at every level on cards; Sub at level 3 wrote files 3.8 % larger than Qt's (15 % on the worst
// card), 6.3 times faster with a kept PngEncoder, 4.2 times with encodePng per card. Level 2 is 5.2 % larger,
// level 4 only 2.8 % larger but slower again.
inline constexpr PngFilter kPngFilter = PngFilter::kSub;
inline constexpr int kPngLevel = 3;

// libdeflate's range of levels: 0 stores the rows uncompressed, 12 compresses hardest.
inline constexpr int kMinPngLevel = 0;
inline constexpr int kMaxPngLevel = 12;
// The most data one PNG chunk may carry (2^31 - 1 bytes).
inline constexpr std::uint32_t kMaxPngChunkBytes = 0x7FFFFFFFu;

struct PngEncoding {
  int level = kPngLevel;
  PngFilter filter = kPngFilter;
  // Largest IDAT chunk written; a longer zlib stream is split over several IDAT chunks.
  std::uint32_t maxIdatBytes = kMaxPngChunkBytes;
};

// Encodes width x height opaque pixels (each 0xFFRRGGBB in a std::uint32_t, rows `stride` pixels apart) as a
// PNG: 8-bit RGB (colour type 2), no interlace, one filter for every row, one zlib stream compressed
// by libdeflate at `level`. Returns the whole file's bytes.
std::vector<std::uint8_t> encodePng(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
                                    int level = kPngLevel);

// The same with every setting open: level, row filter and the largest IDAT chunk.
std::vector<std::uint8_t> encodePng(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
                                    const PngEncoding& encoding);

// The first rows of a picture, compressed on their own as the start of a PNG's zlib stream: the part of the file
// that the cards of one painting have in common. Made by PngEncoder::makeTop; used by PngEncoder::encode for any
// picture of the same width whose first rows are these.
class PngTop {
 public:
  int width() const { return width_; }
  int rows() const { return rows_; }
  // The memory the top holds: its compressed rows, and the pixels it keeps (none once withoutPixels).
  std::size_t bytes() const;
  // The same compressed rows without the pixels they were made from, to keep them small: such a top fits no
  // picture until its rows are read back into pixels (PngEncoder::readTop).
  PngTop withoutPixels() const;

 private:
  friend class PngEncoder;
  // The rows as deflate blocks, none of them final, ending on a byte boundary; the Adler-32 of their filtered
  // bytes, which the rest of the stream continues.
  struct Stream {
    std::vector<std::uint8_t> deflate;
    std::uint32_t adler = 1;
  };
  PngTop(std::shared_ptr<const std::uint32_t> pixels, int width, int rows, std::ptrdiff_t stride,
         const PngEncoding& encoding, std::shared_ptr<const Stream> stream);

  std::shared_ptr<const std::uint32_t> pixels_;  // the rows it was made from, to tell a picture that has them
  int width_;
  int rows_;
  std::ptrdiff_t stride_;
  PngEncoding encoding_;  // level and filter it was compressed with
  std::shared_ptr<const Stream> stream_;  // shared by the tops of the same rows
};

// An encoder that keeps its libdeflate compressor and its working buffers from one image to the next. encodePng
// makes a new one per call; a loop over many cards that keeps one encoder saves the allocation and the first
// touch of about three bytes of memory per pixel on every card. Not for use by two threads at once: give each
// thread its own.
class PngEncoder {
 public:
  // Throws std::invalid_argument for a bad setting, std::bad_alloc when memory runs out.
  explicit PngEncoder(const PngEncoding& encoding = {});

  const PngEncoding& encoding() const { return encoding_; }

  // As encodePng, with this encoder's settings.
  std::vector<std::uint8_t> encode(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride);
  // The same into `file`, whose old contents are replaced and whose capacity is reused. On an exception `file`
  // is left empty.
  void encode(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride,
              std::vector<std::uint8_t>& file);

  // The PNG in a stream of two parts: the first min(topRows, height) rows compressed on their own, then the
  // rest. Throws as encode does, and std::invalid_argument for topRows below 1.
  void encodeSplit(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, int topRows,
                   std::vector<std::uint8_t>& file);
  // The first `rows` rows of the pixels (rows `stride` apart) compressed on their own, with this encoder's
  // settings. The top keeps `pixels` alive. Throws std::invalid_argument for a null pointer, a width or row count
  // below 1 or a stride below the width, std::bad_alloc when memory runs out.
  PngTop makeTop(std::shared_ptr<const std::uint32_t> pixels, int width, int rows, std::ptrdiff_t stride);
  // encodeSplit's file for top.rows() first rows: the top's bytes when the picture's first rows are the top's
  // (same width, level and filter, at most the picture's height), otherwise those rows compressed now.
  void encode(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, const PngTop& top,
              std::vector<std::uint8_t>& file);
  // Reads the top's rows back into `pixels` (top.width() x top.rows(), rows `stride` apart, as 0xFFRRGGBB) and
  // answers a top of the same compressed rows told by those pixels, which it keeps: they must not change
  // afterwards. Throws std::invalid_argument for a null pointer or a stride below the width, std::bad_alloc
  // when memory runs out, std::logic_error when the rows do not read back (their checksum differs).
  PngTop readTop(const PngTop& top, std::shared_ptr<std::uint32_t> pixels, std::ptrdiff_t stride);
  // Whether encode takes the top's bytes for the picture: the top holds its pixels, was made with this
  // encoder's settings, and its rows are the picture's first rows, every byte of them.
  bool fits(const PngTop& top, const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride) const;

 private:
  struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const;
  };
  struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const;
  };
  // A byte buffer that only grows, left uninitialised: every byte that is read is written first. A card's rows
  // (1.1 MB) and the room for their compressed stream are large enough for huge pages (LargeAllocator), so
  // their first touch is a page fault or two instead of hundreds; smaller images take the ordinary heap.
  struct Buffer {
    struct Free {
      std::size_t capacity;  // what was asked for: the allocator tells its kind of memory by it
      void operator()(std::uint8_t* bytes) const noexcept;
    };
    std::unique_ptr<std::uint8_t, Free> bytes;
    std::uint8_t* atLeast(std::size_t size);
  };

  // The first `rows` rows as a top's stream.
  PngTop::Stream compressTop(const std::uint32_t* pixels, int width, int rows, std::ptrdiff_t stride);
  // The file of a split stream whose first `split` rows are `head`.
  void encodeAfter(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, int split,
                   const PngTop::Stream& head, std::vector<std::uint8_t>& file);
  // The file around the zlib stream in stream_: signature, IHDR, the IDAT chunks, IEND.
  void wrap(int width, int height, std::size_t streamBytes, std::vector<std::uint8_t>& file) const;

  PngEncoding encoding_;
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor_;
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor_;  // made by the first readTop
  Buffer rows_;    // filtered rows, the compressor's input
  Buffer stream_;  // the zlib stream, split into IDAT chunks afterwards
};

}  // namespace greetcard
