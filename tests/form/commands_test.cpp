// The window's commands beyond its buttons, on the offscreen platform: the
// canvas' context menu and the shortcuts, Copy, Save as (each format, the
// real file dialog, failures) and printing to a PDF file, read back with
// poppler's pdftocairo and pdfimages (Debian package poppler-utils).
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QFileInfo>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/text/print.h"
#include "card/card.h"
#include "offscreen.h"
#include "form/form1.h"
#include "form/print_card.h"
#include "form/save_as.h"
#include "window_harness.h"

namespace greetcard {
namespace {

// The mean difference of brightness (0..255) a JPEG file may keep from the
// canvas: about 1.4 at the window's quality (95), 2.9 at Qt's default (75);
// the card moved by one pixel gives 6 to 9, another card about 60. (JPEG
// halves the colour resolution, so colours differ more than brightness.)
constexpr double kJpegBrightnessTolerance = 2.5;
// The same for a card printed on A4, where the page's renderer blends the
// card's pixels down to its resolution (a blend of its own, not Qt's).
constexpr double kPrintBlendTolerance = 3.0;
// A page as large as the card at scale 2 at 100 dots per inch: 14 x 10.5
// inches, no margins. Rendered back at that resolution, every pixel of the
// page is one pixel of the printed picture.
constexpr int kCardPageDpi = 100;
constexpr double kCardPageLongInches = 14.0;
constexpr double kCardPageShortInches = 10.5;
// A resolution at which the card on a default page is painted at eight
// times its size, a painting of seconds.
constexpr int kLargeCardDpi = 1200;
// How far the card's edge on a rendered page may stray from where the
// margins put it: the margins are not whole pixels at every resolution.
constexpr int kEdgePixels = 2;
// A4 at 150 dots per inch with 10 mm margins: the card is blended up.
constexpr int kA4Dpi = 150;
constexpr double kA4MarginMm = 10.0;
// The rows of the card's greeting (the card's own size): the art alone above
// them.
constexpr int kCaptionBandTop = kCaptionY - 1;
constexpr int kCaptionBandBottom = std::min(kHeight, kCaptionY + 2 * kTextPixelSize);
// A card of "ana" printed at scale 2, shrunk back by averaging each 2 x 2
// block: its mean difference per channel from the stored known art (measured
// 9.0) and, in the greeting's rows, from the card at its own size (measured
// 4.2), each with a tenth more. The art of another name differs by 70 to 130;
// without the greeting those rows differ by 14.4.
constexpr double kPrintedArtDifference = 9.9;
constexpr double kPrintedGreetingDifference = 4.7;
// The share of its 2 x 2 blocks that hold more than one colour (measured
// 0.75), a tenth less; the card enlarged has none.
constexpr double kLeastUnevenBlockShare = 0.67;

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        qputenv(it->first.constData(), *it->second);
      } else {
        qunsetenv(it->first.constData());
      }
    }
  }
  void set(const char* name, const QByteArray& value) {
    remember(name);
    qputenv(name, value);
  }
  void unset(const char* name) {
    remember(name);
    qunsetenv(name);
  }

 private:
  void remember(const char* name) {
    saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
  }
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// Every file and folder below `root`, relative to it.
QStringList everythingBelow(const QString& root) {
  QStringList found;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << QDir(root).relativeFilePath(it.next());
  found.sort();
  return found;
}

// The mean absolute difference per channel of two images of one size.
double meanDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int column = 0; column < x.width(); ++column) {
      sum += std::abs(qRed(p[column]) - qRed(q[column])) + std::abs(qGreen(p[column]) - qGreen(q[column])) +
             std::abs(qBlue(p[column]) - qBlue(q[column]));
    }
  }
  return sum / (3.0 * x.width() * x.height());
}

// The mean absolute difference of brightness (Rec. 601 luma) of two images
// of one size.
double meanBrightnessDifference(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  const auto luma = [](QRgb p) { return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p); };
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int column = 0; column < x.width(); ++column) sum += std::abs(luma(p[column]) - luma(q[column]));
  }
  return sum / (static_cast<double>(x.width()) * x.height());
}

// The mean absolute difference per channel between rows [top, bottom) of
// `card`, a picture of the card's size, and the same rows of `big`, a picture
// `scale` times as large with each scale x scale block averaged.
double shrunkDifference(const QImage& big, const QImage& card, int scale, int top, int bottom) {
  const QImage large = big.convertToFormat(QImage::Format_RGB32);
  const QImage small = card.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = top; y < bottom; ++y) {
    const auto* expected = reinterpret_cast<const QRgb*>(small.constScanLine(y));
    for (int x = 0; x < small.width(); ++x) {
      int red = 0, green = 0, blue = 0;
      for (int b = 0; b < scale; ++b) {
        const auto* line = reinterpret_cast<const QRgb*>(large.constScanLine(y * scale + b));
        for (int a = 0; a < scale; ++a) {
          red += qRed(line[x * scale + a]);
          green += qGreen(line[x * scale + a]);
          blue += qBlue(line[x * scale + a]);
        }
      }
      const double blockPixels = static_cast<double>(scale) * scale;
      sum += std::abs(red / blockPixels - qRed(expected[x])) + std::abs(green / blockPixels - qGreen(expected[x])) +
             std::abs(blue / blockPixels - qBlue(expected[x]));
    }
  }
  return sum / (3.0 * small.width() * (bottom - top));
}

