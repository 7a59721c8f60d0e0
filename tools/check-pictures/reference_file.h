// The reference of every picture's digest, and the digest itself.
//
// A picture's digest is XXH3's 64-bit hash of its pixels, row by row from the
// top, each pixel as its 32-bit value 0xFFRRGGBB in little-endian byte order
// (so the same picture gives the same digest on a machine of either byte
// order).
//
// The reference file is binary, little-endian: the 8 bytes "GCPICT01", the
// canvas width and height (32 bits each) and the number of pictures (32
// bits), then one entry a picture in fold order: its fold (16 bits) and its
// digest (64 bits).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/canvas.h"

namespace greetcard::pictures {

std::uint64_t digestOf(const Canvas& canvas);

struct Reference {
  int width = 0, height = 0;
  std::vector<std::uint16_t> folds;    // ascending
  std::vector<std::uint64_t> digests;  // digests[k] belongs to folds[k]
};

// Reads the reference; throws std::runtime_error naming the path and what is wrong.
Reference readReference(const std::filesystem::path& path);

// Writes the reference atomically (the card library's atomic writer), so an
// earlier reference survives a failed write; throws std::runtime_error naming
// the path and the system's reason.
void writeReference(const std::filesystem::path& path, const Reference& reference);

}  // namespace greetcard::pictures
