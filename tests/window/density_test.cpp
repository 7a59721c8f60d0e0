// The window on a high-density screen: Qt's offscreen platform with one
// screen of the size GREETCARD_TEST_SCREEN (device pixels, e.g. 1920x1080) at
// the scale factor QT_SCALE_FACTOR. The canvas and the window's surface show
// each of their pixels as a square of whole device pixels
// (GREETCARD_TEST_PIXEL_SCALE per side), and every part of the form can be
// brought into view on the screen.
#include <QApplication>
#include <QInputDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QtTest>
#include <cstdio>

#include "card/card.h"
#include "form/form1.h"
#include "form/window_geometry.h"
#include "window_harness.h"

namespace greetcard {
namespace {

// Whole device pixels per side of a card pixel that this screen should show.
int expectedPixelScale() { return qEnvironmentVariableIntValue("GREETCARD_TEST_PIXEL_SCALE"); }

// `image` with every pixel repeated `scale` times across and down, by hand.
QImage blownUp(const QImage& image, int scale) {
  const QImage source = image.convertToFormat(QImage::Format_RGB32);
  QImage out(source.width() * scale, source.height() * scale, QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y / scale));
    auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) to[x] = from[x / scale];
  }
  return out;
}

// What `widget` paints, at its device pixel ratio, as an image of device pixels.
QImage devicePixelsOf(QWidget* widget, const QRect& area = QRect()) {
  QImage image = widget->grab(area.isNull() ? widget->rect() : area).toImage().convertToFormat(QImage::Format_RGB32);
  image.setDevicePixelRatio(1.0);
  return image;
}

// Whether every pixel of `image` outside its top left `size` is black.
bool blackBeyond(const QImage& image, const QSize& size) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = (y < size.height() ? size.width() : 0); x < image.width(); ++x) {
      if ((line[x] & 0xFFFFFFu) != 0) return false;
    }
  }
  return true;
}

// The screen's free area, give or take the one logical pixel that a window's
// frame can gain when its device pixels are turned into logical ones at a
// ratio between whole numbers (1537 x 865 for 1920 x 1080 at 1.25).
QRect onScreen(const QRect& free) { return free.adjusted(-1, -1, 1, 1); }

}  // namespace

class DensityTest : public QObject {
  Q_OBJECT

 private slots:
  void canvasAndSurfaceShowWholeDevicePixels();
  void everyPartOfTheFormCanBeScrolledIntoView();
  void promptOpensWholeOnTheScreen();
};