// The share of the scale x scale blocks of `big` whose pixels are not all of
// one colour (0 for a picture enlarged by whole pixels).
double unevenBlockShare(const QImage& big, int scale) {
  const QImage image = big.convertToFormat(QImage::Format_RGB32);
  long uneven = 0;
  const int across = image.width() / scale, down = image.height() / scale;
  for (int by = 0; by < down; ++by) {
    for (int bx = 0; bx < across; ++bx) {
      const QRgb first = image.pixel(bx * scale, by * scale);
      bool even = true;
      for (int b = 0; b < scale && even; ++b) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(by * scale + b));
        for (int a = 0; a < scale && even; ++a) even = line[bx * scale + a] == first;
      }
      uneven += even ? 0 : 1;
    }
  }
  return static_cast<double>(uneven) / (static_cast<double>(across) * down);
}

// Runs a poppler tool; fails the test when it is missing or fails.
QString runTool(const QString& tool, const QStringList& arguments) {
  const QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty()) {
    qWarning("%s is not installed (Debian package poppler-utils)", qPrintable(tool));
    return {};
  }
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(kCardTimeoutMs) || process.exitCode() != 0) {
    qWarning("%s failed: %s", qPrintable(tool), process.readAllStandardError().constData());
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The pixel size of the one picture in a PDF file (pdfimages -list), and
// whether it is stored without loss.
struct PdfPicture {
  QSize size;
  QString encoding;
};
std::vector<PdfPicture> picturesOf(const QString& pdf) {
  std::vector<PdfPicture> pictures;
  const QStringList lines = runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split('\n');
  // Two heading lines, then: page num type width height color comp bpc enc ...
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const QStringList fields = lines[i].simplified().split(' ');
    if (fields.size() < 9) continue;
    pictures.push_back({QSize(fields[3].toInt(), fields[4].toInt()), fields[8]});
  }
  return pictures;
}

// The pages of a PDF file rendered at `dpi` (poppler's cairo renderer, which
// draws a picture at its own size pixel for pixel), as images.
std::vector<QImage> pagesOf(const QString& pdf, int dpi, const QString& folder) {
  const QString prefix = QDir(folder).filePath(QStringLiteral("page"));
  runTool(QStringLiteral("pdftocairo"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), pdf, prefix});
  std::vector<QImage> pages;
  const QStringList files = QDir(folder).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
  for (const QString& file : files) pages.push_back(QImage(QDir(folder).filePath(file)));
  return pages;
}

// The pictures of a PDF file as they are stored in it (pdfimages).
std::vector<QImage> storedPicturesOf(const QString& pdf, const QString& folder) {
  const QString prefix = QDir(folder).filePath(QStringLiteral("picture"));
  runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix});
  std::vector<QImage> pictures;
  const QStringList files = QDir(folder).entryList({QStringLiteral("picture*.png")}, QDir::Files, QDir::Name);
  for (const QString& file : files) pictures.push_back(QImage(QDir(folder).filePath(file)));
  return pictures;
}

