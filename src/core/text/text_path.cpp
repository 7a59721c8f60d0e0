#include "core/text/text_path.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <utility>

namespace greetcard {
namespace {

bool fuzzyIsNull(double d) { return std::abs(d) <= 0.000000000001; }

bool fuzzyEqual(double a, double b) { return std::abs(a - b) * 1000000000000. <= std::min(std::abs(a), std::abs(b)); }

// Whether two values are the same up to their last dozen digits (zero only
// as nearly zero).
bool sameValue(double a, double b) { return (a == 0 || b == 0) ? fuzzyIsNull(a - b) : fuzzyEqual(a, b); }

PathPoint operator+(PathPoint a, PathPoint b) { return {a.x + b.x, a.y + b.y}; }
PathPoint operator*(double c, PathPoint p) { return {p.x * c, p.y * c}; }
PathPoint operator/(PathPoint p, double d) { return {p.x / d, p.y / d}; }

// The fixed-point products the font's outline is scaled with (FreeType's),
// each rounded half away from zero: a x b / c, and a x b / 65536.
std::int64_t mulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  const bool negative = ((a < 0) ^ (b < 0) ^ (c < 0)) != 0;
  const std::uint64_t ua = static_cast<std::uint64_t>(a < 0 ? -a : a);
  const std::uint64_t ub = static_cast<std::uint64_t>(b < 0 ? -b : b);
  const std::uint64_t uc = static_cast<std::uint64_t>(c < 0 ? -c : c);
  const std::uint64_t d = uc > 0 ? (ua * ub + (uc >> 1)) / uc : 0x7FFFFFFFu;
  return negative ? -static_cast<std::int64_t>(d) : static_cast<std::int64_t>(d);
}
std::int64_t mulFix(std::int64_t a, std::int64_t b) {
  const std::int64_t ab = a * b;
  return (ab + 0x8000 - (ab < 0 ? 1 : 0)) >> 16;
}

// A glyph's points scaled from one pixel a font unit to the print size:
// rounded to 26.6 there, then given in pixels with y downwards.
struct ScaledOutline {
  std::int64_t factor;  // 16.16, from the table's units to 26.6 at the print size

  PathPoint at(const FontTable& font, std::uint32_t p) const {
    constexpr double kPixel = 1 / 64.;
    const std::int64_t x = mulFix(font.pointX[p], factor);
    const std::int64_t y = mulFix(font.pointY[p], factor);
    return {static_cast<double>(x) * kPixel, static_cast<double>(-y) * kPixel};
  }
};

}  // namespace

bool samePoint(const PathPoint& a, const PathPoint& b) { return sameValue(a.x, b.x) && sameValue(a.y, b.y); }

void TextPath::startAgainIfClosed() {
  if (!closed_) return;
  PathElement e = elements_.back();
  e.step = PathStep::Start;
  elements_.push_back(e);
  closed_ = false;
}

void TextPath::moveTo(PathPoint p) {
  closed_ = false;
  if (elements_.back().step == PathStep::Start) {
    elements_.back().at = p;
  } else {
    elements_.push_back({p, PathStep::Start});
  }
  contourStart_ = elements_.size() - 1;
}

void TextPath::lineTo(PathPoint p) {
  startAgainIfClosed();
  if (samePoint(p, elements_.back().at)) return;
  elements_.push_back({p, PathStep::Line});
}

void TextPath::cubicTo(PathPoint c1, PathPoint c2, PathPoint end) {
  if (samePoint(elements_.back().at, c1) && samePoint(c1, c2) && samePoint(c2, end)) return;
  startAgainIfClosed();
  elements_.push_back({c1, PathStep::Curve});
  elements_.push_back({c2, PathStep::CurveData});
  elements_.push_back({end, PathStep::CurveData});
}

void TextPath::closeContour() {
  if (empty()) return;
  closed_ = true;
  const PathPoint first = elements_[contourStart_].at;
  PathPoint& last = elements_.back().at;
  if (first.x != last.x || first.y != last.y) {
    if (fuzzyEqual(first.x, last.x) && fuzzyEqual(first.y, last.y)) {
      last = first;
    } else {
      elements_.push_back({first, PathStep::Line});
    }
  }
}

void TextPath::append(const TextPath& other) {
  if (other.empty()) return;
  if (elements_.back().step == PathStep::Start) elements_.pop_back();
  const std::size_t offset = elements_.size();
  elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
  contourStart_ = offset + other.contourStart_;
  closed_ = other.closed_;
}

