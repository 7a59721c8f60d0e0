/*
 * Turns a canvas into a 64-bit digest and stores fold-to-digest tables in a binary file. digestOf
 * streams the pixels row by row into XXH3. writeReference lays out the header and entries with
 * putLittle, and readReference parses them back with getLittle, so the bytes are the same on any
 * host. Reading rejects a wrong magic, a size that disagrees with the stored count, or folds that
 * are not strictly ascending, and every failure throws through fail.
 */
#include "reference_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "card/atomic_file.h"

namespace greetcard::pictures {
namespace {

constexpr char kMagic[8] = {'G', 'C', 'P', 'I', 'C', 'T', '0', '1'};
// The header is 8 magic bytes plus width, height and count at 4 bytes each, so 20 bytes. Each
// entry is a 2-byte fold followed by an 8-byte digest.
constexpr std::size_t kHeaderBytes = sizeof kMagic + 3 * 4;
constexpr std::size_t kEntryBytes = 2 + 8;

void putLittle(std::string& out, std::uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFFu);
}

std::uint64_t getLittle(const std::string& in, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  // Reads from the highest byte down so the byte at `at` ends up lowest; e.g. bytes 0x34 0x12 with
  // bytes = 2 give 0x1234.
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(k)]);
  return v;
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what) {
  throw std::runtime_error("reference " + path.string() + ": " + what);
}

}  // namespace

std::uint64_t digestOf(const Canvas& canvas) {
  const std::size_t pixels = static_cast<std::size_t>(canvas.width()) * static_cast<std::size_t>(canvas.height());
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  // A row at a time, each pixel's bytes in little-endian order.
  std::vector<unsigned char> row(static_cast<std::size_t>(canvas.width()) * 4);
  const std::uint32_t* p = canvas.data();
  // Each pass consumes one full row of width pixels, so the loop runs height times.
  for (std::size_t done = 0; done < pixels; done += static_cast<std::size_t>(canvas.width())) {
    unsigned char* out = row.data();
    for (int i = 0; i < canvas.width(); ++i, ++p) {
      *out++ = static_cast<unsigned char>(*p);
      *out++ = static_cast<unsigned char>(*p >> 8);
      *out++ = static_cast<unsigned char>(*p >> 16);
      *out++ = static_cast<unsigned char>(*p >> 24);
    }
    // Feeding XXH3 row by row gives the same digest as hashing all the bytes in one call.
    XXH3_64bits_update(&state, row.data(), row.size());
  }
  return XXH3_64bits_digest(&state);
}

Reference readReference(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, std::string("cannot be opened: ") + std::strerror(errno));
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail(path, "cannot be read");
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    fail(path, "not a picture reference (its first bytes are not GCPICT01)");
  }
  Reference ref;
  ref.width = static_cast<int>(getLittle(bytes, 8, 4));
  ref.height = static_cast<int>(getLittle(bytes, 12, 4));
  const std::size_t count = getLittle(bytes, 16, 4);
  // The size must match exactly: a count of 3 needs 20 + 30 = 50 bytes. This also keeps every
  // entry offset below inside the buffer.
  if (bytes.size() != kHeaderBytes + count * kEntryBytes) {
    fail(path, "holds " + std::to_string(bytes.size()) + " bytes, its header promises " +
                   std::to_string(kHeaderBytes + count * kEntryBytes));
  }
  ref.folds.reserve(count);
  ref.digests.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = kHeaderBytes + k * kEntryBytes;
    const auto fold = static_cast<std::uint16_t>(getLittle(bytes, at, 2));
    // Using <= rather than < also rejects duplicate folds.
    if (!ref.folds.empty() && fold <= ref.folds.back()) fail(path, "its folds are not in ascending order");
    ref.folds.push_back(fold);
    ref.digests.push_back(getLittle(bytes, at + 2, 8));
  }
  return ref;
}

void writeReference(const std::filesystem::path& path, const Reference& ref) {
  std::string bytes(kMagic, sizeof kMagic);
  putLittle(bytes, static_cast<std::uint32_t>(ref.width), 4);
  putLittle(bytes, static_cast<std::uint32_t>(ref.height), 4);
  putLittle(bytes, ref.folds.size(), 4);
  // Reads digests[k] for every fold, so digests must hold at least as many entries as folds.
  for (std::size_t k = 0; k < ref.folds.size(); ++k) {
    putLittle(bytes, ref.folds[k], 2);
    putLittle(bytes, ref.digests[k], 8);
  }
  if (const Outcome<> written = writeFile(path.string(), bytes); !written) {
    fail(path, "cannot be written: " + written.failure().reason);
  }
}

}  // namespace greetcard::pictures
