#include "form/form1.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeySequence>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <memory>

#include "card/card.h"
#include "core/platform/cpus.h"
#include "form/save_as.h"

// The icon is a resource of an object library linked into this static one;
// naming its initialiser keeps the linker from dropping it.
static void initIconResource() { Q_INIT_RESOURCE(app_icon); }

namespace greetcard {
namespace {

// The window's title.
constexpr const char* kTitle = "Form1";
// The program's name on the desktop (its desktop entry and icon are named so).
constexpr const char* kApplicationId = "org.example.greetcard";
constexpr const char* kIconResource = ":/icons/org.example.greetcard.png";
// The title of the "Save as" dialog.
constexpr const char* kSaveAsTitle = "Save the card as";

// Shortest time between two pictures of a scan in progress (about 60 per
// second); the rows in between are shown together.
constexpr qint64 kFrameIntervalMs = 16;

QRect toRect(const window::Box& box) { return QRect(box.left, box.top, box.width, box.height); }

// A view of canvas pixels as a Qt image, without copying them.
QImage viewOf(const Canvas& canvas) {
  return QImage(reinterpret_cast<const uchar*>(canvas.data()), canvas.width(), canvas.height(),
                static_cast<qsizetype>(canvas.width()) * static_cast<qsizetype>(sizeof(std::uint32_t)),
                QImage::Format_RGB32);
}

// Draws `image` from the painter's origin with every pixel as a square of
// `scale` x `scale` device pixels on a device of that ratio, so that it stays
// crisp at any scale factor. What the image leaves of `area` is black.
void drawCrisp(QPainter& painter, const QImage& image, int scale, qreal ratio, const QRect& area) {
  if (scale == 1 && ratio == 1.0) {
    painter.drawImage(0, 0, image);
    return;
  }
  QImage shown = enlarged(image, scale);
  // An image of the device's ratio is drawn pixel for pixel.
  shown.setDevicePixelRatio(ratio);
  if (!QRectF(QPointF(0, 0), shown.deviceIndependentSize()).contains(QRectF(area))) painter.fillRect(area, Qt::black);
  painter.drawImage(QPointF(0, 0), shown);
}

// Threads that paint a card again for printing: one per CPU the program may use.
unsigned printThreads() { return usableCpus(); }

// The wait cursor while a card is painted again for printing.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The file dialog of "Save as": starts at the suggested file with the first
// filter; choosing another filter gives a name typed without extension that
// filter's extension (Qt's own dialog also changes the extension already
// typed).
std::optional<Form1::SaveChoice> askWithFileDialog(QWidget* parent, const QString& suggestedPath,
                                                   const QStringList& filters) {
  QFileDialog dialog(parent, QString::fromLatin1(kSaveAsTitle));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.front());
  dialog.setDefaultSuffix(extensionOfFilter(filters.front()));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog](const QString& filter) { dialog.setDefaultSuffix(extensionOfFilter(filter)); });
  const QFileInfo suggested(suggestedPath);
  dialog.setDirectory(suggested.absolutePath());
  dialog.selectFile(suggested.fileName());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  return Form1::SaveChoice{chosen.front(), dialog.selectedNameFilter()};
}

}  // namespace