// The smallest rectangle holding every pixel of `page` that is not white.
QRect inkOf(const QImage& page) {
  const QImage image = page.convertToFormat(QImage::Format_RGB32);
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((line[x] & 0xFFFFFFu) == 0xFFFFFFu) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A picture enlarged by whole pixels until it is `width` wide (when it is
// smaller by a whole factor).
QImage enlargedTo(const Canvas& picture, int width) {
  QImage image = toImage(picture);
  if (image.width() < width && width % image.width() == 0) {
    image = image.scaled(image.size() * (width / image.width()), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  return image;
}

// Waits for the next modal dialog of type T (or popup menu) and hands it to `act`.
template <typename T>
void whenShown(std::function<void(T&)> act, bool popup = false) {
  auto* poll = new QTimer;
  poll->setInterval(1);
  QObject::connect(poll, &QTimer::timeout, [poll, popup, act = std::move(act)] {
    QWidget* shown = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
    auto* widget = qobject_cast<T*>(shown);
    if (widget == nullptr || !widget->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(*widget);
  });
  poll->start();
}

// Waits for the next visible top-level window of type T (a dialog that is
// not modal) and hands it to `act`.
template <typename T>
void whenVisible(std::function<void(T&)> act) {
  auto* poll = new QTimer;
  poll->setInterval(1);
  QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* widget = qobject_cast<T*>(window);
      if (widget == nullptr || !widget->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      act(*widget);
      return;
    }
  });
  poll->start();
}

// A page of the card's shape at 100 dots per inch, no margins: the card is
// painted for it at twice its size.
void cardPage(QPrinter& printer) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setResolution(kCardPageDpi);
  printer.setPageSize(QPageSize(QSizeF(kCardPageShortInches, kCardPageLongInches), QPageSize::Inch));
  printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

QAction* actionNamed(QWidget* widget, const char* text) {
  for (QAction* action : widget->actions()) {
    if (action->text() == QLatin1String(text)) return action;
  }
  return nullptr;
}

// Gives a command as a person would: its shortcut with the focus on the
// canvas or on a button, or its entry in the canvas' menu.
enum class Way { ShortcutOnCanvas, ShortcutOnButton, MenuEntry };

void give(const Harness& h, Way way, Qt::Key key, const char* entry) {
  switch (way) {
    case Way::ShortcutOnCanvas:
      QTest::keyClick(h.picture1(), key, Qt::ControlModifier);
      break;
    case Way::ShortcutOnButton:
      QTest::keyClick(h.button("Command2"), key, Qt::ControlModifier);
      break;
    case Way::MenuEntry:
      actionNamed(h.picture1(), entry)->trigger();
      break;
  }
}

// Shows the window and waits until it is active, so its shortcuts work.
void activate(Harness& h) {
  h.form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
}

}  // namespace

class CommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void printScaleAndCardArea_data();
  void printScaleAndCardArea();
  void contextMenuListsTheCommandsWithTheirShortcuts();
  void copyPutsTheCanvasOnTheClipboard_data();
  void copyPutsTheCanvasOnTheClipboard();
  void saveAsSuggestsTheNamesFileInThePicturesFolder_data();
  void saveAsSuggestsTheNamesFileInThePicturesFolder();
  void saveAsWritesTheCanvasInTheChosenFormat_data();
  void saveAsWritesTheCanvasInTheChosenFormat();
  void saveAsDuringPaintingWritesTheRowsPaintedSoFar();
  void saveAsFailureTellsPathAndReasonAndLeavesNothing_data();
  void saveAsFailureTellsPathAndReasonAndLeavesNothing();
  void fileDialogStartsAtTheSuggestionAndFollowsTheFilter();
  void printWritesOneLandscapePageWithTheCard_data();
  void printWritesOneLandscapePageWithTheCard();
  void printShortcutGoesThroughThePrintDialog_data();
  void printShortcutGoesThroughThePrintDialog();
  void printIsNamedAfterTheCard_data();
  void printIsNamedAfterTheCard();
  void aPrintedCardEndsWithTheAddressSetAsGreetcardRendersIt();
  void printPreviewShowsOneLandscapePage();
  void repeatDuringThePreviewsPaintingIsNotLost();
  void previewPaintsTheCardAgainForANewPage();
  void cancellingThePrintsPaintingPrintsNothing();
  void exitDuringThePrintsPaintingPrintsNothing();
};

void CommandsTest::printScaleAndCardArea_data() {
  QTest::addColumn<QRect>("page");
  QTest::addColumn<QRect>("area");
  QTest::addColumn<int>("scale");
  QTest::newRow("the card's own size") << QRect(0, 0, 700, 525) << QRect(0, 0, 700, 525) << 1;
  QTest::newRow("one pixel wider") << QRect(0, 0, 702, 600) << QRect(0, 37, 702, 526) << 1;
  QTest::newRow("one pixel short of twice") << QRect(0, 0, 1399, 1049) << QRect(0, 0, 1398, 1049) << 1;
  QTest::newRow("exactly twice") << QRect(0, 0, 1400, 1050) << QRect(0, 0, 1400, 1050) << 2;
  QTest::newRow("just over twice") << QRect(0, 0, 1404, 1053) << QRect(0, 0, 1404, 1053) << 2;
  QTest::newRow("wide page, centred across") << QRect(0, 0, 1600, 1050) << QRect(100, 0, 1400, 1050) << 2;
  QTest::newRow("tall page, centred down") << QRect(0, 0, 1400, 2000) << QRect(0, 475, 1400, 1050) << 2;
  QTest::newRow("page off the corner") << QRect(10, 20, 800, 700) << QRect(10, 70, 800, 600) << 1;
  QTest::newRow("A4 at 300 dots per inch") << QRect(0, 0, 3390, 2245) << QRect(198, 0, 2993, 2245) << 4;
  QTest::newRow("eight times, the largest") << QRect(0, 0, 5600, 4200) << QRect(0, 0, 5600, 4200) << 8;
  QTest::newRow("beyond eight times") << QRect(0, 0, 14000, 10500) << QRect(0, 0, 14000, 10500) << 8;
  QTest::newRow("a tiny page") << QRect(0, 0, 8, 6) << QRect(0, 0, 8, 6) << 1;
}

void CommandsTest::printScaleAndCardArea() {
  QFETCH(QRect, page);
  QFETCH(QRect, area);
  QFETCH(int, scale);
  QCOMPARE(cardArea(page), area);
  QCOMPARE(printScale(area.size()), scale);
}

void CommandsTest::contextMenuListsTheCommandsWithTheirShortcuts() {
  Harness h;
  h.answers = {"ana"};
  START_AND_WAIT(h);
  struct Entry {
    QString text;
    QKeySequence shortcut;
  };
  std::vector<Entry> seen;
  bool separatorBeforePrint = false;
  whenShown<QMenu>(
      [&](QMenu& menu) {
        QAction* previous = nullptr;
        for (QAction* action : menu.actions()) {
          if (!action->isSeparator()) {
            QVERIFY(action->isShortcutVisibleInContextMenu());
            seen.push_back({action->text(), action->shortcut()});
            if (action->text() == QLatin1String("&Print...")) separatorBeforePrint = previous && previous->isSeparator();
          }
          previous = action;
        }
        menu.close();
      },
      /*popup=*/true);
  QWidget* canvas = h.picture1();
  const QPoint inside = canvas->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, inside, canvas->mapToGlobal(inside));
  QApplication::sendEvent(canvas, &event);

  const std::vector<std::pair<QString, QKeySequence>> expected = {
      {"&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"Save &as...", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"&Print...", QKeySequence(Qt::CTRL | Qt::Key_P)},
      {"Print pre&view...", QKeySequence()},
  };
  QCOMPARE(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QCOMPARE(seen[i].text, expected[i].first);
    QCOMPARE(seen[i].shortcut, expected[i].second);
  }
  QVERIFY(separatorBeforePrint);
}

void CommandsTest::copyPutsTheCanvasOnTheClipboard_data() {
  QTest::addColumn<int>("way");
  QTest::addColumn<bool>("duringPainting");
  QTest::newRow("Ctrl+C on the canvas") << static_cast<int>(Way::ShortcutOnCanvas) << false;
  QTest::newRow("Ctrl+C on a button") << static_cast<int>(Way::ShortcutOnButton) << false;
  QTest::newRow("menu entry") << static_cast<int>(Way::MenuEntry) << false;
  QTest::newRow("Ctrl+C during a painting") << static_cast<int>(Way::ShortcutOnCanvas) << true;
}

void CommandsTest::copyPutsTheCanvasOnTheClipboard() {
  QFETCH(int, way);
  QFETCH(bool, duringPainting);
  QGuiApplication::clipboard()->clear();
  Harness h;
  h.answers = {"ana"};
  const auto copy = [&h, way] { give(h, static_cast<Way>(way), Qt::Key_C, "&Copy"); };
  std::optional<BetweenRows> between;
  if (duringPainting) between.emplace(*h.form, 200, copy);
  START_AND_WAIT(h);
  if (!duringPainting) {
    activate(h);
    copy();
  }
  const QImage copied = QGuiApplication::clipboard()->image();
  QVERIFY(!copied.isNull());
  // During a painting the rows painted so far, below them black; otherwise the card.
  const Canvas expected = duringPainting ? partialArt(between->recipe(), between->rowsPainted()) : referenceCard("ana");
  QVERIFY(!duringPainting || between->rowsPainted() < kHeight);
  QCOMPARE(copied.convertToFormat(QImage::Format_RGB32), imageOf(expected));
}

void CommandsTest::saveAsSuggestsTheNamesFileInThePicturesFolder_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("picturesFolder");
  QTest::addColumn<QString>("suggested");  // below the home folder
  QTest::newRow("a name") << "ana" << true << "Pictures/ana.png";
  QTest::newRow("blanks become _") << "anna maria " << true << "Pictures/anna_maria_.png";
  QTest::newRow("the empty name") << "" << true << "Pictures/card.png";
  QTest::newRow("no pictures folder: home") << "ana" << false << "ana.png";
}

