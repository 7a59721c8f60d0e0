#include "core/platform/canvas.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <bit>

namespace greetcard {
namespace {

// floor(a / b) and ceil(a / b) for b > 0.
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

// The minor coordinate of step k is q(k d) = floor((2 k d + N) / 2N) =
// floor(1/2 + k d / N). The fast loops keep 1/2 + k d / N as a fixed-point
// number with kFractionBits fraction bits, stepping by d / N taken as d times
// a reciprocal of N that is rounded so the step is never below d / N. Each
// step is then at most |d| <= N units of 2^-F too large (F fraction bits), so
// after k < N steps the fixed-point value lies in [exact, exact + N^2 2^-F).
// An exact value that is not whole lies at least 1/2N below the next whole
// number, so while N^2 2^-F < 1/2N, that is N^3 < 2^(F-1), the floor of the
// fixed-point value is exactly q(k d). With F = 40 that holds for N < 8192,
// and the largest value, about 2^11 pixels, still fits in 64 bits.
constexpr int kFractionBits = 40;
constexpr std::int64_t kOne = std::int64_t{1} << kFractionBits;
constexpr std::int64_t kHalf = kOne / 2;
// Longest line, in steps, drawn by the fixed-point loops (a stroke of a card
// painted at the largest scale has at most 1600); longer ones take the exact
// quotient-and-remainder path.
constexpr int kTableSteps = 2048;

struct Reciprocals {
  // up[n] = ceil(2^F / n), down[n] = floor(2^F / n), F = kFractionBits.
  std::array<std::int64_t, kTableSteps + 1> up{}, down{};
  Reciprocals() {
    for (int n = 1; n <= kTableSteps; ++n) {
      down[n] = kOne / n;
      up[n] = (kOne + n - 1) / n;
    }
  }
};
const Reciprocals kReciprocals;

// Fixed-point step d / N, rounded towards +infinity within the error the
// exactness argument above allows.
inline std::int64_t fixedStep(int d, int n) {
  return d >= 0 ? d * kReciprocals.up[n] : d * kReciprocals.down[n];
}

// Steps [first, last) of a line whose major coordinate m0 + dir k lies in [lo, hi).
inline void majorRange(int m0, int dir, int lo, int hi, std::int64_t& first, std::int64_t& last) {
  if (dir > 0) {
    first = std::max<std::int64_t>(first, lo - m0);
    last = std::min<std::int64_t>(last, hi - m0);
  } else {
    first = std::max<std::int64_t>(first, m0 - (hi - 1));
    last = std::min<std::int64_t>(last, m0 - lo + 1);
  }
}

// Narrows [first, last) to the steps whose minor coordinate c0 + q(k d) lies
// in [lo, hi). q(k d) >= L holds exactly when 2 k d >= 2 N L - N, and
// q(k d) < H exactly when 2 k d < 2 N H - N; q is monotone in k.
inline void minorRange(int c0, int d, int n, int lo, int hi, std::int64_t& first, std::int64_t& last) {
  const std::int64_t twoN = 2LL * n;
  const std::int64_t low = twoN * (lo - c0) - n;   // 2 k d >= low
  const std::int64_t high = twoN * (hi - c0) - n;  // 2 k d < high
  if (d > 0) {
    first = std::max(first, ceilDiv(low, 2LL * d));
    last = std::min(last, ceilDiv(high, 2LL * d));
  } else if (d < 0) {
    const std::int64_t e = -2LL * d;  // -2 k |d| >= low, -2 k |d| < high
    first = std::max(first, floorDiv(-high, e) + 1);
    last = std::min(last, floorDiv(-low, e) + 1);
  } else if (c0 < lo || c0 >= hi) {
    last = first;
  }
}

// Steps painted per round of the unrolled line loops.
constexpr std::int64_t kUnroll = 4;

// The unrolled loops paint the first group of four steps, then groups of four
// that end exactly at the last step: the first of these may paint again some
// steps of the first group, with the same colour, so no remainder loop (and
// no second loop exit for the branch predictor to miss) is needed.
inline std::int64_t secondGroupStart(std::int64_t count) {
  const std::int64_t rest = count % kUnroll;
  return rest == 0 ? kUnroll : rest;
}

// Paints `count` steps of a line whose x moves one pixel per step, left to
// right. `pixel` points at the leftmost step without its minor offset, `acc`
// is that step's fixed-point value. Unrolled by four, with the row offset of
// each step taken from the fixed-point value alone.
template <typename Write>
void paintXMajor(std::uint32_t* pixel, std::ptrdiff_t width, std::int64_t acc, std::int64_t step,
                 std::int64_t count, Write write) {
  const auto group = [width, step, write](std::uint32_t* p, std::int64_t a) {
    write(p + (a >> kFractionBits) * width);
    write(p + 1 + ((a + step) >> kFractionBits) * width);
    write(p + 2 + ((a + 2 * step) >> kFractionBits) * width);
    write(p + 3 + ((a + 3 * step) >> kFractionBits) * width);
  };
  if (count < kUnroll) {
    for (; count > 0; --count, ++pixel, acc += step) write(pixel + (acc >> kFractionBits) * width);
    return;
  }
  group(pixel, acc);
  const std::int64_t start = secondGroupStart(count);
  pixel += start;
  acc += start * step;
  for (count -= start; count > 0; count -= kUnroll, pixel += kUnroll, acc += kUnroll * step) {
    group(pixel, acc);
  }
}

// Paints `count` steps of a line whose y moves one row per step, top to
// bottom, from the topmost step at `pixel` (without its minor offset) with
// fixed-point value `acc`; `rowStep` is the row length.
template <typename Write>
void paintYMajor(std::uint32_t* pixel, std::ptrdiff_t rowStep, std::int64_t acc, std::int64_t step,
                 std::int64_t count, Write write) {
  const auto group = [rowStep, step, write](std::uint32_t* p, std::int64_t a) {
    write(p + (a >> kFractionBits));
    write(p + rowStep + ((a + step) >> kFractionBits));
    write(p + 2 * rowStep + ((a + 2 * step) >> kFractionBits));
    write(p + 3 * rowStep + ((a + 3 * step) >> kFractionBits));
  };
  if (count < kUnroll) {
    for (; count > 0; --count, pixel += rowStep, acc += step) write(pixel + (acc >> kFractionBits));
    return;
  }
  group(pixel, acc);
  const std::int64_t start = secondGroupStart(count);
  pixel += rowStep * start;
  acc += start * step;
  for (count -= start; count > 0; count -= kUnroll, pixel += kUnroll * rowStep, acc += kUnroll * step) {
    group(pixel, acc);
  }
}

// The steps of a line that fall inside the canvas and its rows
// [rowBegin, rowEnd): step k is at major coordinate m0 + dir k and minor
// coordinate c0 + floor((kHalf + k step) / 2^F).
struct LineSteps {
  bool xMajor;
  int m0, c0, dir;
  std::int64_t first, last;  // steps [first, last)
  std::int64_t step;         // fixed-point minor step
};

enum class Clipped { Nothing, Steps, TooLong };

Clipped clipLine(const Stroke& s, int width, int rowBegin, int rowEnd, LineSteps& out) {
  if (rowBegin >= rowEnd) return Clipped::Nothing;
  // Quick reject: every painted pixel lies inside the box of the two ends.
  if (std::max(s.x0, s.x1) < 0 || std::min(s.x0, s.x1) >= width || std::max(s.y0, s.y1) < rowBegin ||
      std::min(s.y0, s.y1) >= rowEnd) {
    return Clipped::Nothing;
  }
  const std::int64_t dx = static_cast<std::int64_t>(s.x1) - s.x0;
  const std::int64_t dy = static_cast<std::int64_t>(s.y1) - s.y0;
  const std::int64_t n64 = std::max(std::abs(dx), std::abs(dy));
  if (n64 == 0) return Clipped::Nothing;
  if (n64 > kTableSteps) return Clipped::TooLong;
  const int n = static_cast<int>(n64);
  out.xMajor = std::abs(dx) == n;
  // The major axis moves one pixel per step, the minor one follows q(k d).
  out.m0 = out.xMajor ? s.x0 : s.y0;
  out.c0 = out.xMajor ? s.y0 : s.x0;
  out.dir = (out.xMajor ? dx : dy) > 0 ? 1 : -1;
  const int d = static_cast<int>(out.xMajor ? dy : dx);
  out.first = 0;
  out.last = n;
  // Clip by steps, so that no loop tests a pixel; an axis is clipped only
  // where the stroke's ends leave it (every step lies between the ends), so
  // a stroke that stays inside the columns takes no division for them.
  const bool columnsInside = std::min(s.x0, s.x1) >= 0 && std::max(s.x0, s.x1) < width;
  const bool rowsInside = std::min(s.y0, s.y1) >= rowBegin && std::max(s.y0, s.y1) < rowEnd;
  if (out.xMajor) {
    if (!columnsInside) majorRange(out.m0, out.dir, 0, width, out.first, out.last);
    if (!rowsInside) minorRange(out.c0, d, n, rowBegin, rowEnd, out.first, out.last);
  } else {
    if (!rowsInside) majorRange(out.m0, out.dir, rowBegin, rowEnd, out.first, out.last);
    if (!columnsInside) minorRange(out.c0, d, n, 0, width, out.first, out.last);
  }
  if (out.first >= out.last) return Clipped::Nothing;
  out.step = fixedStep(d, n);
  return Clipped::Steps;
}

}  // namespace

UnpaintedRows::UnpaintedRows(int width, int rowBegin, int rowEnd)
    : width_(std::max(width, 0)),
      rowBegin_(rowBegin),
      rowEnd_(std::max(rowEnd, rowBegin)),
      lastOpenRow_(width > 0 ? rowEnd_ - 1 : rowBegin_ - 1),
      firstIndex_(static_cast<std::ptrdiff_t>(rowBegin) * width_),
      bits_((static_cast<std::size_t>(rowEnd_ - rowBegin_) * width_ + kWordBits - 1) / kWordBits),
      rowCount_(static_cast<std::size_t>(rowEnd_ - rowBegin_), width_),
      openRows_((static_cast<std::size_t>(rowEnd_ - rowBegin_) + kWordBits - 1) / kWordBits),
      foot_(static_cast<std::size_t>(width_), rowEnd_),
      groupFoot_(static_cast<std::size_t>((width_ + kGroupColumns - 1) / kGroupColumns), rowEnd_),
      groupAtHighest_(groupFoot_.size()) {
  for (std::size_t g = 0; g < groupFoot_.size(); ++g) {
    groupAtHighest_[g] = std::min(kGroupColumns, width_ - static_cast<int>(g) * kGroupColumns);
  }
  for (int row = 0; row < rowEnd_ - rowBegin_ && width_ > 0; ++row) {
    openRows_[static_cast<std::size_t>(row / kWordBits)] |= std::uint64_t{1} << (row % kWordBits);
  }
}

void UnpaintedRows::paint(int column, int row) {
  const int bandRow = row - rowBegin_;
  const auto bit = static_cast<std::size_t>(bandRow) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column);
  bits_[bit / kWordBits] |= std::uint64_t{1} << (bit % kWordBits);
  if (--rowCount_[static_cast<std::size_t>(bandRow)] == 0) {
    openRows_[static_cast<std::size_t>(bandRow / kWordBits)] &= ~(std::uint64_t{1} << (bandRow % kWordBits));
    if (row == lastOpenRow_) lastOpenRow_ = lastOpenFrom(row, rowBegin_);
  }
  std::ptrdiff_t index = static_cast<std::ptrdiff_t>(row) * width_ + column;
  int& foot = foot_[static_cast<std::size_t>(column)];
  if (row != foot - 1) return;
  // The pixel joins its column's foot, and so do the painted pixels above it.
  const int before = foot;
  do {
    --foot;
    index -= width_;
  } while (foot > rowBegin_ && painted(index));
  // The group's highest foot changes only when the last of its columns at
  // that height leaves it.
  const auto group = static_cast<std::size_t>(column / kGroupColumns);
  if (groupFoot_[group] != before || --groupAtHighest_[group] > 0) return;
  const auto first = static_cast<std::size_t>(group * kGroupColumns);
  const auto last = std::min(first + kGroupColumns, static_cast<std::size_t>(width_));
  int highest = foot_[first], at = 0;
  for (std::size_t c = first; c < last; ++c) {
    if (foot_[c] > highest) highest = foot_[c], at = 0;
    at += foot_[c] == highest ? 1 : 0;
  }
  groupFoot_[group] = highest;
  groupAtHighest_[group] = at;
}