Form1::Form1(std::filesystem::path snapshotFolder, QWidget* parent)
    : QWidget(parent), snapshotFolder_(std::move(snapshotFolder)), services_(*this, surface_), cycle_(services_) {
  setWindowTitle(QString::fromLatin1(kTitle));
  // The program's icon from the desktop's icon theme, or the copy the
  // program carries.
  initIconResource();
  setWindowIcon(QIcon::fromTheme(QString::fromLatin1(kApplicationId), QIcon(QString::fromLatin1(kIconResource))));

  // Black background; the window's text (the asterisk) in white on it.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
  setAutoFillBackground(true);

  // The face holds everything at its place from its top left corner; the
  // scroll area shows it whole when the window is large enough and scrolls
  // it when it is not.
  scrollArea_ = new QScrollArea(this);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setFocusPolicy(Qt::NoFocus);
  scrollArea_->setWidgetResizable(true);
  face_ = new QWidget;
  face_->setAutoFillBackground(true);
  face_->installEventFilter(this);
  scrollArea_->setWidget(face_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scrollArea_);

  picture1_ = new QWidget(face_);
  picture1_->setObjectName(QStringLiteral("Picture1"));
  picture1_->setAttribute(Qt::WA_OpaquePaintEvent);
  picture1_->setFocusPolicy(Qt::StrongFocus);
  picture1_->installEventFilter(this);

  command5_ = makeButton("Command5", "repeat");
  command3_ = makeButton("Command3", "save on C:\\wimgx");
  command2_ = makeButton("Command2", "exit");
  connect(command5_, &QPushButton::clicked, this, &Form1::Command5_Click);
  connect(command3_, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(command2_, &QPushButton::clicked, this, &Form1::Command2_Click);

  // Tab order: the canvas, "exit", "repeat", "save on C:\wimgx".
  setTabOrder(picture1_, command2_);
  setTabOrder(command2_, command5_);
  setTabOrder(command5_, command3_);

  // The canvas' context menu; the shortcuts work anywhere in the window.
  picture1_->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(makeAction("&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)), &QAction::triggered, this, &Form1::copyCanvas);
  connect(makeAction("Save &as...", QKeySequence(Qt::CTRL | Qt::Key_S)), &QAction::triggered, this,
          &Form1::saveCanvasAs);
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  picture1_->addAction(separator);
  connect(makeAction("&Print...", QKeySequence(Qt::CTRL | Qt::Key_P)), &QAction::triggered, this,
          &Form1::printWithDialog);
  connect(makeAction("Print pre&view...", QKeySequence()), &QAction::triggered, this, &Form1::printPreview);

  placeParts();
  resize(minimumSize());
  picture1_->setFocus();

  services_.setBeforeEvents([this] { showProgress(); });
}

Form1::~Form1() = default;

QPushButton* Form1::makeButton(const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), face_);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QAction* Form1::makeAction(const char* text, const QKeySequence& shortcut) {
  auto* action = new QAction(QString::fromLatin1(text), this);
  action->setShortcut(shortcut);
  action->setShortcutContext(Qt::WindowShortcut);
  action->setShortcutVisibleInContextMenu(true);
  picture1_->addAction(action);
  return action;
}

void Form1::placeParts() {
  using namespace window;
  const qreal ratio = devicePixelRatioF();
  // The screen's free area, less the window's frame once it has one.
  QSize room(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (const QScreen* shown = screen()) {
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    room = shown->availableGeometry().size() - frame;
  }
  pixelScale_ = formPixelScale(ratio, room.width(), room.height());
  services_.setPixelScale(pixelScale_);
  const auto place = [this, ratio](const Box& box) { return toRect(scaledBox(box, pixelScale_, ratio)); };
  picture1_->setGeometry(place(kPicture1));
  const int textSize = std::max(1, qRound(kButtonTextPixelSize * pixelScale_ / ratio));
  const std::pair<QPushButton*, Box> buttons[] = {{command5_, kCommand5}, {command3_, kCommand3}, {command2_, kCommand2}};
  for (const auto& [button, box] : buttons) {
    QFont font = button->font();
    font.setPixelSize(textSize);
    button->setFont(font);
    button->setGeometry(place(box));
  }
  const QSize whole = place(kSurface).size();
  face_->setMinimumSize(whole);

  // The window is never smaller than the form, unless the room is: then it
  // fits the room and scrolls, a scroll bar along one side taking room from
  // the other.
  QSize fits = whole;
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  if (whole.height() > room.height()) fits.rwidth() += bar;
  if (whole.width() > room.width()) fits.rheight() += bar;
  setMinimumSize(fits.boundedTo(room));
  picture1_->update();
  face_->update();
}

void Form1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!screenWatched_ && windowHandle() != nullptr) {
    screenWatched_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, &Form1::placeParts);
  }
  placeParts();
}

void Form1::start() {
  showMaximized();
  QTimer::singleShot(0, this, &Form1::Form_Load);
}

void Form1::Form_Load() {
  // A folder that exists already or cannot be made is no reason to stop:
  // every save tries again and says what went wrong.
  (void)makeFolder(snapshotFolder_);
  runCycles();
}

void Form1::runCycles() {
  do {
    repeatPending_ = false;
    sinceFrame_.start();
    cycle_.run();
    if (!ended()) {
      picture1_->update();
      face_->update();
    }
    emit cycleEnded();
  } while (repeatPending_ && !ended());
}

void Form1::Command2_Click() {
  endProgram();
  close();
}

void Form1::Command3_Click() {
  if (ended()) return;
  saveimage();
}

void Form1::Command5_Click() {
  if (ended()) return;
  if (cycle_.painting()) {
    // The painting is left at the start of its next row, and runCycles,
    // below it on the stack, then starts the new cycle.
    repeatPending_ = true;
    cycle_.stop();
    return;
  }
  runCycles();
}

