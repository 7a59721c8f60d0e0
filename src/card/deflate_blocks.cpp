#include "card/deflate_blocks.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace greetcard {
namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kMaxLitLenSymbols = 288;  // 286 used; a fixed-code block defines 288
constexpr int kMaxDistanceSymbols = 32;  // 30 used; a header may announce 32
constexpr int kEndOfBlock = 256;
constexpr int kFirstLength = 257;
constexpr int kLengthSymbols = 29;
constexpr int kDistanceSymbols = 30;

// Extra bits after each length symbol (257..285) and each distance symbol (0..29); RFC 1951, 3.2.5.
constexpr std::array<std::uint8_t, kLengthSymbols> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, kLengthSymbols> kLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, kDistanceSymbols> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                                       6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code lengths of its code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

[[noreturn]] void invalid(const std::string& what) { throw std::runtime_error("deflate stream: " + what); }

// The stream's bits, lowest first, at least 56 of them buffered after refill().
class BitReader {
 public:
  BitReader(const std::uint8_t* stream, std::size_t size) : start_(stream), next_(stream), end_(stream + size) {}

  void refill() {
    if (end_ - next_ >= 8) {
      // Eight bytes at once; only the whole bytes that fit are counted as read, and the bits above them are
      // those bytes again on the next refill.
      std::uint64_t word;
      std::memcpy(&word, next_, sizeof word);
      bits_ |= word << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      if (next_ < end_) {
        bits_ |= static_cast<std::uint64_t>(*next_++) << count_;
      } else if (++pastEnd_ > 8) {
        invalid("it ends before its final block");  // a whole refill of nothing but the zeros after the end
      }
      count_ += 8;
    }
  }
  std::uint64_t peek() const { return bits_; }
  int buffered() const { return count_; }
  void drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }
  unsigned take(int n) {
    if (count_ < n) refill();
    const auto value = static_cast<unsigned>(bits_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return value;
  }
  // Bits read so far.
  std::size_t position() const { return (static_cast<std::size_t>(next_ - start_) + pastEnd_) * 8 - count_; }
  // Skips `bytes` whole bytes from a byte boundary (a stored block's contents).
  void skipBytes(std::size_t bytes) {
    while (bytes > 0 && count_ >= 8) {
      drop(8);
      --bytes;
    }
    if (bytes > static_cast<std::size_t>(end_ - next_)) invalid("a stored block runs past its end");
    next_ += bytes;
    // Bits above the buffered ones came from bytes just skipped.
    bits_ &= count_ == 0 ? 0 : ~std::uint64_t{0} >> (64 - count_);
  }
  // The state, for a loop that keeps it in registers.
  struct State {
    const std::uint8_t* next;
    std::uint64_t bits;
    int count;
  };
  State state() const { return {next_, bits_, count_}; }
  void restore(const State& s) {
    next_ = s.next;
    bits_ = s.bits;
    count_ = s.count;
  }
  const std::uint8_t* end() const { return end_; }
  bool overran() const { return position() > static_cast<std::size_t>(end_ - start_) * 8; }

 private:
  const std::uint8_t* start_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  std::size_t pastEnd_ = 0;  // zero bytes put in the buffer after the end
};

// A canonical Huffman code: a table of the codes up to kFastBits long, indexed by the next kFastBits bits, and
// the counts and sorted symbols that decode longer ones a bit at a time.
template <int kFastBits, int kSymbols>
class HuffmanCode {
 public:
  void build(const std::uint8_t* lengths, int symbols) {
    count_.fill(0);
    for (int s = 0; s < symbols; ++s) ++count_[lengths[s]];
    count_[0] = 0;
    int left = 1;  // codes of the current length still free
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      left = 2 * left - count_[length];
      if (left < 0) invalid("a Huffman code has more codes than fit");
    }
    std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
    for (int length = 1; length <= kMaxCodeBits; ++length) offset[length + 1] = offset[length] + count_[length];
    for (int s = 0; s < symbols; ++s) {
      if (lengths[s] != 0) sorted_[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
    fast_.fill(0);
    std::array<unsigned, kMaxCodeBits + 1> next{};
    unsigned code = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      code = (code + count_[length - 1]) << 1;
      next[length] = code;
    }
    for (int s = 0; s < symbols; ++s) {
      const int length = lengths[s];
      if (length == 0) continue;
      const unsigned first = next[length]++;
      if (length > kFastBits) continue;
      // Codes are sent highest bit first, into a stream read lowest bit first: the table is indexed reversed.
      unsigned reversed = 0;
      for (int bit = 0; bit < length; ++bit) reversed |= ((first >> bit) & 1u) << (length - 1 - bit);
      for (unsigned index = reversed; index < fast_.size(); index += 1u << length) {
        fast_[index] = static_cast<std::uint16_t>(s << 4 | length);
      }
    }
  }

