// The raster canvas every card is painted on: 32-bit opaque pixels
// (0xFFRRGGBB, the layout Qt's RGB32 images use), lines by a rule whose every
// pixel follows from its step number alone, so that a line drawn in pieces,
// or into row bands by several threads, paints the same pixels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/platform/large_buffer.h"

namespace greetcard {

// A line with whole-pixel end points (the end point itself is not painted).
struct Stroke {
  int x0, y0, x1, y1;
};

inline constexpr std::uint32_t kBlack = 0xFF000000u;
inline constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
// What reading a pixel outside the canvas gives; setting it changes nothing.
inline constexpr std::int64_t kOutside = -1;

// Which pixels of a band of rows of a canvas are painted already, for
// painting strokes last-first: a bit a pixel (small enough to stay in the
// cache while the canvas does not), and counts of the pixels still unpainted
// in each row and in each tile of kTileRows rows by at least
// kTileColumns columns (as many as it takes for 64 tiles to span the row), so that a
// stroke whose rows are all painted is skipped whole and a run of its steps
// whose tiles are all painted is passed over with one test.
class UnpaintedRows {
 public:
  static constexpr int kTileRows = 16;
  static constexpr int kTileColumns = 64;

  // Rows [rowBegin, rowEnd) of a canvas `width` pixels wide, all unpainted.
  UnpaintedRows(int width, int rowBegin, int rowEnd);

  int rowBegin() const { return rowBegin_; }
  int rowEnd() const { return rowEnd_; }

  // Whether any row from `first` to `last` (both included, clipped to the
  // band) still has an unpainted pixel.
  bool anyIn(int first, int last) const {
    first = std::max(first, rowBegin_) - rowBegin_;
    last = std::min(last, rowEnd_ - 1) - rowBegin_;
    if (first > last) return false;
    const int firstWord = first / kWordBits, lastWord = last / kWordBits;
    const std::uint64_t fromFirst = ~std::uint64_t{0} << (first % kWordBits);
    const std::uint64_t toLast = ~std::uint64_t{0} >> (kWordBits - 1 - last % kWordBits);
    if (firstWord == lastWord) return (openRows_[firstWord] & fromFirst & toLast) != 0;
    if ((openRows_[firstWord] & fromFirst) != 0 || (openRows_[lastWord] & toLast) != 0) return true;
    for (int word = firstWord + 1; word < lastWord; ++word) {
      if (openRows_[word] != 0) return true;
    }
    return false;
  }

  // Whether any pixel of the box of rows [row0, row1] and columns
  // [column0, column1] (all inside the band and the canvas) is unpainted,
  // judged by whole tiles: true may also mean only that a tile the box
  // touches has one.
  bool anyInBox(int row0, int row1, int column0, int column1) const {
    const int tileRow1 = (row1 - rowBegin_) / kTileRows;
    // The tiles from column0's to column1's, as bits of a tile row's mask.
    const std::uint64_t columns = (~std::uint64_t{0} >> (kWordBits - 1 - (column1 >> tileShift_))) &
                                  (~std::uint64_t{0} << (column0 >> tileShift_));
    for (int tileRow = (row0 - rowBegin_) / kTileRows; tileRow <= tileRow1; ++tileRow) {
      if ((openTiles_[tileRow] & columns) != 0) return true;
    }
    return false;
  }

  // Whether the pixel `index` (row x width + column of the canvas) is painted.
  bool painted(std::ptrdiff_t index) const {
    const auto bit = static_cast<std::size_t>(index - firstIndex_);
    return (bits_[bit / kWordBits] >> (bit % kWordBits)) & 1u;
  }
  // Marks the pixel `index` painted.
  void paint(std::ptrdiff_t index);

 private:
  static constexpr int kWordBits = 64;
  int width_;
  int rowBegin_;
  int rowEnd_;
  int tileShift_;     // a tile is 2^tileShift_ columns wide
  int tilesPerRow_;
  std::ptrdiff_t firstIndex_;        // index of the band's first pixel
  std::vector<std::uint64_t> bits_;  // a bit per pixel of the band, set when painted
  std::vector<int> rowCount_;        // unpainted pixels per row of the band
  std::vector<std::uint64_t> openRows_;  // a bit per row of the band that has some
  std::vector<int> tileCount_;       // unpainted pixels per tile of the band
  std::vector<std::uint64_t> openTiles_;  // per tile row, a bit per tile that has some
};

class Canvas {
 public:
  // A canvas of the size, every pixel `fill` (black unless said otherwise).
  Canvas(int width, int height, std::uint32_t fill = kBlack);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::uint32_t* data() const { return pixels_.data(); }
  std::uint32_t* data() { return pixels_.data(); }

  // Fills every pixel with one colour.
  void fill(std::uint32_t colour);

  // Colour at (x, y), or kOutside beyond the edges.
  std::int64_t pixel(int x, int y) const;
  // Sets (x, y); a position outside the canvas, or the colour kOutside, does nothing.
  void setPixel(int x, int y, std::int64_t colour);

  // Draws the stroke: rounds nothing (the ends are whole pixels already), takes
  // N = max(|dx|, |dy|) steps and paints step k at
  // (x0 + q(k dx), y0 + q(k dy)) with q(a) = floor((2a + N) / 2N), so the end
  // point itself is not painted. Only rows in [rowBegin, rowEnd) are painted.
  // The line is clipped by steps beforehand, so its loop tests no pixel.
  void line(const Stroke& s, std::uint32_t colour, int rowBegin, int rowEnd);
  void line(const Stroke& s, std::uint32_t colour) { line(s, colour, 0, height_); }

  // Draws the stroke behind what is painted: by the same rule, but only into
  // pixels of the band of `unpainted` that it does not mark painted yet,
  // marking them. Strokes drawn last-first this way leave every pixel the
  // colour of the last stroke that reaches it, as drawing them forward with
  // line() does.
  void lineBehind(const Stroke& s, std::uint32_t colour, UnpaintedRows& unpainted);

  bool operator==(const Canvas& other) const = default;

 private:
  // The steps of the line rule inside the canvas and rows [rowBegin, rowEnd),
  // handed to `write` as pixel pointers.
  template <typename Write>
  void drawLine(const Stroke& s, int rowBegin, int rowEnd, Write write);
  // The same rule one step at a time with a test per pixel, for lines too long
  // for the fixed-point loops of line().
  template <typename Write>
  void lineExact(const Stroke& s, int rowBegin, int rowEnd, Write write);

  int width_;
  int height_;
  // In huge pages where the system offers them (LargeAllocator): the first
  // touch of a card's pixels is then one page fault, not hundreds.
  std::vector<std::uint32_t, LargeAllocator<std::uint32_t>> pixels_;
};

}  // namespace greetcard
