#include "form/print_card.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <new>

#include "core/seeding/name.h"
#include "core/synth/geometry.h"
#include "form/canvas_image.h"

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
  const int across = devicePixels.width() / kWidth;
  const int down = devicePixels.height() / kHeight;
  return std::clamp(std::min(across, down), 1, kMaxScale);
}

QRect printArea(QPrinter& printer) {
  printer.setPageOrientation(QPageLayout::Landscape);
  // The printer's device pixels, from the top left corner of the printable
  // part of the page.
  return cardArea(QRect(0, 0, printer.width(), printer.height()));
}

int printScale(QPrinter& printer) { return printScale(printArea(printer).size()); }

void nameThePrint(QPrinter& printer, std::string_view acceptedName) {
  const QString stem = QString::fromStdString(fileStemOf(acceptedName));
  printer.setDocName(stem);
  if (printer.outputFormat() != QPrinter::PdfFormat || !printer.outputFileName().isEmpty()) return;
  const QString home = QDir::homePath();
  const QString current = QDir::currentPath();
  const bool inHome = current == home || current.startsWith(home + QLatin1Char('/'));
  printer.setOutputFileName(QDir(inHome ? current : home).filePath(stem + QStringLiteral(".pdf")));
}

QImage enlarged(const QImage& image, int factor) {
  if (factor <= 1) return image;
  // Qt's fast (nearest pixel) scaling by a whole factor copies every pixel
  // into a whole square.
  return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

Outcome<> printCard(QPrinter& printer, const Canvas& card) {
  const QRect area = printArea(printer);
  QPainter painter;
  if (!painter.begin(&printer)) {
    const QString file = printer.outputFileName();
    QString reason = file.isEmpty() ? QString() : whyNotWritable(file);
    if (reason.isEmpty()) reason = QStringLiteral("the printer could not be started");
    return Failure{FailureKind::CannotWrite, "print to", (file.isEmpty() ? printer.printerName() : file).toStdString(),
                   reason.toStdString()};
  }
  QImage picture = toImage(card);
  const int wanted = printScale(area.size()) * kWidth;
  if (picture.width() < wanted && wanted % picture.width() == 0) picture = enlarged(picture, wanted / picture.width());
  // The card's pixels go to the page as they are: no lossy compression, and
  // no smoothing asked of the page's renderer.
  painter.setRenderHint(QPainter::LosslessImageRendering);
  painter.drawImage(area, picture);
  painter.end();
  return {};
}

CardInBackground::CardInBackground(QObject& context) : context_(context) {}

CardInBackground::~CardInBackground() {
  *alive_ = false;
  cancelled_ = true;
  if (worker_.joinable()) worker_.join();
}

void CardInBackground::post(unsigned painting, std::function<void()> call) {
  QMetaObject::invokeMethod(
      &context_,
      [this, alive = alive_, painting, call = std::move(call)] {
        if (*alive && painting == painting_) call();
      },
      Qt::QueuedConnection);
}

bool CardInBackground::start(std::string acceptedName, CardOptions options, Progress progress, Done done) {
  if (running_) return false;
  if (worker_.joinable()) worker_.join();
  running_ = true;
  cancelled_ = false;
  const unsigned painting = ++painting_;
  worker_ = std::thread([this, painting, name = std::move(acceptedName), options = std::move(options),
                         progress = std::move(progress), done = std::move(done)]() mutable {
    // At most one report a percent, so the window's queue stays short.
    int reported = -1;
    options.progress = [&](double share) {
      const int percent = static_cast<int>(share * 100);
      if (progress && percent != reported) {
        reported = percent;
        post(painting, [progress, share] { progress(share); });
      }
      return !cancelled_;
    };
    auto painted = std::make_shared<Painted>();
    Outcome<Card> made = paintCard(name, options);
    if (made) {
      painted->card = std::move(made->picture);
    } else if (!cancelled_) {
      // Cancelled paintings end without a card and without a failure.
      painted->failure = made.failure();
    }
    post(painting, [this, painted, done] {
      // The worker has nothing left to do but return.
      if (worker_.joinable()) worker_.join();
      running_ = false;
      done(std::move(*painted));
    });
  });
  return true;
}

}  // namespace greetcard
