#include "form/print_card.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

#include "card/image_file.h"
#include "core/synth/geometry.h"

namespace greetcard {
namespace {

// Why the printer's output file cannot be written, in the system's words
// ("" when it can be). Leaves nothing behind: a file it makes to find out
// is removed at once, an existing one is opened without being changed.
QString whyNotWritable(const QString& path) {
  QFile file(path);
  if (file.exists()) return file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly) ? QString() : file.errorString();
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return file.errorString();
  file.close();
  file.remove();
  return {};
}

}  // namespace

QRect cardArea(const QRect& page) {
  // Width and height in the card's proportion, the larger that fits: compare
  // page.width / kWidth with page.height / kHeight without rounding.
  const bool widthLimits =
      static_cast<long long>(page.width()) * kHeight <= static_cast<long long>(page.height()) * kWidth;
  const int width = widthLimits ? page.width() : static_cast<int>(static_cast<long long>(page.height()) * kWidth / kHeight);
  const int height =
      widthLimits ? static_cast<int>(static_cast<long long>(page.width()) * kHeight / kWidth) : page.height();
  return QRect(page.left() + (page.width() - width) / 2, page.top() + (page.height() - height) / 2, width, height);
}

int printScale(const QSize& devicePixels) {
  for (int scale = 1; scale < kMaxScale; ++scale) {
    if (scale * kWidth >= devicePixels.width() && scale * kHeight >= devicePixels.height()) return scale;
  }
  return kMaxScale;
}

QImage enlarged(const QImage& image, int factor) {
  if (factor <= 1) return image;
  // Qt's fast (nearest pixel) scaling by a whole factor copies every pixel
  // into a whole square.
  return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

Outcome<> printCard(QPrinter& printer, const PictureAtScale& pictureAt) {
  printer.setPageOrientation(QPageLayout::Landscape);
  QPainter painter;
  if (!painter.begin(&printer)) {
    const QString file = printer.outputFileName();
    QString reason = file.isEmpty() ? QString() : whyNotWritable(file);
    if (reason.isEmpty()) reason = QStringLiteral("the printer could not be started");
    return Failure{FailureKind::CannotWrite, "print to", (file.isEmpty() ? printer.printerName() : file).toStdString(),
                   reason.toStdString()};
  }
  // The painter's coordinates are the printer's device pixels, from the top
  // left corner of the printable part of the page.
  const QRect area = cardArea(QRect(0, 0, printer.width(), printer.height()));
  const int scale = printScale(area.size());
  const Outcome<Canvas> source = pictureAt(scale);
  if (!source) return source.failure();
  QImage picture = toImage(*source);
  const int wanted = scale * kWidth;
  if (picture.width() < wanted && wanted % picture.width() == 0) picture = enlarged(picture, wanted / picture.width());
  // The card's pixels go to the page as they are: no lossy compression, and
  // no smoothing asked of the page's renderer.
  painter.setRenderHint(QPainter::LosslessImageRendering);
  painter.drawImage(area, picture);
  painter.end();
  return {};
}

}  // namespace greetcard
