#include "card/headless.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace greetcard {
namespace {

std::string& programName() {
  static std::string name;
  return name;
}

void writeSeriousMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  const std::string line = programName() + ": Qt: " + message.toStdString() + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

void useOffscreenPlatform() { qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen")); }

void keepSeriousQtMessages(std::string_view program) {
  programName() = std::string(program);
  qInstallMessageHandler(writeSeriousMessage);
}

HeadlessQt::HeadlessQt(std::string_view program, bool quiet) : program_(program) {
  if (quiet) keepSeriousQtMessages(program_);
  useOffscreenPlatform();
  argv_[0] = program_.data();
  application_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

HeadlessQt::~HeadlessQt() = default;

}  // namespace greetcard
