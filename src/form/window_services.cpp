#include "form/window_services.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "core/text/print.h"
#include "form/window_geometry.h"

namespace greetcard {
namespace {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

WindowServices::WindowServices(QWidget& window, Canvas& surface) : window_(window), surface_(surface) {}

std::string WindowServices::promptName(std::string_view line1, std::string_view line2) {
  if (prompt_) return prompt_(line1, line2);
  return askWithDialog(line1, line2);
}

std::string WindowServices::askWithDialog(std::string_view line1, std::string_view line2) {
  // A fresh dialog for every question, so a refused answer never stays in
  // the field. It has no title of its own: the platform shows its default.
  QInputDialog dialog(&window_);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setLabelText(fromUtf8(line1) + QLatin1Char('\n') + fromUtf8(line2));
  dialog.setTextValue(QString());
  dialog.move(promptCorner(dialog));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.textValue().toStdString();
}

QPoint WindowServices::promptCorner(QWidget& dialog) const {
  // Below the canvas, where the form's parts stand at the screen's density.
  const QPoint spot(promptCorner_.first, promptCorner_.second);
  const QScreen* screen = window_.screen();
  if (screen == nullptr) return spot;
  QPoint corner = screen->geometry().topLeft() + spot;
  // On a screen too small for that, the prompt moves up and left until it
  // is whole on the screen's free area (its title bar included).
  dialog.adjustSize();
  const int titleBar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
  const QRect free = screen->availableGeometry();
  const QSize size = dialog.size() + QSize(0, titleBar);
  corner.setX(std::max(free.left(), std::min(corner.x(), free.left() + free.width() - size.width())));
  corner.setY(std::max(free.top(), std::min(corner.y(), free.top() + free.height() - size.height())));
  return corner;
}

LocalTime WindowServices::now() { return clock_ ? clock_() : localNow(); }

bool WindowServices::processEvents() {
  if (ended_) return false;
  if (beforeEvents_) beforeEvents_();
  QCoreApplication::processEvents();
  return !ended_;
}

void WindowServices::printOnWindow(int x, int y, std::string_view text) {
  const QPalette& colours = window_.palette();
  printText(surface_, x, y, colours.color(QPalette::WindowText).rgb(), text, colours.color(QPalette::Window).rgb());
  window_.update();
}

}  // namespace greetcard