void CommandsTest::saveAsSuggestsTheNamesFileInThePicturesFolder() {
  QFETCH(QString, name);
  QFETCH(bool, picturesFolder);
  QFETCH(QString, suggested);
  QTemporaryDir home;
  ScopedEnvironment environment;
  environment.set("HOME", home.path().toUtf8());
  environment.unset("XDG_CONFIG_HOME");
  if (picturesFolder) QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
  const QStringList before = everythingBelow(home.path());

  Harness h;
  h.answers = {name.toStdString()};
  QString offered;
  QStringList filters;
  int asked = 0;
  h.form->setSaveDialog([&](const QString& path, const QStringList& nameFilters) -> std::optional<Form1::SaveChoice> {
    ++asked;
    offered = path;
    filters = nameFilters;
    return std::nullopt;  // cancelled
  });
  START_AND_WAIT(h);
  activate(h);
  QTest::keyClick(h.picture1(), Qt::Key_S, Qt::ControlModifier);

  QCOMPARE(asked, 1);
  QCOMPARE(offered, QDir(home.path()).filePath(suggested));
  // PNG first (the default), then BMP and JPEG.
  QCOMPARE(filters.size(), 3);
  QVERIFY(filters[0].contains(QLatin1String("*.png")));
  QVERIFY(filters[1].contains(QLatin1String("*.bmp")));
  QVERIFY(filters[2].contains(QLatin1String("*.jpg")));
  // A cancel writes nothing and says nothing.
  QCOMPARE(everythingBelow(home.path()), before);
  QVERIFY(h.messages.isEmpty());
}

void CommandsTest::saveAsWritesTheCanvasInTheChosenFormat_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("filter");  // index into the offered filters
  QTest::addColumn<QByteArray>("format");
  QTest::newRow("PNG") << "ana.png" << 0 << QByteArray("png");
  QTest::newRow("BMP") << "ana.bmp" << 1 << QByteArray("bmp");
  QTest::newRow("JPEG") << "ana.jpg" << 2 << QByteArray("jpeg");
  QTest::newRow("JPEG as .jpeg") << "ana.jpeg" << 2 << QByteArray("jpeg");
  QTest::newRow("typed extension over the filter") << "ana.bmp" << 0 << QByteArray("bmp");
  QTest::newRow("extension in capitals") << "ANA.PNG" << 1 << QByteArray("png");
  QTest::newRow("other extension: the filter's format") << "ana.card" << 2 << QByteArray("jpeg");
}

void CommandsTest::saveAsWritesTheCanvasInTheChosenFormat() {
  QFETCH(QString, file);
  QFETCH(int, filter);
  QFETCH(QByteArray, format);
  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(file);
  Harness h;
  h.answers = {"ana"};
  h.form->setSaveDialog([&](const QString&, const QStringList& filters) {
    return std::optional(Form1::SaveChoice{path, filters.at(filter)});
  });
  START_AND_WAIT(h);
  activate(h);
  QTest::keyClick(h.picture1(), Qt::Key_S, Qt::ControlModifier);

  QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('\n')));
  QCOMPARE(everythingBelow(folder.path()), QStringList{file});  // no temporary file left
  QImageReader reader(path);
  QCOMPARE(reader.format(), format);
  const QImage saved = reader.read();
  QVERIFY2(!saved.isNull(), qPrintable(reader.errorString()));
  const QImage canvas = imageOf(referenceCard("ana"));
  QCOMPARE(saved.size(), canvas.size());
  if (format == "jpeg") {
    const double difference = meanBrightnessDifference(saved, canvas);
    QVERIFY2(difference < kJpegBrightnessTolerance, qPrintable(QString::number(difference)));
  } else {
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), canvas);
  }
}

void CommandsTest::saveAsDuringPaintingWritesTheRowsPaintedSoFar() {
  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("part.png"));
  Harness h;
  h.answers = {"ana"};
  h.form->setSaveDialog([&](const QString&, const QStringList& filters) {
    return std::optional(Form1::SaveChoice{path, filters.front()});
  });
  BetweenRows save(*h.form, 150, [&h] { give(h, Way::ShortcutOnCanvas, Qt::Key_S, nullptr); });
  START_AND_WAIT(h);
  QVERIFY(save.rowsPainted() > 0 && save.rowsPainted() < kHeight);
  QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), imageOf(partialArt(save.recipe(), save.rowsPainted())));
  // The painting went on to its end.
  QCOMPARE(h.cycles->count(), 1);
  QVERIFY(h.form->cycle().picture() == referenceCard("ana"));
}

