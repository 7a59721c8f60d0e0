// The window on a high-density screen: Qt's offscreen platform with one
// screen of the size GREETCARD_TEST_SCREEN (device pixels, e.g. 1920x1080) at
// the scale factor QT_SCALE_FACTOR. The canvas and the window's surface show
// each of their pixels as a square of whole device pixels
// (GREETCARD_TEST_PIXEL_SCALE per side); the buttons are text of the
// screen's ratio; the whole form fits the screen, a window manager's frame
// included, and only the canvas scrolls, where the form does not fit.
#include <QApplication>
#include <QInputDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QtTest>
#include <climits>
#include <cmath>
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

// A window manager's frame around the window, in device pixels: a title bar
// above and a border on the other sides (about what xfwm4 or GNOME draw at
// scale 1; at a larger scale they draw more, and the logical room left is
// about the same).
constexpr int kTitleBarDevicePixels = 40;
constexpr int kBorderDevicePixels = 4;

QString boxText(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// `part`'s rectangle in the coordinates of `face`.
QRect inFace(QWidget* part, QWidget* face) { return QRect(part->mapTo(face, QPoint(0, 0)), part->size()); }

}  // namespace

class DensityTest : public QObject {
  Q_OBJECT

 private slots:
  void canvasAndSurfaceShowWholeDevicePixels();
  void theFormFitsTheScreenFrameIncludedScrollingOnlyTheCard();
  void promptOpensWholeOnTheScreen();

 private:
  // Checks, for the window's size now, that the buttons and the canvas' view
  // are whole in the window, below one another, and that every part of the
  // canvas can be scrolled into the view; `mayScroll` whether the canvas may
  // be larger than its view.
  void checkParts(Harness& h, bool mayScroll, const char* when);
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
  QWidget* face = h.form->findChild<QWidget*>(QStringLiteral("face"));
  QVERIFY(face != nullptr);
  const QImage band = devicePixelsOf(face, QRect(0, 0, face->width(), inFace(canvas, face).y()));
  const QImage surface = blownUp(imageOf(h.form->surface()), scale);
  const QRect compared(0, 0, std::min(band.width(), surface.width()), std::min(band.height(), surface.height()));
  QVERIFY(compared.height() >= (window::kPicture1.top - 1) * scale);
  QVERIFY(!blackBeyond(surface.copy(compared), QSize(0, 0)));  // the asterisk is in it
  QCOMPARE(band.copy(compared), surface.copy(compared));
}

void DensityTest::checkParts(Harness& h, bool mayScroll, const char* when) {
  Form1& form = *h.form;
  QWidget* face = form.findChild<QWidget*>(QStringLiteral("face"));
  auto* view = form.findChild<QScrollArea*>(QStringLiteral("cardView"));
  QVERIFY(face != nullptr && view != nullptr);
  const QRect client = face->rect();
  QCOMPARE(face->size(), form.size());
  const QRect shown = inFace(view, face);
  QVERIFY2(client.contains(shown), qPrintable(QStringLiteral("%1: view %2 in %3").arg(when, boxText(shown), boxText(client))));
  int above = shown.bottom();
  // The buttons, whole in the window, below the view and one below another,
  // the size the form gives them in logical pixels, so they grow with the
  // screen's ratio as the prompt's text does.
  const std::pair<const char*, window::Box> buttons[] = {
      {"Command5", window::kCommand5}, {"Command3", window::kCommand3}, {"Command2", window::kCommand2}};
  for (const auto& [name, box] : buttons) {
    QPushButton* button = h.button(name);
    const QRect place = inFace(button, face);
    QVERIFY2(button->isVisible() && client.contains(place),
             qPrintable(QStringLiteral("%1: %2 at %3 in %4").arg(when, name, boxText(place), boxText(client))));
    QVERIFY2(place.top() > above, qPrintable(QStringLiteral("%1: %2 overlaps what is above it").arg(when, name)));
    above = place.bottom();
    QCOMPARE(place.size(), QSize(box.width, box.height));
    QCOMPARE(button->font().pixelSize(), window::kButtonTextPixelSize);
  }
  // The canvas: whole in its view, or every part of it reachable by
  // scrolling.
  QWidget* canvas = h.picture1();
  QWidget* viewport = view->viewport();
  // The painting starts at the canvas' top left corner, and so does the view.
  QCOMPARE(view->horizontalScrollBar()->value(), 0);
  QCOMPARE(view->verticalScrollBar()->value(), 0);
  QCOMPARE(view->horizontalScrollBar()->maximum(), std::max(0, canvas->width() - viewport->width()));
  QCOMPARE(view->verticalScrollBar()->maximum(), std::max(0, canvas->height() - viewport->height()));
  if (!mayScroll) {
    QVERIFY2(viewport->rect().contains(QRect(canvas->pos(), canvas->size())), when);
  }
  for (const QPoint corner : {QPoint(0, 0), QPoint(canvas->width() - 1, canvas->height() - 1)}) {
    view->ensureVisible(corner.x(), corner.y(), 1, 1);
    QVERIFY2(viewport->rect().contains(canvas->mapTo(viewport, corner)), when);
  }
  view->ensureVisible(0, 0, 0, 0);
}