  // The next symbol; needs kMaxCodeBits bits buffered.
  int decode(BitReader& in) const {
    const unsigned entry = fast_[in.peek() & (fast_.size() - 1)];
    if ((entry & 15u) != 0) {
      in.drop(static_cast<int>(entry & 15u));
      return static_cast<int>(entry >> 4);
    }
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= kMaxCodeBits; ++length) {
      code |= static_cast<int>(in.take(1));
      const int count = count_[length];
      if (code - count < first) return sorted_[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    invalid("a code that its table does not hold");
  }

 const std::array<std::uint16_t, 1u << kFastBits>& fast() const { return fast_; }

 private:
  std::array<std::uint16_t, 1u << kFastBits> fast_{};  // symbol << 4 | length, 0 for a longer code
  std::array<std::uint16_t, kMaxCodeBits + 1> count_{};
  std::array<std::uint16_t, kSymbols> sorted_{};
};

using LitLenCode = HuffmanCode<11, kMaxLitLenSymbols>;
using DistanceCode = HuffmanCode<9, kMaxDistanceSymbols>;

// The skip loop's tables: for each value of the next 11 (literal/length) or 9 (distance) bits, what the symbol
// there costs in bits, codes and extra bits together, with what a length symbol adds to the inflated bytes.
struct SkipTables {
  // Literal/length entry: bits 0-4 the bits taken (code and extra bits), 5-8 the code's length, 9 a match
  // follows, 10 anything else (end of block, a longer code, an undefined symbol), 11-14 extra bits, 16-24 the
  // bytes it stands for less its extra bits.
  static constexpr std::uint32_t kMatch = 1u << 9, kOther = 1u << 10;
  std::array<std::uint32_t, 1u << 11> litLen{};
  // Distance entry: bits 0-4 the bits taken, 5 a longer code or an undefined symbol.
  static constexpr std::uint16_t kDistanceOther = 1u << 5;
  std::array<std::uint16_t, 1u << 9> distance{};
};

using CodeLengthCode = HuffmanCode<7, 19>;

// Reads a dynamic block's header into the two codes.
void readDynamicCodes(BitReader& in, LitLenCode& litLen, DistanceCode& distance) {
  const int litLenSymbols = static_cast<int>(in.take(5)) + 257;
  const int distanceSymbols = static_cast<int>(in.take(5)) + 1;
  const int codeLengthSymbols = static_cast<int>(in.take(4)) + 4;
  if (litLenSymbols > 286) invalid("a block announces more than 286 literal/length codes");
  std::array<std::uint8_t, 19> codeLengthLengths{};
  for (int i = 0; i < codeLengthSymbols; ++i) codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.take(3));
  CodeLengthCode codeLengths;
  codeLengths.build(codeLengthLengths.data(), 19);

  std::array<std::uint8_t, kMaxLitLenSymbols + kMaxDistanceSymbols> lengths{};
  const int total = litLenSymbols + distanceSymbols;
  for (int i = 0; i < total;) {
    if (in.buffered() < kMaxCodeBits) in.refill();
    const int symbol = codeLengths.decode(in);
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t repeated = 0;
    int times = 0;
    if (symbol == 16) {
      if (i == 0) invalid("a block repeats a code length before the first");
      repeated = lengths[i - 1];
      times = 3 + static_cast<int>(in.take(2));
    } else if (symbol == 17) {
      times = 3 + static_cast<int>(in.take(3));
    } else {
      times = 11 + static_cast<int>(in.take(7));
    }
    if (i + times > total) invalid("a block gives more code lengths than it announced");
    while (times-- > 0) lengths[i++] = repeated;
  }
  if (lengths[kEndOfBlock] == 0) invalid("a block's code has no end-of-block symbol");
  litLen.build(lengths.data(), litLenSymbols);
  distance.build(lengths.data() + litLenSymbols, distanceSymbols);
}