void addGlyphOutline(TextPath& path, const FontTable& font, std::uint16_t glyph, Fixed penX, Fixed penY, int scale) {
  const FontGlyph& g = font.glyphs[glyph];
  // The print size in 26.6, and the factor from one pixel a font unit to it.
  const std::int64_t size = static_cast<std::int64_t>(kTextPixelSize) * scale * 64;
  const ScaledOutline scaled{mulDiv(size, 1 << 10, font.unitsPerEm)};
  const PathPoint pen{penX / 64., penY / 64.};
  const auto point = [&](long i) { return scaled.at(font, g.firstPoint + static_cast<std::uint32_t>(i)); };
  const auto tag = [&](long i) { return font.pointTags[g.firstPoint + static_cast<std::uint32_t>(i)]; };

  // The contours' points, the curves' ends on the curve: a quadratic curve is
  // drawn as the cubic curve of the same shape, two off-curve points in a
  // row have their midpoint on the curve between them.
  long i = 0;
  for (std::uint32_t c = 0; c < g.contourCount; ++c) {
    const long last = font.contourEnds[g.firstContour + c];
    PathPoint start = point(i);
    if (!(tag(i) & 1)) {  // the contour starts off the curve
      start = (tag(last) & 1) ? point(last) : (point(last) + start) / 2.0;
      --i;  // its first point is then the first control point
    }
    start = start + pen;
    path.moveTo(start);
    PathPoint p[4];
    p[0] = start;
    int n = 1;
    while (i < last) {
      ++i;
      p[n] = pen + point(i);
      ++n;
      switch (tag(i) & 3) {
        case 2:  // a cubic control point
          if (n < 4) continue;
          p[3] = (p[3] + p[2]) / 2;
          --i;
          break;
        case 0:  // a quadratic control point
          if (n < 3) continue;
          p[3] = (p[1] + p[2]) / 2;
          p[2] = (2 * p[1] + p[3]) / 3;
          p[1] = (2 * p[1] + p[0]) / 3;
          --i;
          break;
        default:  // on the curve
          if (n == 2) {
            path.lineTo(p[1]);
            p[0] = p[1];
            n = 1;
            continue;
          }
          if (n == 3) {
            p[3] = p[2];
            p[2] = (2 * p[1] + p[3]) / 3;
            p[1] = (2 * p[1] + p[0]) / 3;
          }
          break;
      }
      path.cubicTo(p[1], p[2], p[3]);
      p[0] = p[3];
      n = 1;
    }
    if (n == 1) {
      path.closeContour();
    } else {
      p[3] = start;
      if (n == 2) {
        p[2] = (2 * p[1] + p[3]) / 3;
        p[1] = (2 * p[1] + p[0]) / 3;
      }
      path.cubicTo(p[1], p[2], p[3]);
    }
    ++i;
  }
}

TextPath lineOutline(const FontTable& font, const LineLayout& line, int x, int baseline, int scale) {
  TextPath path;
  const Fixed penX = x * 64, penY = baseline * 64;
  for (const PlacedGlyph& g : line.glyphs) addGlyphOutline(path, font, g.glyph, penX + g.pen, penY, scale);
  return path;
}

std::vector<TextPath> separatePieces(const TextPath& path) {
  struct Contour {
    TextPath path;
    int left = 0, right = 0;  // the columns it may touch
  };
  std::vector<Contour> contours;
  const std::vector<PathElement>& e = path.elements();
  for (std::size_t k = 0; k < e.size(); ++k) {
    if (e[k].step == PathStep::Start || contours.empty()) {
      contours.emplace_back();
      contours.back().path.moveTo(e[k].at);
    } else if (e[k].step == PathStep::Line) {
      contours.back().path.lineTo(e[k].at);
    } else if (e[k].step == PathStep::Curve && k + 2 < e.size()) {
      contours.back().path.cubicTo(e[k].at, e[k + 1].at, e[k + 2].at);
      k += 2;
    }
  }
  for (Contour& c : contours) {
    double minX = c.path.elements().front().at.x, maxX = minX;
    for (const PathElement& p : c.path.elements()) {
      if (p.at.x > maxX) maxX = p.at.x;
      else if (p.at.x < minX) minX = p.at.x;
    }
    c.left = static_cast<int>(std::floor(minX)) - 1;
    c.right = static_cast<int>(std::ceil(minX + (maxX - minX))) + 1;
  }
  // Contours in the order of their left columns; a piece ends where the next
  // contour starts right of every column the piece reaches.
  std::vector<std::size_t> order(contours.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&contours](std::size_t a, std::size_t b) { return contours[a].left < contours[b].left; });
  std::vector<TextPath> pieces;
  int reach = 0;
  for (const std::size_t n : order) {
    if (pieces.empty() || contours[n].left > reach) {
      pieces.emplace_back();
      reach = contours[n].right;
    }
    pieces.back().append(contours[n].path);
    reach = std::max(reach, contours[n].right);
  }
  return pieces;
}