void Form1::saveimage() {
  const Form1State& state = cycle_.state();
  copyColumns(cycle_.picture(), picture2_, surface_, state.sir, state.vis);
  face_->update();
  // A picture keeps the file of its first save; another picture whose
  // snapshot name is taken already is saved beside that file.
  const bool samePicture = savedPicture_ == cycle_.pictureNumber() && !savedPath_.empty();
  const std::filesystem::path path = samePicture ? savedPath_ : freeSnapshotPath(snapshotFolder_, state.imeslike);
  const Outcome<> written = writeSnapshot(picture2_, path);
  if (written) {
    savedPicture_ = cycle_.pictureNumber();
    savedPath_ = path;
    return;
  }
  tell(written.failure());
}

void Form1::copyCanvas() {
  if (ended()) return;
  QGuiApplication::clipboard()->setImage(toImage(cycle_.picture()));
}

void Form1::saveCanvasAs() {
  if (ended()) return;
  // The canvas as it is now: during a painting, the rows painted so far.
  const Canvas canvas = cycle_.picture();
  const QString suggested = suggestedSavePath(saveFolder(), cycle_.state().t);
  const std::optional<SaveChoice> choice =
      saveDialog_ ? saveDialog_(suggested, saveFilters()) : askWithFileDialog(this, suggested, saveFilters());
  if (!choice || choice->path.isEmpty()) return;
  const Format format = saveFormatOf(choice->path, choice->filter);
  if (auto written = writeImage(canvas, choice->path.toStdString(), format); !written) tell(written.failure());
}

PictureAtScale Form1::pictureToPrint() const {
  if (cycle_.painting()) {
    return [canvas = cycle_.picture()](int) -> Outcome<Canvas> { return canvas; };
  }
  // The card painted again at the printer's scale; a preview asks again for
  // every page set-up, so the last one is kept.
  struct Painted {
    int scale = 0;
    std::optional<Canvas> card;
  };
  auto painted = std::make_shared<Painted>();
  return [name = cycle_.state().t, painted](int scale) -> Outcome<Canvas> {
    if (painted->scale != scale || !painted->card) {
      const WaitCursor wait;
      Outcome<Card> card = paintCard(name, {.threads = printThreads(), .scale = scale});
      if (!card) return card.failure();
      painted->card = std::move(card->picture);
      painted->scale = scale;
    }
    return *painted->card;
  };
}

Outcome<> Form1::print(QPrinter& printer) { return printCard(printer, pictureToPrint()); }

void Form1::printWithDialog() {
  if (ended()) return;
  const PictureAtScale picture = pictureToPrint();
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  bool accepted = false;
  if (printDialog_) {
    accepted = printDialog_(printer);
  } else {
    QPrintDialog dialog(&printer, this);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (!accepted) return;
  if (auto printed = printCard(printer, picture); !printed) tell(printed.failure());
}

void Form1::printPreview() {
  if (ended()) return;
  const PictureAtScale picture = pictureToPrint();
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintPreviewDialog preview(&printer, this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this, &picture](QPrinter* target) {
    if (auto printed = printCard(*target, picture); !printed) tell(printed.failure());
  });
  preview.exec();
}

void Form1::tell(const Failure& failure) {
  const QString text = QString::fromStdString(failure.message());
  if (showMessage_) {
    showMessage_(text);
  } else {
    QMessageBox::warning(this, QString(), text);
  }
}

void Form1::endProgram() {
  // A scan in progress sees the end at its next row and stops there.
  if (services_.ended()) return;
  services_.end();
  emit finished();
}

void Form1::closeEvent(QCloseEvent* event) {
  event->accept();
  endProgram();
}

void Form1::showProgress() {
  if (sinceFrame_.isValid() && sinceFrame_.elapsed() < kFrameIntervalMs) return;
  sinceFrame_.start();
  picture1_->update();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    if (watched == picture1_) {
      paintPicture1();
      return true;
    }
    if (watched == face_) {
      paintFace();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::paintFace() {
  QPainter painter(face_);
  drawCrisp(painter, viewOf(surface_), pixelScale_, face_->devicePixelRatioF(), face_->rect());
}

void Form1::paintPicture1() {
  QPainter painter(picture1_);
  drawCrisp(painter, viewOf(cycle_.picture()), pixelScale_, picture1_->devicePixelRatioF(), picture1_->rect());
}

}  // namespace greetcard