void DensityTest::canvasAndSurfaceShowWholeDevicePixels() {
  Harness h;
  h.answers = {"ana"};
  START_AND_WAIT(h);
  QWidget* canvas = h.picture1();
  const qreal ratio = canvas->devicePixelRatioF();
  QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
  const int scale = expectedPixelScale();
  QVERIFY(scale >= 1);

  // The canvas: the card, every pixel a scale x scale square of device
  // pixels; what the card leaves of the widget (less than one logical pixel
  // at a ratio between whole numbers) is black.
  const QImage shown = devicePixelsOf(canvas);
  const QSize card(kWidth * scale, kHeight * scale);
  QVERIFY2(shown.width() >= card.width() && shown.height() >= card.height(),
           qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
  QVERIFY(shown.width() - card.width() <= 2 * ratio + 1 && shown.height() - card.height() <= 2 * ratio + 1);
  QCOMPARE(shown.copy(QRect(QPoint(0, 0), card)), blownUp(imageOf(referenceCard("ana")), scale));
  QVERIFY(blackBeyond(shown, card));

  // The surface above the canvas (the asterisk at its corner), the same way.
  QWidget* face = canvas->parentWidget();
  const QImage band = devicePixelsOf(face, QRect(0, 0, face->width(), canvas->y()));
  const QImage surface = blownUp(imageOf(h.form->surface()), scale);
  const QRect compared(0, 0, std::min(band.width(), surface.width()), std::min(band.height(), surface.height()));
  QVERIFY(compared.height() >= (window::kPicture1.top - 1) * scale);
  QVERIFY(!blackBeyond(surface.copy(compared), QSize(0, 0)));  // the asterisk is in it
  QCOMPARE(band.copy(compared), surface.copy(compared));
}

void DensityTest::everyPartOfTheFormCanBeScrolledIntoView() {
  Harness h;
  h.answers = {"ana"};
  START_AND_WAIT(h);
  Form1& form = *h.form;
  const QRect free = onScreen(form.screen()->availableGeometry());
  // The window is on the screen, whole.
  QVERIFY2(free.contains(form.frameGeometry()),
           qPrintable(QStringLiteral("window %1,%2 %3x%4")
                          .arg(form.frameGeometry().x())
                          .arg(form.frameGeometry().y())
                          .arg(form.frameGeometry().width())
                          .arg(form.frameGeometry().height())));
  auto* scroll = form.findChild<QScrollArea*>();
  QVERIFY(scroll != nullptr);
  QWidget* viewport = scroll->viewport();
  // Each part in turn, brought into view as the keyboard focus does.
  QWidget* parts[] = {h.picture1(), h.button("Command5"), h.button("Command3"), h.button("Command2")};
  for (QWidget* part : parts) {
    scroll->ensureWidgetVisible(part, 0, 0);
    const QRect inView(part->mapTo(viewport, QPoint(0, 0)), part->size());
    QVERIFY2(viewport->rect().contains(inView), qPrintable(part->objectName()));
    const QRect global(viewport->mapToGlobal(inView.topLeft()), inView.size());
    QVERIFY2(free.contains(global), qPrintable(part->objectName()));
  }
  // Tab brings the focused button into view too.
  scroll->verticalScrollBar()->setValue(0);
  scroll->horizontalScrollBar()->setValue(0);
  h.picture1()->setFocus();
  QTest::keyClick(h.picture1(), Qt::Key_Tab);
  QWidget* exitButton = h.button("Command2");
  QCOMPARE(QApplication::focusWidget(), exitButton);
  QVERIFY(viewport->rect().contains(QRect(exitButton->mapTo(viewport, QPoint(0, 0)), exitButton->size())));
}

void DensityTest::promptOpensWholeOnTheScreen() {
  Harness h;
  h.form->setPrompt({});  // the real input dialog
  QRect prompt;
  QRect free;
  answerNextDialog([&](QInputDialog& dialog) {
    prompt = dialog.frameGeometry();
    free = onScreen(dialog.screen()->availableGeometry());
    dialog.setTextValue(QStringLiteral("ana"));
    dialog.accept();
  });
  START_AND_WAIT(h);
  QVERIFY2(free.contains(prompt), qPrintable(QStringLiteral("prompt %1,%2 %3x%4 on %5x%6")
                                                  .arg(prompt.x())
                                                  .arg(prompt.y())
                                                  .arg(prompt.width())
                                                  .arg(prompt.height())
                                                  .arg(free.width())
                                                  .arg(free.height())));
  QCOMPARE(h.form->cycle().state().t, std::string("ana"));
}

}  // namespace greetcard

int main(int argc, char** argv) {
  // One offscreen screen of the size asked for (device pixels).
  const QByteArray size = qgetenv("GREETCARD_TEST_SCREEN");
  const QList<QByteArray> sides = size.split('x');
  if (sides.size() != 2) {
    std::fprintf(stderr, "GREETCARD_TEST_SCREEN must be WIDTHxHEIGHT, e.g. 1920x1080\n");
    return 2;
  }
  QTemporaryFile config;
  if (!config.open()) {
    std::fprintf(stderr, "cannot write the offscreen screen's configuration\n");
    return 2;
  }
  config.write(QByteArray(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )") + sides[0] +
               R"(, "height": )" + sides[1] + R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  config.flush();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
  QApplication app(argc, argv);
  greetcard::DensityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "density_test.moc"