void CommandsTest::saveAsFailureTellsPathAndReasonAndLeavesNothing_data() {
  QTest::addColumn<QString>("file");  // below a folder holding the file "blocker" and the folder "pictures"
  QTest::addColumn<QString>("reason");
  QTest::newRow("folder that does not exist")
      << "missing/ana.png" << QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message());
  QTest::newRow("path under a regular file")
      << "blocker/ana.png" << QString::fromStdString(std::make_error_code(std::errc::not_a_directory).message());
  QTest::newRow("a folder's name")
      << "pictures" << QString::fromStdString(std::make_error_code(std::errc::is_a_directory).message());
}

void CommandsTest::saveAsFailureTellsPathAndReasonAndLeavesNothing() {
  QFETCH(QString, file);
  QFETCH(QString, reason);
  QTemporaryDir folder;
  QFile blocker(QDir(folder.path()).filePath(QStringLiteral("blocker")));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.write("earlier file");
  blocker.close();
  QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("pictures/earlier")));
  const QStringList before = everythingBelow(folder.path());
  const QString path = QDir(folder.path()).filePath(file);

  Harness h;
  h.answers = {"ana"};
  h.form->setSaveDialog([&](const QString&, const QStringList& filters) {
    return std::optional(Form1::SaveChoice{path, filters.front()});
  });
  START_AND_WAIT(h);
  activate(h);
  QTest::keyClick(h.picture1(), Qt::Key_S, Qt::ControlModifier);

  QCOMPARE(h.messages.size(), 1);
  const QString& message = h.messages.front();
  QVERIFY2(message.contains(path), qPrintable(message));
  QVERIFY2(message.contains(reason), qPrintable(message));
  // Nothing made, nothing lost; the window goes on.
  QCOMPARE(everythingBelow(folder.path()), before);
  QVERIFY(blocker.open(QIODevice::ReadOnly));
  QCOMPARE(blocker.readAll(), QByteArray("earlier file"));
  QVERIFY(!h.form->ended());
  QVERIFY(h.form->cycle().picture() == referenceCard("ana"));
}

void CommandsTest::fileDialogStartsAtTheSuggestionAndFollowsTheFilter() {
  QTemporaryDir home;
  ScopedEnvironment environment;
  environment.set("HOME", home.path().toUtf8());
  environment.unset("XDG_CONFIG_HOME");
  const QString pictures = QDir(home.path()).filePath(QStringLiteral("Pictures"));
  QVERIFY(QDir().mkpath(pictures));

  Harness h;
  h.answers = {"ana"};
  h.form->setSaveDialog({});  // the real file dialog
  START_AND_WAIT(h);
  // What the dialog showed is checked once it is closed, so that a failure
  // never leaves a modal dialog waiting.
  QString folder, nameAtStart, filterAtStart, nameAfterBmp;
  QStringList filters;
  whenShown<QFileDialog>([&](QFileDialog& dialog) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    folder = dialog.directory().absolutePath();
    filters = dialog.nameFilters();
    filterAtStart = dialog.selectedNameFilter();
    if (name == nullptr || types == nullptr) {
      dialog.reject();
      return;
    }
    nameAtStart = name->text();
    // A person picks the BMP filter (the next one) with the keyboard.
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);
    nameAfterBmp = name->text();
    // ... and types a name without extension.
    name->setText(QStringLiteral("greeting"));
    static_cast<QDialog&>(dialog).accept();
  });
  activate(h);
  QTest::keyClick(h.picture1(), Qt::Key_S, Qt::ControlModifier);

  QCOMPARE(folder, pictures);
  QCOMPARE(filters, saveFilters());
  QCOMPARE(filterAtStart, saveFilters().front());
  QCOMPARE(nameAtStart, QStringLiteral("ana.png"));
  QCOMPARE(nameAfterBmp, QStringLiteral("ana.bmp"));
  QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('\n')));
  QCOMPARE(everythingBelow(pictures), QStringList{"greeting.bmp"});
  QImageReader reader(QDir(pictures).filePath(QStringLiteral("greeting.bmp")));
  QCOMPARE(reader.format(), QByteArray("bmp"));
  QCOMPARE(reader.read().convertToFormat(QImage::Format_RGB32), imageOf(referenceCard("ana")));
}

void CommandsTest::printWritesOneLandscapePageWithTheCard_data() {
  QTest::addColumn<bool>("cardPage");  // the card's own page, else A4 with margins
  QTest::addColumn<bool>("duringPainting");
  QTest::newRow("after the painting, on a page of the card's shape") << true << false;
  QTest::newRow("after the painting, on A4") << false << false;
  QTest::newRow("during the painting, on a page of the card's shape") << true << true;
}