void DensityTest::theFormFitsTheScreenFrameIncludedScrollingOnlyTheCard() {
  Harness h;
  h.answers = {"ana"};
  START_AND_WAIT(h);
  Form1& form = *h.form;
  const QRect free = form.screen()->availableGeometry();
  const qreal ratio = form.devicePixelRatioF();
  const int scale = expectedPixelScale();

  // Maximised, the window with its frame is on the screen, whole.
  QVERIFY(form.windowState() & Qt::WindowMaximized);
  QVERIFY2(onScreen(free).contains(form.frameGeometry()),
           qPrintable(QStringLiteral("window %1 on %2").arg(boxText(form.frameGeometry()), boxText(free))));
  // The whole form, canvas unscrolled, at this pixel scale.
  const QSize whole(window::formLayout(scale, ratio, INT_MAX, INT_MAX, 0).width,
                    window::formLayout(scale, ratio, INT_MAX, INT_MAX, 0).height);
  checkParts(h, !QRect(QPoint(0, 0), form.size()).contains(QRect(QPoint(0, 0), whole)), "maximised");

  // "save" leaves its tick at the end of its track (surface columns 730 and
  // 731), which stays just below the canvas' view, however short the view.
  h.button("Command3")->click();
  QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('\n')));
  QWidget* face = form.findChild<QWidget*>(QStringLiteral("face"));
  const QImage faceShown = devicePixelsOf(face);
  const int viewBottom = qRound((inFace(form.findChild<QScrollArea*>(QStringLiteral("cardView")), face).bottom() + 1) *
                                ratio);
  const int tickLeft = 730 * scale;
  if (tickLeft + 2 * scale <= faceShown.width()) {
    for (int row = 0; row < (window::kTickBottom - window::kTickTop) * scale; ++row) {
      const int y = viewBottom + (window::kTickTop - window::kBelowCanvas) * scale + row;
      for (int x = tickLeft; x < tickLeft + 2 * scale; ++x) {
        QVERIFY2((faceShown.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu, qPrintable(QStringLiteral("tick at %1,%2").arg(x).arg(y)));
      }
    }
  }

  // A window manager's frame takes room: the window may be made as small as
  // what is left, so the window manager can keep it on the screen, and the
  // form fits it.
  const int title = static_cast<int>(std::ceil(kTitleBarDevicePixels / ratio));
  const int border = static_cast<int>(std::ceil(kBorderDevicePixels / ratio));
  const QSize room = free.size() - QSize(2 * border, title + border);
  QVERIFY2(form.minimumSize().width() <= room.width() && form.minimumSize().height() <= room.height(),
           qPrintable(QStringLiteral("smallest %1x%2, room %3x%4")
                          .arg(form.minimumSize().width())
                          .arg(form.minimumSize().height())
                          .arg(room.width())
                          .arg(room.height())));
  form.showNormal();
  form.setGeometry(QRect(free.topLeft() + QPoint(border, title), room));
  QTRY_COMPARE(form.size(), room);
  checkParts(h, whole.width() > room.width() || whole.height() > room.height(), "in a frame");
  // The canvas scrolls only where the whole form does not fit.
  if (whole.width() <= room.width() && whole.height() <= room.height()) {
    QCOMPARE(h.picture1()->size(), QSize(window::formLayout(scale, ratio, INT_MAX, INT_MAX, 0).canvasWidth,
                                         window::formLayout(scale, ratio, INT_MAX, INT_MAX, 0).canvasHeight));
    QCOMPARE(form.findChild<QScrollArea*>(QStringLiteral("cardView"))->verticalScrollBar()->maximum(), 0);
  }

  // Tab from the canvas reaches "exit".
  h.picture1()->setFocus();
  QTest::keyClick(h.picture1(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), h.button("Command2"));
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
