#include "qt_printer.h"

#include "card_qfont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace greetcard::reference {
namespace {

std::mutex& textMutex() {
  static std::mutex m;
  return m;
}

// The outlines of `path` in pieces whose pixels no other piece touches: its
// closed outlines grouped by the columns their control points reach, grown
// by the pixel an antialiased edge may touch, and groups that share a column
// joined. An outline adds nothing to a pixel outside its columns, so filling
// the pieces one after another gives every pixel the coverage that filling
// the whole path gives it; but Qt's rasterizer, whose time grows with the
// square of the edges on a scanline, then takes a word of the text at a time.
std::vector<QPainterPath> separatePieces(const QPainterPath& path) {
  struct Outline {
    QPainterPath path;
    int left, right;  // the columns it may touch
  };
  std::vector<Outline> outlines;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo() || outlines.empty()) {
      outlines.push_back({});
      outlines.back().path.setFillRule(path.fillRule());
      outlines.back().path.moveTo(e.x, e.y);
    } else if (e.isLineTo()) {
      outlines.back().path.lineTo(e.x, e.y);
    } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
      const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
      outlines.back().path.cubicTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
      i += 2;
    }
  }
  for (Outline& o : outlines) {
    const QRectF box = o.path.controlPointRect();
    o.left = static_cast<int>(std::floor(box.left())) - 1;
    o.right = static_cast<int>(std::ceil(box.right())) + 1;
  }
  // Outlines in the order of their left columns; a piece ends where the
  // next outline starts right of every column the piece reaches.
  std::vector<std::size_t> order(outlines.size());
  for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
  std::stable_sort(order.begin(), order.end(),
                   [&outlines](std::size_t a, std::size_t b) { return outlines[a].left < outlines[b].left; });
  std::vector<QPainterPath> pieces;
  int reach = 0;
  for (const std::size_t n : order) {
    if (pieces.empty() || outlines[n].left > reach) {
      pieces.emplace_back();
      pieces.back().setFillRule(path.fillRule());
      reach = outlines[n].right;
    }
    pieces.back().addPath(outlines[n].path);
    reach = std::max(reach, outlines[n].right);
  }
  return pieces;
}

}  // namespace

QFont cardFont(int scale) {
  static const QString family = [] {
    QFile file(QString::fromUtf8(GREETCARD_CAPTION_FONT));
    const int id = file.open(QIODevice::ReadOnly) ? QFontDatabase::addApplicationFontFromData(file.readAll()) : -1;
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
    return families.isEmpty() ? QString() : families.front();
  }();
  return cardQFont(family, scale);
}

void qtPrintText(Canvas& canvas, int x, int y, std::uint32_t colour, std::string_view utf8,
               std::optional<std::uint32_t> background, int scale) {
  // Glyph outlines are filled as paths by Qt's own rasterizer: the result does
  // not depend on the desktop's font rendering settings.
  const std::lock_guard lock(textMutex());
  const QFont font = cardFont(scale);
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  const QFontMetricsF metrics(font);
  const qreal baseline = y + qRound(metrics.ascent());
  QPainterPath path;
  path.addText(QPointF(x, baseline), font, text);
  QImage image(reinterpret_cast<uchar*>(canvas.data()), canvas.width(), canvas.height(),
               static_cast<qsizetype>(canvas.width()) * sizeof(std::uint32_t), QImage::Format_RGB32);
  QPainter painter(&image);
  if (background) {
    // The text's box, grown to hold every pixel an antialiased glyph edge touches.
    const QRectF box(x, y, metrics.horizontalAdvance(text), metrics.height());
    constexpr int kEdge = 1;
    const QRect glyphs = path.boundingRect().toAlignedRect().adjusted(-kEdge, -kEdge, kEdge, kEdge);
    painter.fillRect(box.toAlignedRect().united(glyphs), QColor::fromRgb(*background));
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QColor ink = QColor::fromRgb(colour);
  for (const QPainterPath& piece : separatePieces(path)) painter.fillPath(piece, ink);
}

}  // namespace greetcard::reference