Canvas::Canvas(int width, int height, std::uint32_t fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {}

void Canvas::fill(std::uint32_t colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }

std::int64_t Canvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kOutside;
  return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void Canvas::setPixel(int x, int y, std::int64_t colour) {
  if (colour == kOutside || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * width_ + x] = static_cast<std::uint32_t>(colour);
}

void Canvas::line(const Stroke& s, std::uint32_t colour, int rowBegin, int rowEnd) {
  drawLine(s, rowBegin, rowEnd, [colour](std::uint32_t* p) { *p = colour; });
}


template <typename Write>
void Canvas::drawLine(const Stroke& s, int rowBegin, int rowEnd, Write write) {
  LineSteps steps;
  switch (clipLine(s, width_, std::max(rowBegin, 0), std::min(rowEnd, height_), steps)) {
    case Clipped::Nothing:
      return;
    case Clipped::TooLong:
      lineExact(s, std::max(rowBegin, 0), std::min(rowEnd, height_), write);
      return;
    case Clipped::Steps:
      break;
  }
  const std::ptrdiff_t width = width_;
  std::uint32_t* const base = pixels_.data();
  const std::int64_t count = steps.last - steps.first;
  // A line never paints one pixel twice, so the order of its own steps does
  // not matter: a line running left (or up) is painted from its last step
  // back to its first, by the same loop (the fixed-point value of step k is
  // kHalf + k step either way).
  const std::int64_t from = steps.dir > 0 ? steps.first : steps.last - 1;
  const std::int64_t step = steps.dir > 0 ? steps.step : -steps.step;
  if (steps.xMajor) {
    const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(steps.c0) * width + steps.m0 + steps.dir * from;
    paintXMajor(base + index, width, kHalf + from * steps.step, step, count, write);
  } else {
    const std::ptrdiff_t index = (steps.m0 + steps.dir * from) * width + steps.c0;
    paintYMajor(base + index, width, kHalf + from * steps.step, step, count, write);
  }
}

void Canvas::lineAboveFeet(const Stroke& s, std::uint32_t colour, UnpaintedRows& unpainted, int top, int bottom) {
  // Only its rows from the first to the last that still has an unpainted
  // pixel need walking.
  const int openBottom = unpainted.lastOpenFrom(bottom, top);
  if (openBottom < top) return;
  const int openTop = unpainted.firstOpenFrom(top, openBottom);
  std::uint32_t* const base = pixels_.data();
  const std::ptrdiff_t width = width_;
  const auto paint = [colour, base, width, &unpainted](int column, int row) {
    const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(row) * width + column;
    if (unpainted.painted(index)) return;
    base[index] = colour;
    unpainted.paint(column, row);
  };
  LineSteps steps;
  switch (clipLine(s, width_, openTop, openBottom + 1, steps)) {
    case Clipped::Nothing:
      return;
    case Clipped::TooLong:
      lineExact(s, openTop, openBottom + 1, [&paint, base, width](std::uint32_t* p) {
        const std::ptrdiff_t index = p - base;
        paint(static_cast<int>(index % width), static_cast<int>(index / width));
      });
      return;
    case Clipped::Steps:
      break;
  }
  // The steps above their column's foot, gathered without a branch a step
  // (whether a step lies above the foot follows no pattern the processor
  // could guess), then each tested and painted.
  const int* const feet = unpainted.feet();
  struct Place {
    int column, row;
  };
  std::array<Place, kTableSteps> above;
  std::size_t found = 0;
  const int count = static_cast<int>(steps.last - steps.first);
  const int major0 = steps.m0 + steps.dir * static_cast<int>(steps.first), dir = steps.dir, c0 = steps.c0;
  std::int64_t acc = kHalf + steps.first * steps.step;
  const std::int64_t step = steps.step;
  if (steps.xMajor) {
    for (int k = 0, column = major0; k < count; ++k, column += dir, acc += step) {
      const int row = c0 + static_cast<int>(acc >> kFractionBits);
      above[found] = {column, row};
      found += row < feet[column] ? 1 : 0;
    }
  } else {
    for (int k = 0, row = major0; k < count; ++k, row += dir, acc += step) {
      const int column = c0 + static_cast<int>(acc >> kFractionBits);
      above[found] = {column, row};
      found += row < feet[column] ? 1 : 0;
    }
  }
  for (std::size_t n = 0; n < found; ++n) paint(above[n].column, above[n].row);
}

template <typename Write>
void Canvas::lineExact(const Stroke& s, int rowBegin, int rowEnd, Write write) {
  const std::int64_t dx = static_cast<std::int64_t>(s.x1) - s.x0;
  const std::int64_t dy = static_cast<std::int64_t>(s.y1) - s.y0;
  const std::int64_t n = std::max(std::abs(dx), std::abs(dy));
  const bool xMajor = std::abs(dx) == n;
  // Quotient and remainder of (2 k d + N) / 2N, one step at a time.
  const std::int64_t m0 = xMajor ? s.x0 : s.y0;
  const std::int64_t c0 = xMajor ? s.y0 : s.x0;
  const std::int64_t dir = (xMajor ? dx : dy) > 0 ? 1 : -1;
  const std::int64_t d = xMajor ? dy : dx;
  const std::int64_t twoN = 2 * n;
  std::int64_t q = 0, rem = n;  // q(0) = 0 with remainder N
  for (std::int64_t k = 0; k < n; ++k) {
    const std::int64_t m = m0 + dir * k, c = c0 + q;
    const std::int64_t x = xMajor ? m : c, y = xMajor ? c : m;
    if (x >= 0 && x < width_ && y >= rowBegin && y < rowEnd) {
      write(pixels_.data() + static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x));
    }
    rem += 2 * d;
    const std::int64_t carry = floorDiv(rem, twoN);
    q += carry;
    rem -= carry * twoN;
  }
}

}  // namespace greetcard