void fixedCodes(LitLenCode& litLen, DistanceCode& distance) {
  std::array<std::uint8_t, kMaxLitLenSymbols> lengths{};
  std::fill(lengths.begin(), lengths.begin() + 144, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  std::fill(lengths.begin() + 280, lengths.end(), 8);
  litLen.build(lengths.data(), kMaxLitLenSymbols);
  std::array<std::uint8_t, kDistanceSymbols> distances;
  distances.fill(5);
  distance.build(distances.data(), kDistanceSymbols);
}

void buildSkipTables(const LitLenCode& litLen, const DistanceCode& distance, SkipTables& tables) {
  for (std::size_t i = 0; i < tables.litLen.size(); ++i) {
    const unsigned entry = litLen.fast()[i], length = entry & 15u, symbol = entry >> 4;
    if (length == 0 || symbol == kEndOfBlock || symbol >= kFirstLength + kLengthSymbols) {
      tables.litLen[i] = SkipTables::kOther;
    } else if (symbol < kEndOfBlock) {
      tables.litLen[i] = length | length << 5 | 1u << 16;
    } else {
      const unsigned extra = kLengthExtra[symbol - kFirstLength];
      tables.litLen[i] = (length + extra) | length << 5 | SkipTables::kMatch | extra << 11 |
                         static_cast<std::uint32_t>(kLengthBase[symbol - kFirstLength]) << 16;
    }
  }
  for (std::size_t i = 0; i < tables.distance.size(); ++i) {
    const unsigned entry = distance.fast()[i], length = entry & 15u, symbol = entry >> 4;
    tables.distance[i] = length == 0 || symbol >= kDistanceSymbols
                             ? SkipTables::kDistanceOther
                             : static_cast<std::uint16_t>(length + kDistanceExtra[symbol]);
  }
}

// Skips a distance code and its extra bits, decoded the careful way.
void skipDistance(BitReader& in, const DistanceCode& distance) {
  if (in.buffered() < kMaxCodeBits) in.refill();
  const int symbol = distance.decode(in);
  if (symbol >= kDistanceSymbols) invalid("distance symbol " + std::to_string(symbol) + " is not defined");
  in.take(kDistanceExtra[symbol]);
}

// Skips a length's extra bits and the distance after it, decoded the careful way; returns the length.
std::size_t skipMatch(BitReader& in, int symbol, const DistanceCode& distance) {
  const int length = symbol - kFirstLength;
  if (length >= kLengthSymbols) invalid("length symbol " + std::to_string(symbol) + " is not defined");
  const std::size_t bytes = kLengthBase[length] + in.take(kLengthExtra[length]);
  skipDistance(in, distance);
  return bytes;
}

// Skips a Huffman-coded block's symbols up to its end-of-block code; returns the bytes they stand for. The
// common symbols take no branch on their kind: a literal and a match differ only in the bits they take.
std::size_t skipSymbols(BitReader& in, const LitLenCode& litLen, const DistanceCode& distance,
                        const SkipTables& tables) {
  std::size_t bytes = 0;
  for (;;) {
    // While 16 bytes or more are left: the reader's state in registers, refilled on every symbol without a
    // branch, each symbol taking at most 48 bits of the 56 or more buffered.
    BitReader::State s = in.state();
    if (in.end() - s.next >= 16) {
      const std::uint8_t* const stop = in.end() - 16;
      while (s.next <= stop) {
        std::uint64_t word;
        std::memcpy(&word, s.next, sizeof word);
        s.bits |= word << s.count;
        s.next += (63 - s.count) >> 3;
        s.count |= 56;
        const std::uint32_t entry = tables.litLen[s.bits & (tables.litLen.size() - 1)];
        if ((entry & SkipTables::kOther) != 0) break;
        const unsigned codeLength = (entry >> 5) & 15u, extra = (entry >> 11) & 15u;
        bytes += (entry >> 16) + ((s.bits >> codeLength) & ((1u << extra) - 1));
        s.bits >>= entry & 31u;
        s.count -= static_cast<int>(entry & 31u);
        const std::uint32_t match = 0u - ((entry >> 9) & 1u);  // all ones after a length, else zero
        const std::uint16_t next = tables.distance[s.bits & (tables.distance.size() - 1)];
        if ((next & SkipTables::kDistanceOther & match) != 0) {
          in.restore(s);
          skipDistance(in, distance);
          s = in.state();
          continue;
        }
        const unsigned taken = next & 31u & match;
        s.bits >>= taken;
        s.count -= static_cast<int>(taken);
      }
      in.restore(s);
    }
    // Near the end, and for end of block and rare codes: one symbol the careful way.
    if (in.buffered() < 48) in.refill();
    const int symbol = litLen.decode(in);
    if (symbol == kEndOfBlock) return bytes;
    bytes += symbol < kEndOfBlock ? 1 : skipMatch(in, symbol, distance);
  }
}

}  // namespace

FinalBlock findFinalBlock(const std::uint8_t* stream, std::size_t size) {
  BitReader in(stream, size);
  LitLenCode litLen;
  DistanceCode distance;
  SkipTables tables;
  FinalBlock found;
  for (;;) {
    const std::size_t header = in.position();
    const bool final = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.take(static_cast<int>((8 - in.position() % 8) % 8));  // to the byte boundary
      const unsigned length = in.take(16);
      if (in.take(16) != (length ^ 0xFFFFu)) invalid("a stored block's length does not match its check");
      in.skipBytes(length);
      found.inflated += length;
    } else if (type == 1 || type == 2) {
      if (type == 1) {
        fixedCodes(litLen, distance);
      } else {
        readDynamicCodes(in, litLen, distance);
      }
      buildSkipTables(litLen, distance, tables);
      found.inflated += skipSymbols(in, litLen, distance, tables);
    } else {
      invalid("block type 3 is reserved");
    }
    if (in.overran()) invalid("it ends before its final block");
    if (final) {
      found.header = header;
      found.end = in.position();
      return found;
    }
  }
}

}  // namespace greetcard
