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
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <memory>

#include "card/card.h"
#include "core/platform/cpus.h"
#include "form/canvas_image.h"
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

// The progress dialog of a card painted for printing: its title, its steps,
// and how long a painting runs before the dialog shows (shorter ones pass
// without it).
constexpr const char* kPrintProgressTitle = "Print";
constexpr int kProgressSteps = 100;
constexpr int kPrintProgressDelayMs = 300;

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
  setLook();
  makeFace();
  makeButtons();
  makeCanvasMenu();

  placeParts();
  // Before it is shown, the window has the form's own size (when the screen
  // has room for it).
  resize(QSize(naturalLayout().width, naturalLayout().height).boundedTo(freeRoom()));
  placeParts();
  picture1_->setFocus();

  services_.setBeforeEvents([this] { showProgress(); });
}

void Form1::setLook() {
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
}

void Form1::makeFace() {
  // The face fills the window and holds everything at its place from its
  // top left corner. The canvas sits in a view of its own, which scrolls it
  // when the window is too small for it; the buttons follow the view.
  face_ = new QWidget(this);
  face_->setObjectName(QStringLiteral("face"));
  face_->setAutoFillBackground(true);
  face_->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(face_);

  cardView_ = new QScrollArea(face_);
  cardView_->setObjectName(QStringLiteral("cardView"));
  cardView_->setFrameShape(QFrame::NoFrame);
  cardView_->setFocusPolicy(Qt::NoFocus);
  cardView_->setWidgetResizable(false);
  cardView_->viewport()->setBackgroundRole(QPalette::Window);
  picture1_ = new QWidget;
  picture1_->setObjectName(QStringLiteral("Picture1"));
  picture1_->setAttribute(Qt::WA_OpaquePaintEvent);
  picture1_->setFocusPolicy(Qt::StrongFocus);
  picture1_->installEventFilter(this);
  cardView_->setWidget(picture1_);
}

void Form1::makeButtons() {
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
}

void Form1::makeCanvasMenu() {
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

QSize Form1::freeRoom() const {
  // The screen's free area, less the window's frame once it has one.
  const QScreen* shown = screen();
  if (shown == nullptr) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
  return shown->availableGeometry().size() - frame;
}

int Form1::scrollBarExtent() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

window::FormLayout Form1::naturalLayout() const {
  return window::formLayout(pixelScale_, devicePixelRatioF(), INT_MAX, INT_MAX, scrollBarExtent());
}

void Form1::placeParts() {
  using namespace window;
  if (placing_) return;
  placing_ = true;
  const qreal ratio = devicePixelRatioF();
  const QSize room = freeRoom();
  pixelScale_ = formPixelScale(ratio, room.width(), room.height());
  // The window may be made as small as the form's smallest layout (the
  // canvas scrolling in a quarter of its size), never larger than the
  // room: a maximised window, its frame included, then stays on the screen.
  const FormLayout least = leastFormLayout(pixelScale_, ratio, scrollBarExtent());
  setMinimumSize(QSize(least.width, least.height).boundedTo(room));
  // The face fills the window (whose size is known before the face's while
  // the window is hidden).
  layout_ = formLayout(pixelScale_, ratio, width(), height(), scrollBarExtent());
  services_.setPromptCorner(layout_.promptLeft, layout_.promptTop);
  cardView_->setGeometry(toRect(layout_.view));
  picture1_->resize(layout_.canvasWidth, layout_.canvasHeight);
  const std::pair<QPushButton*, Box> buttons[] = {
      {command5_, layout_.command5}, {command3_, layout_.command3}, {command2_, layout_.command2}};
  for (const auto& [button, box] : buttons) {
    // Text like every other text of the screen: its size in logical pixels.
    QFont font = button->font();
    font.setPixelSize(kButtonTextPixelSize);
    button->setFont(font);
    button->setGeometry(toRect(box));
  }
  picture1_->update();
  face_->update();
  placing_ = false;
}

void Form1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeParts();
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
  if (auto written = writeCardPicture(canvas, choice->path.toStdString(), format); !written) tell(written.failure());
}

Form1::PrintSource Form1::printSource() const {
  std::optional<Canvas> rows;
  if (cycle_.painting()) rows = cycle_.picture();
  return {std::move(rows), cycle_.state().t, cycle_.year(), cycle_.address()};
}

std::shared_ptr<QPrinter> Form1::makePrinter(const PrintSource& source) const {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  if (printerSetup_) printerSetup_(*printer);
  printer->setPageOrientation(QPageLayout::Landscape);
  nameThePrint(*printer, source.name);
  return printer;
}

bool Form1::paintForPrint(const PrintSource& source, int scale, std::function<void(std::optional<Canvas>)> then) {
  if (source.rows) {
    then(*source.rows);
    return true;
  }
  if (printPainter_.running()) return false;
  if (printProgress_ == nullptr) {
    printProgress_ = new QProgressDialog(this);
    printProgress_->setWindowTitle(QString::fromLatin1(kPrintProgressTitle));
    // The window goes on meanwhile: "repeat", "save" and the rest still work.
    printProgress_->setWindowModality(Qt::NonModal);
    printProgress_->setRange(0, kProgressSteps);
    printProgress_->setMinimumDuration(kPrintProgressDelayMs);
    printProgress_->setAutoReset(false);
    printProgress_->setAutoClose(false);
    connect(printProgress_, &QProgressDialog::canceled, this, [this] { printPainter_.cancel(); });
  }
  const QString label = QStringLiteral("Painting the card of \"%1\" for printing, %2 x %3 pixels...")
                            .arg(QString::fromStdString(source.name))
                            .arg(scale * kWidth)
                            .arg(scale * kHeight);
  printProgress_->setLabelText(label);
  printProgress_->setValue(0);  // shown when the painting takes longer than the delay
  const auto progress = [this](double share) {
    // Reports still on their way after a cancel must not show the dialog again.
    if (!printProgress_->wasCanceled()) printProgress_->setValue(static_cast<int>(share * kProgressSteps));
  };
  const auto done = [this, then = std::move(then)](CardInBackground::Painted painted) {
    printProgress_->hide();
    printProgress_->reset();
    if (painted.failure) tell(*painted.failure);
    then(std::move(painted.card));
  };
  const CardOptions options{.threads = printThreads(), .year = source.year, .scale = scale, .address = source.address};
  return printPainter_.start(source.name, options, progress, done);
}