void CommandsTest::printWritesOneLandscapePageWithTheCard() {
  QFETCH(bool, cardPage);
  QFETCH(bool, duringPainting);
  QTemporaryDir folder;
  const QString pdf = QDir(folder.path()).filePath(QStringLiteral("card.pdf"));
  const int dpi = cardPage ? kCardPageDpi : kA4Dpi;
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(pdf);
  printer->setResolution(dpi);
  // Portrait on purpose: the card turns the page.
  printer->setPageOrientation(QPageLayout::Portrait);
  if (cardPage) {
    printer->setPageSize(QPageSize(QSizeF(kCardPageShortInches, kCardPageLongInches), QPageSize::Inch));
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
  } else {
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageMargins(QMarginsF(kA4MarginMm, kA4MarginMm, kA4MarginMm, kA4MarginMm), QPageLayout::Millimeter);
  }

  Harness h;
  h.answers = {"ana"};
  QSignalSpy printed(h.form.get(), &Form1::printFinished);
  std::optional<BetweenRows> between;
  if (duringPainting) between.emplace(*h.form, 250, [&] { QVERIFY(h.form->print(printer)); });
  START_AND_WAIT(h);
  if (!duringPainting) QVERIFY(h.form->print(printer));
  QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 1, kCardTimeoutMs);
  QCOMPARE(printed.front().front().toBool(), true);
  QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('\n')));

  // One page, landscape.
  const std::vector<QImage> pages = pagesOf(pdf, dpi, folder.path());
  QCOMPARE(pages.size(), std::size_t{1});
  const QImage& page = pages.front();
  QVERIFY2(page.width() > page.height(), qPrintable(QStringLiteral("%1x%2").arg(page.width()).arg(page.height())));

  // The card: as large as the printable part allows, its shape kept, centred.
  const QRect printable = cardPage ? page.rect()
                                   : page.rect().marginsRemoved(QMargins(1, 1, 1, 1) * qRound(kA4MarginMm / 25.4 * dpi));
  const QRect ink = inkOf(page);
  QVERIFY(!ink.isEmpty());
  QVERIFY2(std::abs(ink.top() - printable.top()) <= kEdgePixels && std::abs(ink.bottom() - printable.bottom()) <= kEdgePixels,
           qPrintable(QStringLiteral("card rows %1..%2").arg(ink.top()).arg(ink.bottom())));
  QVERIFY(std::abs((ink.left() - printable.left()) - (printable.right() - ink.right())) <= kEdgePixels);
  QVERIFY(std::abs(ink.width() * kHeight - ink.height() * kWidth) <= kWidth);

  // Printed at the largest whole scale whose pixels the card's place on the
  // page holds, stored without loss.
  const int scale = std::clamp(std::min(ink.width() / kWidth, ink.height() / kHeight), 1, kMaxScale);
  const std::vector<PdfPicture> pictures = picturesOf(pdf);
  QCOMPARE(pictures.size(), std::size_t{1});
  QCOMPARE(pictures.front().size, QSize(scale * kWidth, scale * kHeight));
  QVERIFY2(pictures.front().encoding != QLatin1String("jpeg"), qPrintable(pictures.front().encoding));
  const std::vector<QImage> stored = storedPicturesOf(pdf, folder.path());
  QCOMPARE(stored.size(), std::size_t{1});
  const QImage picture = stored.front().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(picture.size(), pictures.front().size);

  if (duringPainting) {
    // The rows painted so far, enlarged by whole pixels.
    QCOMPARE(picture, enlargedTo(partialArt(between->recipe(), between->rowsPainted()), scale * kWidth)
                          .convertToFormat(QImage::Format_RGB32));
  } else {
    QVERIFY(scale > 1);
    // The card of "ana" painted again at that scale. Checked against what
    // does not come from the painting at a scale: shrunk back to the card's
    // size, the art is the stored known answer and the greeting the card's
    // own (each as close as measured, with a margin); and it is painted
    // again, not the card enlarged, so many blocks of scale x scale pixels
    // hold more than one colour.
    const QImage art(QStringLiteral(GREETCARD_GOLDEN_DIR "/ana-art.png"));
    QVERIFY(!art.isNull());
    const double artDifference = shrunkDifference(picture, art, scale, 0, kCaptionBandTop);
    QVERIFY2(artDifference <= kPrintedArtDifference, qPrintable(QString::number(artDifference)));
    const double greetingDifference =
        shrunkDifference(picture, imageOf(referenceCard("ana")), scale, kCaptionBandTop, kCaptionBandBottom);
    QVERIFY2(greetingDifference <= kPrintedGreetingDifference, qPrintable(QString::number(greetingDifference)));
    const double uneven = unevenBlockShare(picture, scale);
    QVERIFY2(uneven >= kLeastUnevenBlockShare, qPrintable(QString::number(uneven)));
  }
  // ... and on the page: pixel for pixel where the page has the picture's
  // resolution, blended down otherwise.
  QImage onPage = page.copy(ink).convertToFormat(QImage::Format_RGB32);
  onPage.setColorSpace(QColorSpace());  // the renderer tags its pages sRGB; the pixels are what counts
  if (onPage.size() == picture.size()) {
    QCOMPARE(onPage, picture);
  } else {
    const QImage blended = picture.scaled(onPage.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = meanDifference(onPage, blended);
    QVERIFY2(difference < kPrintBlendTolerance, qPrintable(QString::number(difference)));
  }
}

void CommandsTest::printShortcutGoesThroughThePrintDialog_data() {
  QTest::addColumn<bool>("accept");
  QTest::addColumn<QString>("file");  // the PDF file chosen in the dialog, below a fresh folder
  QTest::newRow("printed") << true << "card.pdf";
  QTest::newRow("cancelled") << false << "card.pdf";
  QTest::newRow("a file that cannot be written") << true << "missing/card.pdf";
}

