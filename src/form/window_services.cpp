#include "form/window_services.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QScreen>
#include <QWidget>

#include "card/caption.h"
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
  const QScreen* screen = window_.screen();
  const QPoint screenCorner = screen ? screen->geometry().topLeft() : QPoint();
  dialog.move(screenCorner + QPoint(window::kPromptLeft, window::kPromptTop));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.textValue().toStdString();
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
