#include "core/text/text_raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace greetcard {
namespace {

// ---------------------------------------------------------------------------
// From a path to polygons of 26.6 points.

// Curves are cut until each piece's control points lie this close (pixels,
// weighed by the piece's length) to its chord.
constexpr double kFlatness = 0.25;
// At most this many halvings of a curve.
constexpr int kMaxHalvings = 9;

// Rounds to the nearest whole number, halves away from zero, as the
// coordinates of a text were always rounded to 26.6.
int roundHalfAway(double d) { return static_cast<int>(d + std::copysign(0.5, d)); }

struct Point26 {
  long x, y;
};

struct Polygons {
  std::vector<Point26> points;
  std::vector<std::size_t> ends;  // the last point of each contour
};

struct Bezier {
  double x1, y1, x2, y2, x3, y3, x4, y4;

  std::pair<Bezier, Bezier> halves() const {
    const auto mid = [](double a, double b) { return (a + b) * .5; };
    const double x12 = mid(x1, x2), y12 = mid(y1, y2);
    const double x23 = mid(x2, x3), y23 = mid(y2, y3);
    const double x34 = mid(x3, x4), y34 = mid(y3, y4);
    const double x123 = mid(x12, x23), y123 = mid(y12, y23);
    const double x234 = mid(x23, x34), y234 = mid(y23, y34);
    const double x1234 = mid(x123, x234), y1234 = mid(y123, y234);
    return {{x1, y1, x12, y12, x123, y123, x1234, y1234}, {x1234, y1234, x234, y234, x34, y34, x4, y4}};
  }
};

// The polygon of a path's contours as the canvas' clip sees them: each
// contour closed, each curve cut into lines, unless it lies wholly outside
// the canvas, where its chord serves.
class PolygonMaker {
 public:
  PolygonMaker(int width, int height) : width_(width), height_(height) {}

  Polygons make(const TextPath& path) {
    const std::vector<PathElement>& e = path.elements();
    for (std::size_t k = 0; k < e.size(); ++k) {
      switch (e[k].step) {
        case PathStep::Start:
          if (k + 1 == e.size()) continue;
          close();
          start_ = points_.size();
          points_.push_back(e[k].at);
          starts_.push_back(points_.size() - 1);
          break;
        case PathStep::Line:
          points_.push_back(e[k].at);
          break;
        case PathStep::Curve:
          curveTo(e[k].at, e[k + 1].at, e[k + 2].at);
          k += 2;
          break;
        case PathStep::CurveData:
          break;
      }
    }
    close();
    Polygons out;
    out.points.reserve(points_.size());
    std::size_t nextStart = 1;
    for (std::size_t k = 0; k < points_.size(); ++k) {
      if (nextStart < starts_.size() && k == starts_[nextStart]) {
        out.ends.push_back(out.points.size() - 1);
        ++nextStart;
      }
      out.points.push_back({roundHalfAway(points_[k].x * 64), roundHalfAway(points_[k].y * 64)});
    }
    if (!out.points.empty()) out.ends.push_back(out.points.size() - 1);
    return out;
  }

 private:
  void close() {
    if (!points_.empty() && !samePoint(points_.back(), points_[start_])) points_.push_back(points_[start_]);
  }

  bool inside(PathPoint p) const { return !(p.x < 0 || p.x > width_ || p.y < 0 || p.y > height_); }

  void curveTo(PathPoint c1, PathPoint c2, PathPoint end) {
    if (points_.empty()) return;
    const PathPoint from = points_.back();
    const Bezier curve{from.x, from.y, c1.x, c1.y, c2.x, c2.y, end.x, end.y};
    if (!inside(end)) {
      const double minX = std::min({curve.x1, curve.x2, curve.x3, curve.x4});
      const double maxX = std::max({curve.x1, curve.x2, curve.x3, curve.x4});
      const double minY = std::min({curve.y1, curve.y2, curve.y3, curve.y4});
      const double maxY = std::max({curve.y1, curve.y2, curve.y3, curve.y4});
      const double right = minX + (maxX - minX), bottom = minY + (maxY - minY);
      const bool meets = minX != right && minY != bottom && !(minX >= width_ || 0 >= right) &&
                         !(minY >= height_ || 0 >= bottom);
      if (!meets) {
        points_.push_back(end);
        return;
      }
    }
    flatten(curve);
  }

