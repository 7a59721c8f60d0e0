#include "form/form1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace greetcard {
namespace {

// The window's title.
constexpr const char* kTitle = "Form1";

// Shortest time between two pictures of a scan in progress (about 60 per
// second); the rows in between are shown together.
constexpr qint64 kFrameIntervalMs = 16;

// A view of canvas pixels as a Qt image, without copying them.
QRect toRect(const window::Box& box) { return QRect(box.left, box.top, box.width, box.height); }

QImage viewOf(const Canvas& canvas) {
  return QImage(reinterpret_cast<const uchar*>(canvas.data()), canvas.width(), canvas.height(),
                static_cast<qsizetype>(canvas.width()) * static_cast<qsizetype>(sizeof(std::uint32_t)),
                QImage::Format_RGB32);
}

}  // namespace

Form1::Form1(std::filesystem::path snapshotFolder, QWidget* parent)
    : QWidget(parent), snapshotFolder_(std::move(snapshotFolder)), services_(*this, surface_), cycle_(services_) {
  setWindowTitle(QString::fromLatin1(kTitle));
  setMinimumSize(window::kSurfaceWidth, window::kSurfaceHeight);
  resize(window::kSurfaceWidth, window::kSurfaceHeight);

  // Black background; the window's text (the asterisk) in white on it.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
  setAutoFillBackground(true);

  picture1_ = new QWidget(this);
  picture1_->setObjectName(QStringLiteral("Picture1"));
  picture1_->setGeometry(toRect(window::kPicture1));
  picture1_->setAttribute(Qt::WA_OpaquePaintEvent);
  picture1_->setFocusPolicy(Qt::StrongFocus);
  picture1_->installEventFilter(this);

  command5_ = makeButton("Command5", "repeat", toRect(window::kCommand5));
  command3_ = makeButton("Command3", "save on C:\\wimgx", toRect(window::kCommand3));
  command2_ = makeButton("Command2", "exit", toRect(window::kCommand2));
  connect(command5_, &QPushButton::clicked, this, &Form1::Command5_Click);
  connect(command3_, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(command2_, &QPushButton::clicked, this, &Form1::Command2_Click);

  // Tab order: the canvas, "exit", "repeat", "save on C:\wimgx".
  setTabOrder(picture1_, command2_);
  setTabOrder(command2_, command5_);
  setTabOrder(command5_, command3_);
  picture1_->setFocus();

  services_.setBeforeEvents([this] { showProgress(); });
}

Form1::~Form1() = default;

QPushButton* Form1::makeButton(const char* name, const char* caption, const QRect& geometry) {
  auto* button = new QPushButton(QString::fromLatin1(caption), this);
  button->setObjectName(QString::fromLatin1(name));
  QFont font = button->font();
  font.setPixelSize(window::kButtonTextPixelSize);
  button->setFont(font);
  button->setGeometry(geometry);
  return button;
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
      update();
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
  update();
  // A picture keeps the file of its first save; another picture whose
  // snapshot name is taken already is saved beside that file.
  const bool samePicture = savedPicture_ == cycle_.pictureNumber() && !savedPath_.empty();
  const std::filesystem::path path = samePicture ? savedPath_ : freeSnapshotPath(snapshotFolder_, state.imeslike);
  const std::optional<Failure> failure = writeSnapshot(picture2_, path);
  if (!failure) {
    savedPicture_ = cycle_.pictureNumber();
    savedPath_ = path;
    return;
  }
  const QString text = QString::fromStdString(failure->message());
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

void Form1::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.drawImage(event->rect().topLeft(), viewOf(surface_), event->rect());
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == picture1_ && event->type() == QEvent::Paint) {
    paintPicture1();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void Form1::paintPicture1() {
  QPainter painter(picture1_);
  painter.drawImage(0, 0, viewOf(cycle_.picture()));
}

}  // namespace greetcard
