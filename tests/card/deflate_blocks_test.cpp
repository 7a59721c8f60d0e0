// findFinalBlock against zlib's own reading of the same streams: zlib's inflate, asked to stop at every block
// boundary (Z_BLOCK), says where each block ends and whether the final one has begun. Streams come from
// libdeflate at every level (the encoder's own source of them) and from zlib with each of its strategies
// (fixed codes, stored blocks, flushes between blocks), over data that gives stored, fixed and dynamic blocks.
// Streams cut short or damaged are refused with an exception, never read past their end.
#include "card/deflate_blocks.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace greetcard {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What zlib finds: the final block's header bit and end bit, and the bytes inflated.
FinalBlock zlibReading(const Bytes& stream) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  Bytes sink(1 << 15);
  FinalBlock found;
  for (;;) {
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    const int result = inflate(&z, Z_BLOCK);
    if (result != Z_OK) {
      ADD_FAILURE() << "zlib could not read the stream: " << result;
      break;
    }
    const std::size_t at = (stream.size() - z.avail_in) * 8 - static_cast<std::size_t>(z.data_type & 7);
    if ((z.data_type & 128) != 0) {  // at a block boundary; 64: the final block was begun
      if ((z.data_type & 64) != 0) {
        found.end = at;
        break;
      }
      found.header = at;
    }
  }
  found.inflated = z.total_out;
  inflateEnd(&z);
  return found;
}

Bytes libdeflateStream(const Bytes& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

// zlib's raw stream of `data`, with a flush of the given kind after each third of it.
Bytes zlibStream(const Bytes& data, int level, int strategy, int flush) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, data.size()) + 64);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const std::size_t third = data.size() / 3;
  for (int part = 0; part < 3; ++part) {
    const std::size_t begin = part * third, end = part == 2 ? data.size() : begin + third;
    z.next_in = const_cast<Bytef*>(data.data() + begin);
    z.avail_in = static_cast<uInt>(end - begin);
    EXPECT_NE(deflate(&z, part == 2 ? Z_FINISH : flush), Z_STREAM_ERROR);
  }
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

struct Data {
  const char* name;
  Bytes bytes;
};

std::vector<Data> samples() {
  std::mt19937 random(2026);
  const auto make = [&random](std::size_t size, auto byte) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(byte(i, random));
    return data;
  };
  return {
      {"empty", {}},
      {"one byte", {42}},
      {"short text", make(60, [](std::size_t i, auto&) { return "a card for ana, naa and aan "[i % 28]; })},
      // Noise does not compress: stored blocks.
      {"noise", make(150000, [](std::size_t, auto& r) { return r(); })},
      // Few values, little repetition: literals under dynamic codes.
      {"four values", make(90000, [](std::size_t, auto& r) { return r() % 4; })},
      // Rows like a card's: small differences, repeats a row apart, long runs; several blocks.
      {"rows", make(700000, [](std::size_t i, auto& r) {
         const std::size_t row = i / 2101, column = i % 2101;
         return column == 0 ? 1u : ((column * 7 + row * 3) / 50 % 5 == 0 ? r() % 16 : (column / 300 + row / 40) % 3);
       })},
      {"one value", Bytes(300000, 9)},
  };
}

void expectAsZlibReadsIt(const Bytes& stream, std::size_t size) {
  const FinalBlock want = zlibReading(stream);
  const FinalBlock got = findFinalBlock(stream.data(), stream.size());
  EXPECT_EQ(got.header, want.header);
  EXPECT_EQ(got.end, want.end);
  EXPECT_EQ(got.inflated, size);
  EXPECT_EQ(want.inflated, size);
}

TEST(DeflateBlocks, FindsTheFinalBlockWhereZlibDoesInEveryLibdeflateLevel) {
  for (const Data& data : samples()) {
    for (int level = 0; level <= 12; ++level) {
      SCOPED_TRACE(std::string(data.name) + ", libdeflate level " + std::to_string(level));
      expectAsZlibReadsIt(libdeflateStream(data.bytes, level), data.bytes.size());
    }
  }
}

TEST(DeflateBlocks, FindsTheFinalBlockOfZlibsStrategiesAndFlushes) {
  struct Kind {
    const char* name;
    int level, strategy, flush;
  };
  const Kind kinds[] = {
      {"stored", 0, Z_DEFAULT_STRATEGY, Z_NO_FLUSH},
      {"fixed codes", 6, Z_FIXED, Z_NO_FLUSH},
      {"fixed codes, sync flushes", 6, Z_FIXED, Z_SYNC_FLUSH},
      {"Huffman only, full flushes", 6, Z_HUFFMAN_ONLY, Z_FULL_FLUSH},
      {"runs, partial flushes", 6, Z_RLE, Z_PARTIAL_FLUSH},
      {"best, block flushes", 9, Z_DEFAULT_STRATEGY, Z_BLOCK},
  };
  for (const Data& data : samples()) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(data.name) + ", zlib " + kind.name);
      expectAsZlibReadsIt(zlibStream(data.bytes, kind.level, kind.strategy, kind.flush), data.bytes.size());
    }
  }
}

TEST(DeflateBlocks, StreamsCutShortOrDamagedAreRefused) {
  const Data rows = samples()[5];
  const Bytes whole = libdeflateStream(rows.bytes, 3);
  // Cut anywhere before its last byte, the stream has no final end-of-block code.
  for (std::size_t size = 0; size + 1 < whole.size(); size += 997) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_THROW(findFinalBlock(cut.data(), cut.size()), std::runtime_error);
  }
  const Bytes stored = libdeflateStream(samples()[3].bytes, 0);
  struct Case {
    const char* what;
    Bytes stream;
  };
  Bytes badCheck = stored;
  badCheck[3] ^= 0x01;  // NLEN of the first stored block (header byte, LEN, NLEN)
  const Case cases[] = {
      {"no bytes", {}},
      {"reserved block type 3", {0x07}},
      {"stored block length and check disagree", badCheck},
      {"stored block longer than the stream", {0x01, 0x10, 0x00, 0xEF, 0xFF, 1, 2, 3}},
      {"all ones", Bytes(64, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(findFinalBlock(c.stream.data(), c.stream.size()), std::runtime_error);
  }
}

}  // namespace
}  // namespace greetcard