  // Cuts the curve in halves, the first half first, until each piece is flat
  // enough or has been halved kMaxHalvings times, and adds each piece's end.
  void flatten(const Bezier& curve) {
    std::array<Bezier, kMaxHalvings + 1> stack;
    std::array<int, kMaxHalvings + 1> levels{};
    stack[0] = curve;
    levels[0] = kMaxHalvings;
    int top = 0;
    while (top >= 0) {
      Bezier* b = &stack[static_cast<std::size_t>(top)];
      const double dy = b->y4 - b->y1;
      const double dx = b->x4 - b->x1;
      double length = std::abs(dx) + std::abs(dy);
      double distance;
      if (length > 1.) {
        distance = std::abs(dx * (b->y1 - b->y2) - dy * (b->x1 - b->x2)) +
                   std::abs(dx * (b->y1 - b->y3) - dy * (b->x1 - b->x3));
      } else {
        distance = std::abs(b->x1 - b->x2) + std::abs(b->y1 - b->y2) + std::abs(b->x1 - b->x3) +
                   std::abs(b->y1 - b->y3);
        length = 1.;
      }
      if (distance < kFlatness * length || levels[static_cast<std::size_t>(top)] == 0) {
        points_.push_back({b->x4, b->y4});
        --top;
      } else {
        std::tie(b[1], b[0]) = b->halves();
        levels[static_cast<std::size_t>(top) + 1] = --levels[static_cast<std::size_t>(top)];
        ++top;
      }
    }
  }

  int width_, height_;
  std::vector<PathPoint> points_;
  std::vector<std::size_t> starts_;
  std::size_t start_ = 0;
};

// ---------------------------------------------------------------------------
// The coverage of each pixel, from the polygons' lines.

constexpr int kSubBits = 8;  // subpixel precision: 1/256 of a pixel
constexpr long kOnePixel = 1L << kSubBits;
long whole(long v) { return v >> kSubBits; }
long fraction(long v) { return v & (kOnePixel - 1); }
long upscale(long v26) { return v26 * (kOnePixel >> 6); }

// Quotient and a remainder that is never negative.
void divMod(long dividend, long divisor, long& quotient, long& remainder) {
  quotient = dividend / divisor;
  remainder = dividend % divisor;
  if (remainder < 0) {
    --quotient;
    remainder += divisor;
  }
}

// How far a line moves along one axis as it crosses the cells of the other:
// to the edge of the cell it starts in, then a whole cell at a time, each
// step exact, its remainder carried on so that the steps add up.
class CellSteps {
 public:
  // `start`: where the line starts within its cell on the crossed axis;
  // `crossed` and `moved`: how far it goes on each axis (crossed != 0).
  CellSteps(long start, long crossed, long moved) {
    long p;
    if (crossed > 0) {
      p = (kOnePixel - start) * moved;
      edge_ = kOnePixel;
      step_ = 1;
      span_ = crossed;
    } else {
      p = start * moved;
      edge_ = 0;
      step_ = -1;
      span_ = -crossed;
    }
    divMod(p, span_, first_, mod_);
    divMod(kOnePixel * moved, span_, lift_, rem_);
  }
  long edge() const { return edge_; }  // the edge a cell is left by: 0 or kOnePixel
  long step() const { return step_; }  // the next cell: +1 or -1
  long first() const { return first_; }  // the move to the first edge
  // The move across the next whole cell.
  long next() {
    long delta = lift_;
    mod_ += rem_;
    if (mod_ >= span_) {
      mod_ -= span_;
      ++delta;
    }
    return delta;
  }