bool Form1::printSourceOn(std::shared_ptr<QPrinter> printer, const PrintSource& source) {
  return paintForPrint(source, printScale(*printer), [this, printer](std::optional<Canvas> picture) {
    // Cancelled, failed, or the program is ending: nothing goes to the printer.
    if (!picture || ended()) {
      emit printFinished(false);
      return;
    }
    if (auto printed = printCard(*printer, *picture); !printed) {
      tell(printed.failure());
      emit printFinished(false);
      return;
    }
    emit printFinished(true);
  });
}

bool Form1::print(std::shared_ptr<QPrinter> printer) {
  if (ended() || printPainting()) return false;
  return printSourceOn(std::move(printer), printSource());
}

void Form1::printWithDialog() {
  if (ended()) return;
  if (printPainting()) {
    // One card for printing at a time: the person sees how far it is.
    printProgress_->show();
    printProgress_->raise();
    return;
  }
  const PrintSource source = printSource();
  const std::shared_ptr<QPrinter> printer = makePrinter(source);
  bool accepted = false;
  if (printDialog_) {
    accepted = printDialog_(*printer);
  } else {
    QPrintDialog dialog(printer.get(), this);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (!accepted || ended()) return;
  printSourceOn(printer, source);
}

void Form1::printPreview() {
  if (ended()) return;
  if (printPainting()) {
    printProgress_->show();
    printProgress_->raise();
    return;
  }
  const PrintSource source = printSource();
  const std::shared_ptr<QPrinter> printer = makePrinter(source);
  const int scale = printScale(*printer);
  paintForPrint(source, scale, [this, printer, source, scale](std::optional<Canvas> picture) {
    if (picture && !ended()) openPreview(printer, source, std::move(*picture), scale);
  });
}

void Form1::openPreview(std::shared_ptr<QPrinter> printer, const PrintSource& source, Canvas picture, int scale) {
  // Not modal: the window goes on while the preview is open.
  auto* preview = new QPrintPreviewDialog(printer.get(), this);
  preview->setAttribute(Qt::WA_DeleteOnClose);
  preview->setWindowModality(Qt::NonModal);
  // The picture shown, and the scale it was painted for. A page set up
  // anew in the preview may want another scale: the card is then painted
  // for it, and the preview drawn again once it is; meanwhile the picture
  // at hand is drawn at the new size.
  struct Shown {
    Canvas picture;
    int scale;
  };
  auto shown = std::make_shared<Shown>(Shown{std::move(picture), scale});
  const QPointer<QPrintPreviewDialog> guarded(preview);
  // The connection keeps the printer as long as the preview lives.
  connect(preview, &QPrintPreviewDialog::paintRequested, preview,
          [this, printer, source, shown, guarded](QPrinter* target) {
            const int wanted = printScale(*target);
            if (wanted != shown->scale && !source.rows) {
              paintForPrint(source, wanted, [shown, wanted, guarded](std::optional<Canvas> repainted) {
                if (!repainted || guarded.isNull()) return;
                shown->picture = std::move(*repainted);
                shown->scale = wanted;
                if (auto* widget = guarded->findChild<QPrintPreviewWidget*>()) widget->updatePreview();
              });
            }
            if (auto printed = printCard(*target, shown->picture); !printed) tell(printed.failure());
          });
  preview->show();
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
  // A scan in progress sees the end at its next row and stops there; a card
  // painted for printing at its next piece.
  if (services_.ended()) return;
  services_.end();
  printPainter_.cancel();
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
  const qreal ratio = face_->devicePixelRatioF();
  const QImage surface = viewOf(surface_);
  if (layout_.belowShiftDevice == 0) {
    drawCrisp(painter, surface, pixelScale_, ratio, face_->rect());
    return;
  }
  // The canvas' view is shortened: the surface above the view's bottom from
  // the corner, the rows below the canvas (the save tick's track) moved up
  // with the view's bottom.
  const int bottom = layout_.view.top + layout_.view.height;
  painter.save();
  painter.setClipRect(QRect(0, 0, face_->width(), bottom));
  drawCrisp(painter, surface, pixelScale_, ratio, face_->rect());
  painter.restore();
  painter.setClipRect(QRect(0, bottom, face_->width(), face_->height() - bottom));
  painter.translate(0, layout_.belowShiftDevice / ratio);
  drawCrisp(painter, surface, pixelScale_, ratio, face_->rect().translated(0, -layout_.belowShiftDevice / ratio));
}

void Form1::paintPicture1() {
  QPainter painter(picture1_);
  drawCrisp(painter, viewOf(cycle_.picture()), pixelScale_, picture1_->devicePixelRatioF(), picture1_->rect());
}

}  // namespace greetcard