void CommandsTest::printShortcutGoesThroughThePrintDialog() {
  QFETCH(bool, accept);
  QFETCH(QString, file);
  QTemporaryDir folder;
  const QString pdf = QDir(folder.path()).filePath(file);
  Harness h;
  h.answers = {"ana"};
  int asked = 0;
  bool landscape = false;
  h.form->setPrintDialog([&](QPrinter& printer) {
    ++asked;
    landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    // What a person would choose in the dialog: a PDF file.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(kCardPageDpi);
    return accept;
  });
  QSignalSpy printed(h.form.get(), &Form1::printFinished);
  START_AND_WAIT(h);
  activate(h);
  QTest::keyClick(h.button("Command5"), Qt::Key_P, Qt::ControlModifier);
  QCOMPARE(asked, 1);
  QVERIFY(landscape);
  if (accept) {
    QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 1, kCardTimeoutMs);
    QCOMPARE(printed.front().front().toBool(), !file.contains('/'));
  }
  if (!accept) {
    QVERIFY(h.messages.isEmpty());
    QCOMPARE(everythingBelow(folder.path()), QStringList());
    return;
  }
  if (file.contains('/')) {
    // The message names the file and the reason; nothing is left behind.
    QCOMPARE(h.messages.size(), 1);
    QVERIFY2(h.messages.front().contains(pdf), qPrintable(h.messages.front()));
    const QString reason = QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message());
    QVERIFY2(h.messages.front().contains(reason), qPrintable(h.messages.front()));
    QCOMPARE(everythingBelow(folder.path()), QStringList());
    QVERIFY(!h.form->ended());
    return;
  }
  QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('\n')));
  const std::vector<QImage> pages = pagesOf(pdf, kCardPageDpi, folder.path());
  QCOMPARE(pages.size(), std::size_t{1});
  QVERIFY(pages.front().width() > pages.front().height());
}

void CommandsTest::printIsNamedAfterTheCard_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("stem");
  QTest::addColumn<bool>("realDialog");
  QTest::newRow("a name") << "ana" << "ana" << false;
  QTest::newRow("blanks become _") << "anna maria" << "anna_maria" << false;
  QTest::newRow("the empty name") << "" << "card" << false;
  QTest::newRow("in the system's print dialog") << "anna maria" << "anna_maria" << true;
}

void CommandsTest::printIsNamedAfterTheCard() {
  QFETCH(QString, name);
  QFETCH(QString, stem);
  QFETCH(bool, realDialog);
  Harness h;
  h.answers = {name.toStdString()};
  QString document, file, fileInDialog;
  bool pdf = false;
  int asked = 0;
  if (realDialog) {
    h.form->setPrintDialog({});
    // Read once the dialog is up, then cancelled.
    whenShown<QPrintDialog>([&](QPrintDialog& dialog) {
      ++asked;
      document = dialog.printer()->docName();
      pdf = dialog.printer()->outputFormat() == QPrinter::PdfFormat;
      if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("filename"))) fileInDialog = field->text();
      dialog.reject();
    });
  } else {
    h.form->setPrintDialog([&](QPrinter& printer) {
      ++asked;
      document = printer.docName();
      file = printer.outputFileName();
      pdf = printer.outputFormat() == QPrinter::PdfFormat;
      return false;  // cancelled
    });
  }
  START_AND_WAIT(h);
  activate(h);
  QTest::keyClick(h.picture1(), Qt::Key_P, Qt::ControlModifier);
  QCOMPARE(asked, 1);
  // The print queue and "print to file" take the card's name.
  QCOMPARE(document, stem);
  // Where the printer writes a PDF file (no printer installed), the file
  // starts as NAME.pdf.
  if (pdf) QCOMPARE(QFileInfo(realDialog ? fileInDialog : file).fileName(), stem + QStringLiteral(".pdf"));
  QVERIFY(h.messages.isEmpty());
  QVERIFY(!h.form->printPainting());
}

void CommandsTest::aPrintedCardEndsWithTheAddressSetAsGreetcardRendersIt() {
  const QString address = QStringLiteral("Ana.Novak+cards@example.org");
  QTemporaryDir folder;
  const QString pdf = QDir(folder.path()).filePath(QStringLiteral("card.pdf"));
  // The card's own page at 100 dots per inch: the card is printed at scale 2.
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(pdf);
  printer->setResolution(kCardPageDpi);
  printer->setPageSize(QPageSize(QSizeF(kCardPageShortInches, kCardPageLongInches), QPageSize::Inch));
  printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);

  Harness h;
  h.answers = {"ana"};
  h.form->setGreetingAddress(address.toStdString());
  QSignalSpy printed(h.form.get(), &Form1::printFinished);
  START_AND_WAIT(h);
  QVERIFY(h.form->print(printer));
  QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 1, kCardTimeoutMs);
  QCOMPARE(printed.front().front().toBool(), true);
  const std::vector<QImage> stored = storedPicturesOf(pdf, folder.path());
  QCOMPARE(stored.size(), std::size_t{1});
  const QImage picture = stored.front().convertToFormat(QImage::Format_RGB32);

  // greetcard-render's card of the same name and address at that scale.
  QProcess render;
  render.setWorkingDirectory(folder.path());
  render.start(QStringLiteral(GREETCARD_RENDER_PROGRAM), {"ana", "--address", address, "--scale", "2", "-o", "big.png"});
  QVERIFY(render.waitForFinished(kCardTimeoutMs));
  QCOMPARE(render.exitCode(), 0);
  const QImage rendered = QImage(QDir(folder.path()).filePath(QStringLiteral("big.png"))).convertToFormat(QImage::Format_RGB32);
  QCOMPARE(rendered.size(), QSize(2 * kWidth, 2 * kHeight));
  QVERIFY(picture == rendered);
}

void CommandsTest::printPreviewShowsOneLandscapePage() {
  Harness h;
  h.answers = {"ana"};
  START_AND_WAIT(h);
  int pages = -1;
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  bool shown = false;
  whenVisible<QPrintPreviewDialog>([&](QPrintPreviewDialog& dialog) {
    // The preview is drawn once the dialog is up.
    auto* preview = dialog.findChild<QPrintPreviewWidget*>();
    if (preview != nullptr) {
      QTRY_VERIFY_WITH_TIMEOUT(preview->pageCount() > 0, kCardTimeoutMs);
      pages = preview->pageCount();
      orientation = preview->orientation();
    }
    shown = true;
    dialog.close();
  });
  // The default printer: the card painted at its resolution.
  actionNamed(h.picture1(), "Print pre&view...")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(shown, kCardTimeoutMs);
  QCOMPARE(pages, 1);
  QCOMPARE(orientation, QPageLayout::Landscape);
  QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('\n')));
}

