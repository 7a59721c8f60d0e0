// deflate_blocks: where the final block of a raw deflate stream (RFC 1951) starts and ends.
//
// USAGE
//   #include "card/deflate_blocks.h"
//
//   const greetcard::FinalBlock last = greetcard::findFinalBlock(stream, size);
//   // last.header: the bit where the final block's header (its BFINAL bit) is;
//   // last.end: the bit after its end-of-block code; last.inflated: bytes the whole stream inflates to.
//
// WHY
//   libdeflate compresses whole buffers only: its stream always ends in a final block. Clearing that block's
//   BFINAL bit and closing it with an empty stored block lets another stream's blocks follow it, which is how a
//   PNG made of several compressed parts is put together (png_encoder.h). libdeflate does not tell where its
//   blocks begin, so this walks them: block headers and Huffman tables are read, every symbol is decoded and
//   skipped, nothing is written out. Bits count from bit 0 of byte 0, lowest bit first, as deflate packs them.
//
// ERRORS
//   std::runtime_error naming the fault for a stream that is not valid deflate (a bad block type, a bad code
//   table, a stored block's length check, a stream that ends before its final block). Nothing past `size` is
//   read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace greetcard {

struct FinalBlock {
  std::size_t header = 0;    // the final block's first bit, BFINAL
  std::size_t end = 0;       // the bit after its end-of-block code (or after its stored bytes)
  std::size_t inflated = 0;  // bytes the stream inflates to
};

FinalBlock findFinalBlock(const std::uint8_t* stream, std::size_t size);

}  // namespace greetcard
