// make_icon: turns the card of a name, painted without caption by the card
// library, into greetcard's application icon. A square from the middle of the
// art (the strokes are mirrored about the vertical centre line, so the middle
// is where the picture is balanced) is scaled smoothly into a rounded square
// with a thin border and written for every size of the hicolor icon theme,
// plus a scalable SVG that holds the art as an embedded PNG behind a rounded
// clip path and the same border.
//
// Usage: make_icon NAME HICOLOR_DIR
// Writes HICOLOR_DIR/<N>x<N>/apps/org.example.greetcard.png for each size and
// HICOLOR_DIR/scalable/apps/org.example.greetcard.svg. Exit status 0 when every
// file was written, 1 when one could not be, 2 on wrong usage.
//
// The art is raster by nature (hundreds of thousands of single-pixel strokes),
// so the SVG carries it as an image; only the frame is vector.
#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QXmlStreamWriter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "card/card.h"
#include "card/image_file.h"

namespace greetcard {
namespace {

constexpr char kIconName[] = "org.example.greetcard";
constexpr std::array kPixelSizes = {16, 22, 24, 32, 48, 64, 128, 256};
// The SVG is drawn on a 256 x 256 grid and embeds the art at this size.
constexpr int kSvgGrid = 256;
constexpr int kEmbeddedArtSize = 256;

// Frame geometry as fractions of the icon's edge: a small transparent margin
// so the icon sits among others of its theme, rounded corners, and a border
// that stays at least one pixel wide at the smallest sizes.
constexpr double kMarginFraction = 1.0 / 32.0;
constexpr double kCornerFraction = 0.18;
constexpr double kBorderFraction = 1.0 / 64.0;
constexpr double kMinBorderPixels = 1.0;
// A dark, slightly see-through border reads on light and on dark panels.
constexpr QRgb kBorderColour = qRgba(24, 24, 32, 210);
constexpr char kSvgBorderColour[] = "#181820";
constexpr double kSvgBorderOpacity = 210.0 / 255.0;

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
  return writeFile(path.toStdString(), bytes);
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

QString number(double value) { return QString::number(value, 'g', 6); }

// The SVG icon, empty when the embedded art cannot be encoded.
QByteArray svgIcon(const QImage& square) {
  const Frame frame = frameFor(kSvgGrid);
  const QByteArray artPng = encodePng(
      square.scaled(kEmbeddedArtSize, kEmbeddedArtSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
          .convertToFormat(QImage::Format_RGB32));
  if (artPng.isEmpty()) return {};
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.setAutoFormatting(true);
  xml.writeStartDocument();
  xml.writeStartElement("svg");
  xml.writeDefaultNamespace("http://www.w3.org/2000/svg");
  // xlink:href rather than SVG 2's plain href: every SVG renderer in use reads it.
  xml.writeNamespace("http://www.w3.org/1999/xlink", "xlink");
  xml.writeAttribute("version", "1.1");
  xml.writeAttribute("width", QString::number(kSvgGrid));
  xml.writeAttribute("height", QString::number(kSvgGrid));
  xml.writeAttribute("viewBox", QStringLiteral("0 0 %1 %1").arg(kSvgGrid));

  const auto roundedRect = [&xml, &frame] {
    xml.writeAttribute("x", number(frame.rect.x()));
    xml.writeAttribute("y", number(frame.rect.y()));
    xml.writeAttribute("width", number(frame.rect.width()));
    xml.writeAttribute("height", number(frame.rect.height()));
    xml.writeAttribute("rx", number(frame.radius));
    xml.writeAttribute("ry", number(frame.radius));
  };
  xml.writeStartElement("defs");
  xml.writeStartElement("clipPath");
  xml.writeAttribute("id", "frame");
  xml.writeStartElement("rect");
  roundedRect();
  xml.writeEndElement();  // rect
  xml.writeEndElement();  // clipPath
  xml.writeEndElement();  // defs

  xml.writeStartElement("image");
  xml.writeAttribute("clip-path", "url(#frame)");
  xml.writeAttribute("x", number(frame.rect.x()));
  xml.writeAttribute("y", number(frame.rect.y()));
  xml.writeAttribute("width", number(frame.rect.width()));
  xml.writeAttribute("height", number(frame.rect.height()));
  xml.writeAttribute("preserveAspectRatio", "none");
  xml.writeAttribute("http://www.w3.org/1999/xlink", "href",
                     "data:image/png;base64," + QString::fromLatin1(artPng.toBase64()));
  xml.writeEndElement();  // image

  xml.writeStartElement("rect");
  roundedRect();
  xml.writeAttribute("fill", "none");
  xml.writeAttribute("stroke", kSvgBorderColour);
  xml.writeAttribute("stroke-opacity", number(kSvgBorderOpacity));
  xml.writeAttribute("stroke-width", number(frame.border));
  xml.writeEndElement();  // rect

  xml.writeEndElement();  // svg
  xml.writeEndDocument();
  return bytes;
}

int run(const std::string& name, const QString& hicolorDir) {
  // The art alone: no greeting, so no font and no QGuiApplication is needed.
  const Outcome<Card> card = paintCard(name, {.caption = false});
  if (!card) {
    reportError(card.failure().message());
    return card.failure().kind == FailureKind::Refused ? kExitUsage : kExitFailure;
  }
  const QImage art = toImage(card->picture);
  if (art.isNull()) {
    reportError("no memory for the art of '" + name + "'");
    return kExitFailure;
  }
  const QImage square = middleSquare(art);
  for (const int size : kPixelSizes) {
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
  const QString svgPath = QStringLiteral("%1/scalable/apps/%2.svg").arg(hicolorDir, kIconName);
  const QByteArray svg = svgIcon(square);
  if (svg.isEmpty()) {
    reportError("cannot encode the art embedded in the SVG icon as PNG");
    return kExitFailure;
  }
  if (auto written = writeIcon(svgPath, svg); !written) {
    reportError(written.failure().message());
    return kExitFailure;
  }
  return 0;
}

}  // namespace
}  // namespace greetcard

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: make_icon NAME HICOLOR_DIR\n");
    return greetcard::kExitUsage;
  }
  // QImage and QPainter on images need no QGuiApplication.
  return greetcard::run(argv[1], QString::fromLocal8Bit(argv[2]));
}
