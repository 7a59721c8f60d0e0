// The raster canvas every card is painted on: 32-bit opaque pixels
// (0xFFRRGGBB, the layout Qt's RGB32 images use), lines by a rule whose every
// pixel follows from its step number alone, so that a line drawn in pieces,
// or into row bands by several threads, paints the same pixels.
#pragma once

#include <algorithm>
#include <bit>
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
// painting strokes last-first (see Canvas::lineBehind): a bit a pixel, a bit
// a row that still has an unpainted pixel, and for each column the top of
// its painted foot, the run of painted pixels that reaches the band's last
// row. Strokes come last-first from the bottom of the scan up, so the
// painted part grows upwards as a foot under a ragged edge with few holes: a
// step needs testing only above its column's foot, and a stroke that lies
// wholly on or below the feet of its columns is passed over with one test.
class UnpaintedRows {
 public:
  // Columns per group whose highest foot top is kept, for that one test.
  static constexpr int kGroupColumns = 32;

  // Rows [rowBegin, rowEnd) of a canvas `width` pixels wide, all unpainted.
  UnpaintedRows(int width, int rowBegin, int rowEnd);

  int rowBegin() const { return rowBegin_; }
  int rowEnd() const { return rowEnd_; }
  // The last row of the band that still has an unpainted pixel (rowBegin - 1
  // when none has): a stroke's rows below it are all painted.
  int lastOpenRow() const { return lastOpenRow_; }

  // The first row from `row` down to `last` (both inside the band) that
  // still has an unpainted pixel, or last + 1 when none has.
  int firstOpenFrom(int row, int last) const {
    int r = row - rowBegin_;
    const int end = last - rowBegin_ + 1;
    while (r < end) {
      const std::uint64_t word = openRows_[static_cast<std::size_t>(r / kWordBits)] >> (r % kWordBits);
      if (word != 0) return std::min(r + std::countr_zero(word), end) + rowBegin_;
      r = (r / kWordBits + 1) * kWordBits;
    }
    return end + rowBegin_;
  }
  // The last row from `row` up to `first` (both inside the band) that still
  // has an unpainted pixel, or first - 1 when none has.
  int lastOpenFrom(int row, int first) const {
    int r = row - rowBegin_;
    const int stop = first - rowBegin_ - 1;
    while (r > stop) {
      const std::uint64_t word = openRows_[static_cast<std::size_t>(r / kWordBits)] << (kWordBits - 1 - r % kWordBits);
      if (word != 0) return std::max(r - std::countl_zero(word), stop) + rowBegin_;
      r = (r / kWordBits) * kWordBits - 1;
    }
    return stop + rowBegin_;
  }

  // Per column of the canvas, the top row of its painted foot: the column's
  // pixels from there to the band's last row are all painted (rowEnd when
  // its last one is not).
  const int* feet() const { return foot_.data(); }
  // The highest foot top of the columns from `column0` to `column1`, judged
  // by whole groups (it may be that of a column of their groups beyond them).
  int highestFoot(int column0, int column1) const {
    int top = groupFoot_[static_cast<std::size_t>(column0 / kGroupColumns)];
    for (int g = column0 / kGroupColumns + 1; g <= column1 / kGroupColumns; ++g) {
      top = std::max(top, groupFoot_[static_cast<std::size_t>(g)]);
    }
    return top;
  }

  // Whether the pixel `index` (row x width + column of the canvas) is painted.
  bool painted(std::ptrdiff_t index) const {
    const auto bit = static_cast<std::size_t>(index - firstIndex_);
    return (bits_[bit / kWordBits] >> (bit % kWordBits)) & 1u;
  }
  // Marks the pixel at (column, row), inside the band and not painted yet,
  // painted.
  void paint(int column, int row);

 private:
  static constexpr int kWordBits = 64;
  int width_;
  int rowBegin_;
  int rowEnd_;
  int lastOpenRow_;
  std::ptrdiff_t firstIndex_;            // index of the band's first pixel
  std::vector<std::uint64_t> bits_;      // a bit per pixel of the band, set when painted
  std::vector<int> rowCount_;            // unpainted pixels per row of the band
  std::vector<std::uint64_t> openRows_;  // a bit per row of the band that has some
  std::vector<int> foot_;                // per column, the top row of its painted foot
  std::vector<int> groupFoot_;           // per group of columns, the highest of their foot tops
  std::vector<int> groupAtHighest_;      // per group, how many of its columns have that highest top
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
  void lineBehind(const Stroke& s, std::uint32_t colour, UnpaintedRows& unpainted) {
    // Most strokes of a card lie on or below the feet of their columns:
    // they are passed over here, without a call.
    const int top = std::max(std::min(s.y0, s.y1), unpainted.rowBegin());
    const int bottom = std::min(std::max(s.y0, s.y1), unpainted.lastOpenRow());
    const int left = std::max(std::min(s.x0, s.x1), 0), right = std::min(std::max(s.x0, s.x1), width_ - 1);
    if (top > bottom || left > right) return;
    const int foot = unpainted.highestFoot(left, right);
    if (top < foot) lineAboveFeet(s, colour, unpainted, top, std::min(bottom, foot - 1));
  }

  bool operator==(const Canvas& other) const = default;

 private:
  // lineBehind for a stroke that may reach above the feet of its columns,
  // in its rows from `top` to `bottom` (inside the band), below which
  // every column it crosses is painted.
  void lineAboveFeet(const Stroke& s, std::uint32_t colour, UnpaintedRows& unpainted, int top, int bottom);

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
