#include "card/headless.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>

#ifdef GREETCARD_HAS_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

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

// Qt's font database on Linux is fontconfig's, which on its first use reads
// the system's font configuration (some seventy files on Debian), loads its
// caches and lists every installed font: about a tenth of a one-card
// process's own work. A card prints with the font it carries (cardFont) and
// nothing else, so fontconfig is given an empty configuration before Qt
// starts: no file read, no font listed, and no setting of the machine
// (hinting, substitutions, another copy of the font) reaches the greeting.
// Once a process: Qt keeps using the configuration it found.
void useCarriedFontsOnly() {
#ifdef GREETCARD_HAS_FONTCONFIG
  static const bool done = [] {
    FcConfig* empty = FcConfigCreate();
    if (empty == nullptr) return false;  // out of memory: fontconfig loads the system's, as before
    const bool set = FcConfigSetCurrent(empty) == FcTrue;
#if FC_VERSION >= 21400
    FcConfigDestroy(empty);  // the current configuration holds a reference of its own
#endif
    return set;
  }();
  static_cast<void>(done);
#endif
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
  useCarriedFontsOnly();
  argv_[0] = program_.data();
  application_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

HeadlessQt::~HeadlessQt() = default;

}  // namespace greetcard