namespace {

// The extremes of a cubic curve from `a` through control points `b` and `c`
// to `d`, added to the box (minX..maxX, minY..maxY).
struct Extremes {
  double minX, minY, maxX, maxY;
};

PathPoint curveAt(const PathPoint (&q)[4], double t) {
  const double m = 1. - t;
  const auto along = [&](double p1, double p2, double p3, double p4) {
    double a = p1 * m + p2 * t;
    double b = p2 * m + p3 * t;
    const double c = p3 * m + p4 * t;
    a = a * m + b * t;
    b = b * m + c * t;
    return a * m + b * t;
  };
  return {along(q[0].x, q[1].x, q[2].x, q[3].x), along(q[0].y, q[1].y, q[2].y, q[3].y)};
}

Extremes curveExtremes(const PathPoint (&q)[4]) {
  Extremes e{};
  std::tie(e.minX, e.maxX) = q[0].x < q[3].x ? std::pair{q[0].x, q[3].x} : std::pair{q[3].x, q[0].x};
  std::tie(e.minY, e.maxY) = q[0].y < q[3].y ? std::pair{q[0].y, q[3].y} : std::pair{q[3].y, q[0].y};
  const auto check = [&](double t) {
    if (t >= 0 && t <= 1) {
      const PathPoint p = curveAt(q, t);
      if (p.x < e.minX) e.minX = p.x;
      else if (p.x > e.maxX) e.maxX = p.x;
      if (p.y < e.minY) e.minY = p.y;
      else if (p.y > e.maxY) e.maxY = p.y;
    }
  };
  // Where the curve's derivative a t^2 + b t + c is zero, on each axis.
  const auto roots = [&](double p1, double p2, double p3, double p4, bool touching) {
    const double a = 3 * (-p1 + 3 * p2 - 3 * p3 + p4);
    const double b = 6 * (p1 - 2 * p2 + p3);
    const double c = 3 * (-p1 + p2);
    if (fuzzyIsNull(a)) {
      if (!fuzzyIsNull(b)) check(-c / b);
      return;
    }
    const double discriminant = b * b - 4 * a * c;
    if (touching ? discriminant >= 0 : discriminant > 0) {
      const double root = std::sqrt(discriminant);
      const double reciprocal = 1 / (2 * a);
      check((-b + root) * reciprocal);
      check((-b - root) * reciprocal);
    }
  };
  roots(q[0].x, q[1].x, q[2].x, q[3].x, true);
  roots(q[0].y, q[1].y, q[2].y, q[3].y, false);
  return e;
}

}  // namespace

PixelBox outlineBox(const TextPath& path) {
  const std::vector<PathElement>& e = path.elements();
  double minX = e.front().at.x, maxX = minX, minY = e.front().at.y, maxY = minY;
  for (std::size_t k = 1; k < e.size(); ++k) {
    if (e[k].step == PathStep::Curve) {
      const PathPoint q[4] = {e[k - 1].at, e[k].at, e[k + 1].at, e[k + 2].at};
      const Extremes x = curveExtremes(q);
      const double right = x.minX + (x.maxX - x.minX), bottom = x.minY + (x.maxY - x.minY);
      if (x.minX < minX) minX = x.minX;
      if (right > maxX) maxX = right;
      if (x.minY < minY) minY = x.minY;
      if (bottom > maxY) maxY = bottom;
      k += 2;
    } else {
      if (e[k].at.x > maxX) maxX = e[k].at.x;
      else if (e[k].at.x < minX) minX = e[k].at.x;
      if (e[k].at.y > maxY) maxY = e[k].at.y;
      else if (e[k].at.y < minY) minY = e[k].at.y;
    }
  }
  return {static_cast<int>(std::floor(minX)), static_cast<int>(std::floor(minY)),
          static_cast<int>(std::ceil(minX + (maxX - minX))), static_cast<int>(std::ceil(minY + (maxY - minY)))};
}

}  // namespace greetcard
