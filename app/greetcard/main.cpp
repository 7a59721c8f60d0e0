// greetcard: the desktop window. Asks for a name, paints its card row by row,
// and then repeats, saves a snapshot into the snapshot folder, or exits.
// --help and --version are answered, and a wrong command line reported
// (status 2), before Qt starts, so they need no display; without a display,
// or without the plugin of the platform asked for, the program says so in
// one line and exits 1.
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "command_line.h"
#include "form/form1.h"
#include "form/snapshot.h"

namespace {

using namespace greetcard::app;

// Qt's messages while the application object is made: held back, so that a
// start without a display prints one line of ours instead of Qt's advice
// about platform plugins; after a good start they are passed on as usual.
class StartUpMessages {
 public:
  // What a failed start says, given the platform Qt found no plugin for
  // ("" when it found one) and the plugins Qt lists as installed.
  using FailedStart = std::function<std::string(const std::string& missingPlugin, const std::string& available)>;

  // Starts holding messages; `failedStart` tells what a failed start says.
  static void hold(FailedStart failedStart) {
    instance().failedStart_ = std::move(failedStart);
    instance().previous_ = qInstallMessageHandler(&StartUpMessages::receive);
  }

  // Stops holding and passes on what was held.
  static void release() {
    StartUpMessages& self = instance();
    qInstallMessageHandler(self.previous_);
    std::vector<Held> held;
    {
      const std::lock_guard lock(self.mutex_);
      held.swap(self.held_);
    }
    for (const Held& message : held) {
      const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
      if (self.previous_ != nullptr) self.previous_(message.type, context, message.text);
    }
  }

 private:
  struct Held {
    QtMsgType type;
    QByteArray category;
    QString text;
  };

  static StartUpMessages& instance() {
    static StartUpMessages messages;
    return messages;
  }

  static void receive(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    StartUpMessages& self = instance();
    if (type == QtFatalMsg) {
      // Qt could not start any platform: Qt would abort here. Say what is
      // wrong and end normally instead. A platform without a plugin was
      // named in a message held before this one.
      std::string missing;
      {
        const std::lock_guard lock(self.mutex_);
        for (const Held& message : self.held_) {
          if (missing.empty()) missing = missingPlatformPlugin(message.text.toStdString());
        }
      }
      const std::string said = self.failedStart_(missing, availablePlatformPlugins(text.toStdString()));
      std::fflush(stdout);
      std::fputs(said.c_str(), stderr);
      std::fflush(stderr);
      std::_Exit(kExitNoDisplay);
    }
    const std::lock_guard lock(self.mutex_);
    self.held_.push_back({type, QByteArray(context.category ? context.category : ""), text});
  }

  std::mutex mutex_;
  std::vector<Held> held_;
  FailedStart failedStart_;
  QtMessageHandler previous_ = nullptr;
};

std::string environment(const char* name) { return qEnvironmentVariable(name).toStdString(); }

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = readCommandLine(argc, argv);
  if (line.request == Request::Help) {
    std::fputs(usageText().c_str(), stdout);
    return kExitDone;
  }
  if (line.request == Request::Version) {
    std::printf("%s %s\n", std::string(kProgramName).c_str(), GREETCARD_VERSION);
    return kExitDone;
  }
  if (line.request == Request::WrongUsage) {
    std::fprintf(stderr, "%s: %s\n\n%s", std::string(kProgramName).c_str(), line.problem.c_str(), usageText().c_str());
    return kExitUsage;
  }

  const std::string platform = line.platform.empty() ? environment("QT_QPA_PLATFORM") : line.platform;
  const std::string display = line.display.empty() ? environment("DISPLAY") : line.display;
  const std::string waylandDisplay = environment("WAYLAND_DISPLAY");
  StartUpMessages::hold([=](const std::string& missingPlugin, const std::string& available) {
    return noDisplayMessage(platform, display, waylandDisplay, missingPlugin, available);
  });
  QApplication app(argc, argv);
  StartUpMessages::release();
  // Lets the desktop match the window with its desktop entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.example.greetcard"));

  greetcard::Form1 form(greetcard::defaultSnapshotFolder());
  form.setGreetingYear(line.year);
  form.setGreetingAddress(line.address);
  QObject::connect(&form, &greetcard::Form1::finished, &app, &QCoreApplication::quit);
  form.start();
  return app.exec();
}
