#include "card/caption.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QResource>
#include <QString>
#include <mutex>

namespace greetcard {
namespace {

constexpr const char* kFontResource = ":/fonts/DejaVuSans.ttf";
constexpr const char* kFallbackFamily = "DejaVu Sans";

std::mutex& textMutex() {
  static std::mutex m;
  return m;
}

// The font's bytes where the program carries them (the resource is stored
// uncompressed): Qt and FreeType read the file in place, instead of a copy
// of its 740 KB unpacked for the font database.
QByteArray fontBytes() {
  const QResource resource(QString::fromLatin1(kFontResource));
  if (!resource.isValid()) return {};
  if (resource.compressionAlgorithm() != QResource::NoCompression) return resource.uncompressedData();
  return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), static_cast<qsizetype>(resource.size()));
}

}  // namespace

QFont cardFont(int scale) {
  static const QString family = [] {
    const QByteArray bytes = fontBytes();
    const int id = bytes.isEmpty() ? -1 : QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
    return families.isEmpty() ? QString::fromLatin1(kFallbackFamily) : families.front();
  }();
  QFont font(family);
  font.setPixelSize(kTextPixelSize * scale);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::NoSubpixelAntialias));
  font.setKerning(true);
  return font;
}

void printText(Canvas& canvas, int x, int y, std::uint32_t colour, std::string_view utf8,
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
  painter.fillPath(path, QColor::fromRgb(colour));
}

}  // namespace greetcard