 private:
  long edge_, step_, span_;
  long first_, mod_, lift_, rem_;
};

// The cells of the pixels a polygon's lines cross, each with the signed
// height its lines climb through it (cover) and twice the area left of
// them (area), both in subpixels; a column to the left of the canvas
// gathers what crosses left of it, since it covers the pixels to its right.
// Pixels are taken from the polygons' box within the canvas.
class Coverage {
 public:
  Coverage(const Polygons& polygons, int width, int height) {
    long minX = polygons.points.front().x, maxX = minX, minY = polygons.points.front().y, maxY = minY;
    for (const Point26& p : polygons.points) {
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    minEx_ = minX >> 6, minEy_ = minY >> 6;
    maxEx_ = (maxX + 63) >> 6, maxEy_ = (maxY + 63) >> 6;
    if (maxEx_ <= 0 || minEx_ >= width || maxEy_ <= 0 || minEy_ >= height) return;
    minEx_ = std::max(minEx_, 0L), minEy_ = std::max(minEy_, 0L);
    maxEx_ = std::min(maxEx_, static_cast<long>(width)), maxEy_ = std::min(maxEy_, static_cast<long>(height));
    countEx_ = maxEx_ - minEx_;
    countEy_ = maxEy_ - minEy_;
    cells_.assign(static_cast<std::size_t>((countEx_ + 1) * countEy_), Cell{});
    std::size_t first = 0;
    for (const std::size_t last : polygons.ends) {
      moveTo(polygons.points[first]);
      for (std::size_t k = first + 1; k <= last; ++k) lineTo(polygons.points[k]);
      lineTo(polygons.points[first]);
      first = last + 1;
    }
    if (!invalid_) record();
  }

  // Calls paint(x, y, coverage) for every pixel with a coverage of 1 to 255,
  // the contours counted even-odd.
  template <typename Paint>
  void sweep(Paint&& paint) const {
    for (long row = 0; row < countEy_; ++row) {
      const Cell* cells = &cells_[static_cast<std::size_t>(row * (countEx_ + 1))];
      long cover = 0;
      for (long column = -1; column < countEx_; ++column) {
        const Cell& cell = cells[column + 1];
        cover += cell.cover;
        const long area = cover * (kOnePixel * 2) - cell.area;
        if (column < 0 || area == 0) continue;
        int coverage = static_cast<int>(area >> (kSubBits * 2 + 1 - 8));
        if (coverage < 0) coverage = -coverage;
        coverage &= 511;
        if (coverage > 256) coverage = 512 - coverage;
        else if (coverage == 256) coverage = 255;
        if (coverage != 0) paint(static_cast<int>(column + minEx_), static_cast<int>(row + minEy_), coverage);
      }
    }
  }

 private:
  struct Cell {
    long area = 0;
    long cover = 0;
  };

  void record() {
    if ((area_ | cover_) == 0) return;
    Cell& cell = cells_[static_cast<std::size_t>(ey_ * (countEx_ + 1) + ex_ + 1)];
    cell.area += area_;
    cell.cover += cover_;
  }

  // Makes the pixel (ex, ey) the current cell; one left of the box stands
  // for every pixel left of it, one right of it is not kept.
  void setCell(long ex, long ey) {
    ey -= minEy_;
    if (ex > maxEx_) ex = maxEx_;
    ex -= minEx_;
    if (ex < 0) ex = -1;
    if (ex != ex_ || ey != ey_) {
      if (!invalid_) record();
      area_ = 0;
      cover_ = 0;
      ex_ = ex;
      ey_ = ey;
    }
    invalid_ = static_cast<unsigned long>(ey) >= static_cast<unsigned long>(countEy_) || ex >= countEx_;
  }

  void startCell(long ex, long ey) {
    if (ex > maxEx_) ex = maxEx_;
    if (ex < minEx_) ex = minEx_ - 1;
    area_ = 0;
    cover_ = 0;
    ex_ = ex - minEx_;
    ey_ = ey - minEy_;
    invalid_ = false;
    setCell(ex, ey);
  }

  void moveTo(Point26 to) {
    if (!invalid_) record();
    const long x = upscale(to.x), y = upscale(to.y);
    startCell(whole(x), whole(y));
    x_ = x;
    y_ = y;
  }

  void lineTo(Point26 to) { line(upscale(to.x), upscale(to.y)); }

  // A piece of a line within the pixel row `ey`, from (x1, y1) to (x2, y2),
  // the y's within the row.
  void scanline(long ey, long x1, long y1, long x2, long y2) {
    long ex1 = whole(x1);
    const long ex2 = whole(x2);
    if (y1 == y2) {
      setCell(ex2, ey);
      return;
    }
    long fx1 = fraction(x1);
    const long fx2 = fraction(x2);
    if (ex1 != ex2) {
      CellSteps steps(fx1, x2 - x1, y2 - y1);
      long delta = steps.first();
      area_ += (fx1 + steps.edge()) * delta;
      cover_ += delta;
      y1 += delta;
      ex1 += steps.step();
      setCell(ex1, ey);
      while (ex1 != ex2) {
        delta = steps.next();
        area_ += kOnePixel * delta;
        cover_ += delta;
        y1 += delta;
        ex1 += steps.step();
        setCell(ex1, ey);
      }
      fx1 = kOnePixel - steps.edge();
    }
    const long dy = y2 - y1;
    area_ += (fx1 + fx2) * dy;
    cover_ += dy;
  }

  void line(long toX, long toY) {
    long ey1 = whole(y_);
    const long ey2 = whole(toY);
    if ((ey1 >= maxEy_ && ey2 >= maxEy_) || (ey1 < minEy_ && ey2 < minEy_)) {
      x_ = toX, y_ = toY;
      return;
    }
    const long fy1 = fraction(y_);
    const long fy2 = fraction(toY);
    if (ey1 == ey2) {
      scanline(ey1, x_, fy1, toX, fy2);
      x_ = toX, y_ = toY;
      return;
    }
    const long dx = toX - x_;
    const long dy = toY - y_;
    if (dx == 0) {  // upright: a cell a row, the same share of each
      const long ex = whole(x_);
      const long twoFx = fraction(x_) << 1;
      const long first = dy > 0 ? kOnePixel : 0;
      long delta = first - fy1;
      area_ += twoFx * delta;
      cover_ += delta;
      delta = first + first - kOnePixel;
      const long area = twoFx * delta;
      const long lastRow = countEy_ + minEy_;
      if (dy < 0) {
        if (ey1 > lastRow) {
          ey1 = std::max(lastRow, ey2);
        } else {
          --ey1;
        }
        setCell(ex, ey1);
        while (ey1 > ey2 && ey1 >= minEy_) {
          area_ += area;
          cover_ += delta;
          --ey1;
          setCell(ex, ey1);
        }
      } else {
        if (ey1 < minEy_) {
          ey1 = std::min(minEy_, ey2);
        } else {
          ++ey1;
        }
        setCell(ex, ey1);
        while (ey1 < ey2 && ey1 < lastRow) {
          area_ += area;
          cover_ += delta;
          ++ey1;
          setCell(ex, ey1);
        }
      }
      if (ey1 != ey2) {
        ey1 = ey2;
        setCell(ex, ey1);
      }
      delta = fy2 - kOnePixel + first;
      area_ += twoFx * delta;
      cover_ += delta;
      x_ = toX, y_ = toY;
      return;
    }
    // Several rows: the x where the line leaves each row, its fractions of a
    // subpixel carried on so that they add up exactly.
    CellSteps steps(fy1, dy, dx);
    const long first = steps.edge();
    long x = x_ + steps.first();
    scanline(ey1, x_, fy1, x, first);
    ey1 += steps.step();
    setCell(whole(x), ey1);
    while (ey1 != ey2) {
      const long x2 = x + steps.next();
      scanline(ey1, x, kOnePixel - first, x2, first);
      x = x2;
      ey1 += steps.step();
      setCell(whole(x), ey1);
    }
    scanline(ey1, x, kOnePixel - first, toX, fy2);
    x_ = toX, y_ = toY;
  }

  long minEx_ = 0, minEy_ = 0, maxEx_ = 0, maxEy_ = 0;
  long countEx_ = 0, countEy_ = 0;
  std::vector<Cell> cells_;  // (countEx + 1) a row: the column left of the box, then the box's
  // The current cell, relative to the box, and what the lines gave it so far.
  long ex_ = 0, ey_ = 0;
  long area_ = 0, cover_ = 0;
  bool invalid_ = true;  // the current cell lies outside the box
  long x_ = 0, y_ = 0;   // the pen, in subpixels
};

std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
  std::uint64_t t = ((static_cast<std::uint64_t>(x) | (static_cast<std::uint64_t>(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
  t = (t + ((t >> 8) & 0xff00ff00ff00ffULL) + 0x80008000800080ULL) >> 8;
  t &= 0x00ff00ff00ff00ffULL;
  return static_cast<std::uint32_t>(t) | static_cast<std::uint32_t>(t >> 24);
}

}  // namespace

std::uint32_t blendOver(std::uint32_t pixel, std::uint32_t colour, int coverage) {
  if (coverage >= 255) return colour;
  return byteMul(colour, static_cast<std::uint32_t>(coverage)) + byteMul(pixel, static_cast<std::uint32_t>(255 - coverage));
}

void fillTextPath(Canvas& canvas, const TextPath& path, std::uint32_t colour) {
  if (path.empty()) return;
  const Polygons polygons = PolygonMaker(canvas.width(), canvas.height()).make(path);
  if (polygons.points.empty()) return;
  const Coverage coverage(polygons, canvas.width(), canvas.height());
  std::uint32_t* pixels = canvas.data();
  const auto width = static_cast<std::ptrdiff_t>(canvas.width());
  coverage.sweep([&](int x, int y, int share) {
    std::uint32_t& p = pixels[y * width + x];
    p = blendOver(p, colour, share);
  });
}

}  // namespace greetcard
