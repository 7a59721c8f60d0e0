// make_icon: turns the card of a name, painted without caption by the card
// library, into greetcard's application icon. A square from the middle of the
// art (the strokes are mirrored about the vertical centre line, so the middle
// is where the picture is balanced) is scaled smoothly into a rounded square
// with a thin border and written for each size asked for, in the hicolor icon
// theme's layout.
//
// Usage: make_icon NAME HICOLOR_DIR SIZE...
// Writes HICOLOR_DIR/<N>x<N>/apps/org.example.greetcard.png for each SIZE N
// (1 to 1024). Exit status 0 when every file was written, 1 when one could
// not be, 2 on wrong usage.
//
// The art is raster by nature (hundreds of thousands of single-pixel strokes),
// so the theme gets pixel sizes only, up to 512, and no scalable (SVG) icon,
// which could only wrap one of these pictures.
#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "card/card.h"
#include "card/image_file.h"
#include "core/platform/whole_number.h"

namespace greetcard {
namespace {

constexpr char kIconName[] = "org.example.greetcard";
// The sizes an icon may be asked for.
constexpr int kLeastSize = 1;
constexpr int kMostSize = 1024;

// Frame geometry as fractions of the icon's edge: a small transparent margin
// so the icon sits among others of its theme, rounded corners, and a border
// that stays at least one pixel wide at the smallest sizes.
constexpr double kMarginFraction = 1.0 / 32.0;
constexpr double kCornerFraction = 0.18;
constexpr double kBorderFraction = 1.0 / 64.0;
constexpr double kMinBorderPixels = 1.0;
// A dark, slightly see-through border reads on light and on dark panels.
constexpr QRgb kBorderColour = qRgba(24, 24, 32, 210);

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Where the rounded square lies in an icon of edge `size`, and its border.
struct Frame {
  QRectF rect;  // the art's rectangle; the border is centred on its edge
  double radius;
  double border;
};

Frame frameFor(double size) {
  const double border = std::max(kMinBorderPixels, size * kBorderFraction);
  const double margin = std::max(0.0, size * kMarginFraction);
  // Half the border lies outside the art's rectangle; keep it inside the icon.
  const double inset = margin + border / 2.0;
  const QRectF rect(inset, inset, size - 2.0 * inset, size - 2.0 * inset);
  return {rect, rect.width() * kCornerFraction, border};
}

void reportError(const std::string& message) { std::fprintf(stderr, "make_icon: %s\n", message.c_str()); }

// The middle square of the art, as large as the art is high (or wide).
QImage middleSquare(const QImage& art) {
  const int edge = std::min(art.width(), art.height());
  const QRect square((art.width() - edge) / 2, (art.height() - edge) / 2, edge, edge);
  return art.copy(square).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage paintIcon(const QImage& square, int size) {
  const Frame frame = frameFor(size);
  const int artEdge = std::max(1, static_cast<int>(std::ceil(frame.rect.width())));
  const QImage art = square.scaled(artEdge, artEdge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath rounded;
  rounded.addRoundedRect(frame.rect, frame.radius, frame.radius);
  // Filling the path with the art as a brush gives antialiased corners, which
  // a clip region would not.
  QBrush brush(art);
  brush.setTransform(QTransform::fromTranslate(frame.rect.left(), frame.rect.top()));
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawPath(rounded);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgba(kBorderColour), frame.border));
  painter.drawPath(rounded);
  painter.end();
  return icon.convertToFormat(QImage::Format_ARGB32);
}

// Writes `bytes` to `path` atomically (the card library's file writer, so a
// failed write leaves no cut-off icon), creating its folder when missing.
Outcome<> writeIcon(const QString& path, const QByteArray& bytes) {
  if (auto made = makeFolder(QFileInfo(path).absolutePath().toStdString()); !made) return made;
  return writeFile(path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The PNG encoding of `image`, empty when Qt cannot encode it.
QByteArray encodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image)) return {};
  return bytes;
}

int run(const std::string& name, const QString& hicolorDir, const std::vector<int>& sizes) {
  // The art alone: no greeting, so no font and no QGuiApplication is needed.
  const Outcome<Card> card = paintCard(name, {.caption = false});
  if (!card) {
    reportError(card.failure().message());
    return card.failure().kind == FailureKind::Refused ? kExitUsage : kExitFailure;
  }
  // The canvas' pixels seen as a Qt image (the same layout), copied by middleSquare.
  const Canvas& picture = card->picture;
  const QImage art(reinterpret_cast<const uchar*>(picture.data()), picture.width(), picture.height(),
                   static_cast<qsizetype>(picture.width()) * sizeof(std::uint32_t), QImage::Format_RGB32);
  const QImage square = middleSquare(art);
  for (const int size : sizes) {
    const QString path = QStringLiteral("%1/%2x%2/apps/%3.png").arg(hicolorDir).arg(size).arg(kIconName);
    const QByteArray png = encodePng(paintIcon(square, size));
    if (png.isEmpty()) {
      reportError("cannot encode the " + std::to_string(size) + " px icon as PNG");
      return kExitFailure;
    }
    if (auto written = writeIcon(path, png); !written) {
      reportError(written.failure().message());
      return kExitFailure;
    }
  }
  return 0;
}

}  // namespace
}  // namespace greetcard

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) {
    const auto size = greetcard::wholeNumber(argv[i], greetcard::kLeastSize, greetcard::kMostSize);
    if (!size) {
      std::fprintf(stderr, "make_icon: bad size '%s'; give whole numbers of pixels from %d to %d\n", argv[i],
                   greetcard::kLeastSize, greetcard::kMostSize);
      return greetcard::kExitUsage;
    }
    sizes.push_back(static_cast<int>(*size));
  }
  if (argc < 4) {
    std::fprintf(stderr, "Usage: make_icon NAME HICOLOR_DIR SIZE...\n");
    return greetcard::kExitUsage;
  }
  // QImage and QPainter on images need no QGuiApplication.
  return greetcard::run(argv[1], QString::fromLocal8Bit(argv[2]), sizes);
}