void CommandsTest::repeatDuringThePreviewsPaintingIsNotLost() {
  Harness h;
  h.answers = {"ana", "bob"};
  // A card four times as large (about a second on two threads), where the
  // new card takes a tenth of a second.
  h.form->setPrinterSetup([](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(kLargeCardDpi / 2);
  });
  START_AND_WAIT(h);
  int pages = -1;
  whenVisible<QPrintPreviewDialog>([&](QPrintPreviewDialog& dialog) {
    auto* preview = dialog.findChild<QPrintPreviewWidget*>();
    if (preview != nullptr) {
      QTRY_VERIFY_WITH_TIMEOUT(preview->pageCount() > 0, kCardTimeoutMs);
      pages = preview->pageCount();
    }
    dialog.close();
  });
  actionNamed(h.picture1(), "Print pre&view...")->trigger();
  QVERIFY(h.form->printPainting());
  // The window takes the click at once and paints the new card whole while
  // the card for the preview is still being painted.
  h.button("Command5")->click();
  QCOMPARE(h.cycles->count(), 2);
  QCOMPARE(h.prompts, 2);
  QVERIFY(h.form->printPainting());
  QCOMPARE(h.form->cycle().state().t, std::string("bob"));
  QVERIFY(h.form->cycle().picture() == referenceCard("bob"));
  // ... and the preview still comes, with its page.
  QTRY_COMPARE_WITH_TIMEOUT(pages, 1, kCardTimeoutMs);
  QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('\n')));
}

void CommandsTest::previewPaintsTheCardAgainForANewPage() {
  Harness h;
  h.answers = {"ana"};
  h.form->setPrinterSetup(cardPage);
  START_AND_WAIT(h);
  QPointer<QPrintPreviewWidget> preview;
  QPointer<QPrintPreviewDialog> dialog;
  whenVisible<QPrintPreviewDialog>([&](QPrintPreviewDialog& shown) {
    dialog = &shown;
    preview = shown.findChild<QPrintPreviewWidget*>();
  });
  actionNamed(h.picture1(), "Print pre&view...")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!preview.isNull() && preview->pageCount() == 1, kCardTimeoutMs);
  QVERIFY(!h.form->printPainting());
  // The page set up anew at twice the resolution wants the card at four
  // times its size: painted for it, while the preview shows the one at hand.
  dialog->printer()->setResolution(2 * kCardPageDpi);
  preview->updatePreview();
  QVERIFY(h.form->printPainting());
  QTRY_VERIFY_WITH_TIMEOUT(!h.form->printPainting(), kCardTimeoutMs);
  QTRY_COMPARE_WITH_TIMEOUT(preview->pageCount(), 1, kCardTimeoutMs);
  QVERIFY2(h.messages.isEmpty(), qPrintable(h.messages.join('\n')));
  dialog->close();
}

void CommandsTest::cancellingThePrintsPaintingPrintsNothing() {
  QTemporaryDir folder;
  const QString pdf = QDir(folder.path()).filePath(QStringLiteral("card.pdf"));
  Harness h;
  h.answers = {"ana"};
  h.form->setPrintDialog([&](QPrinter& printer) {
    // A large card: the painting lasts until the person cancels it.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(kLargeCardDpi);
    return true;
  });
  QSignalSpy printed(h.form.get(), &Form1::printFinished);
  START_AND_WAIT(h);
  activate(h);
  QTest::keyClick(h.picture1(), Qt::Key_P, Qt::ControlModifier);
  QVERIFY(h.form->printPainting());
  // The progress dialog shows, not modal: the window goes on.
  QProgressDialog* progress = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((progress = h.form->findChild<QProgressDialog*>()) != nullptr && progress->isVisible(),
                           kCardTimeoutMs);
  QCOMPARE(progress->windowModality(), Qt::NonModal);
  QVERIFY2(progress->labelText().contains(QLatin1String("\"ana\"")), qPrintable(progress->labelText()));
  auto* cancel = progress->findChild<QPushButton*>();
  QVERIFY(cancel != nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 1, kCardTimeoutMs);
  QCOMPARE(printed.front().front().toBool(), false);
  QVERIFY(!h.form->printPainting());
  QVERIFY(!progress->isVisible());
  // Nothing printed, nothing said.
  QCOMPARE(everythingBelow(folder.path()), QStringList());
  QVERIFY(h.messages.isEmpty());
}

void CommandsTest::exitDuringThePrintsPaintingPrintsNothing() {
  QTemporaryDir folder;
  const QString pdf = QDir(folder.path()).filePath(QStringLiteral("card.pdf"));
  Harness h;
  h.answers = {"ana"};
  h.form->setPrintDialog([&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(kLargeCardDpi);
    return true;
  });
  QSignalSpy printed(h.form.get(), &Form1::printFinished);
  START_AND_WAIT(h);
  activate(h);
  QTest::keyClick(h.picture1(), Qt::Key_P, Qt::ControlModifier);
  QVERIFY(h.form->printPainting());
  h.button("Command2")->click();
  QVERIFY(h.form->ended());
  // The print ends without a page: nothing is printed.
  QTRY_COMPARE_WITH_TIMEOUT(printed.count(), 1, kCardTimeoutMs);
  QCOMPARE(printed.front().front().toBool(), false);
  QVERIFY(!h.form->printPainting());
  QCOMPARE(everythingBelow(folder.path()), QStringList());
  QVERIFY(h.messages.isEmpty());
}

}  // namespace greetcard

int main(int argc, char** argv) {
  // No display is needed: the window runs on Qt's offscreen platform.
  greetcard::useOffscreenPlatform();
  QApplication app(argc, argv);
  greetcard::CommandsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "commands_test.moc"
