// The greetcard program as a child process without a display: --help and
// --version answer and exit 0 without opening a window; a wrong command line
// is reported with the usage text and status 2; without a display, or
// without the plugin of the platform asked for, the program says so in one
// line, with the command-line way to render a card, and exits 1 (no abort,
// no advice of Qt's).
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

namespace greetcard {
namespace {

// Longest wait for the program to answer.
constexpr int kProgramTimeoutMs = 60000;
// X11 display numbers tried for "a display that nobody answers".
constexpr int kFirstFreeDisplay = 90;
constexpr int kLastFreeDisplay = 199;

struct Outcome {
  QProcess::ExitStatus status = QProcess::CrashExit;
  int code = -1;
  QString out;
  QString err;
};

// The environment without any display or Qt platform chosen.
QProcessEnvironment withoutDisplay() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORM_PLUGIN_PATH"}) {
    environment.remove(QString::fromLatin1(name));
  }
  return environment;
}

Outcome run(const QStringList& arguments, const QProcessEnvironment& environment,
            const QString& program = QStringLiteral(GREETCARD_PROGRAM)) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(QDir::tempPath());
  process.start(program, arguments);
  Outcome outcome;
  if (!process.waitForFinished(kProgramTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    outcome.err = QStringLiteral("did not finish");
    return outcome;
  }
  outcome.status = process.exitStatus();
  outcome.code = process.exitCode();
  outcome.out = QString::fromUtf8(process.readAllStandardOutput());
  outcome.err = QString::fromUtf8(process.readAllStandardError());
  return outcome;
}

// Whether Qt's wayland platform plugin is installed (its file name holds the word).
bool waylandPluginInstalled() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("*wayland*")}, QDir::Files).isEmpty();
}

// An X11 display number that no server has taken on this machine.
QString freeDisplay() {
  QFile sockets(QStringLiteral("/proc/net/unix"));
  const QString taken = sockets.open(QIODevice::ReadOnly) ? QString::fromLatin1(sockets.readAll()) : QString();
  for (int number = kFirstFreeDisplay; number <= kLastFreeDisplay; ++number) {
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
    if (taken.contains(socket + QLatin1Char('\n'))) continue;
    return QStringLiteral(":%1").arg(number);
  }
  return {};
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void helpAndVersionNeedNoDisplay_data();
  void helpAndVersionNeedNoDisplay();
  void withoutADisplayItSaysSoInOneLineAndExits1_data();
  void withoutADisplayItSaysSoInOneLineAndExits1();
  void aWrongCommandLineIsReportedWithTheUsageAndStatus2_data();
  void aWrongCommandLineIsReportedWithTheUsageAndStatus2();
  void aRefusedAddressIsToldAsGreetcardRenderTellsIt_data();
  void aRefusedAddressIsToldAsGreetcardRenderTellsIt();
};

void ProgramTest::helpAndVersionNeedNoDisplay_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("help");
  QTest::newRow("--version") << QStringList{"--version"} << false;
  QTest::newRow("--help") << QStringList{"--help"} << true;
  QTest::newRow("-h") << QStringList{"-h"} << true;
  QTest::newRow("after Qt's options") << QStringList{"-platform", "xcb", "-style", "fusion", "--version"} << false;
}

void ProgramTest::helpAndVersionNeedNoDisplay() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, help);
  const Outcome outcome = run(arguments, withoutDisplay());
  QCOMPARE(outcome.status, QProcess::NormalExit);
  QCOMPARE(outcome.code, 0);
  QCOMPARE(outcome.err, QString());
  if (help) {
    QVERIFY2(outcome.out.startsWith(QLatin1String("Usage: greetcard")), qPrintable(outcome.out));
    for (const char* part : {"--help", "--version", "Ctrl+C", "Ctrl+S", "Ctrl+P", "greetcard-render \"ana\" -o ana.png"}) {
      QVERIFY2(outcome.out.contains(QLatin1String(part)), part);
    }
  } else {
    QCOMPARE(outcome.out, QStringLiteral("greetcard " GREETCARD_VERSION "\n"));
  }
}

void ProgramTest::withoutADisplayItSaysSoInOneLineAndExits1_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("display");  // DISPLAY, none when empty
  QTest::addColumn<QString>("says");
  QTest::newRow("no display at all") << QStringList{} << QString() << "none is set";
  const QString free = freeDisplay();
  QTest::newRow("a display nobody answers") << QStringList{} << free << "\"" + free + "\" does not answer";
  // Qt's -platform option still reaches Qt: the platform asked for is named.
  QTest::newRow("a platform that cannot start")
      << QStringList{"-platform", "offscreen:configfile=/nonexistent/screens.json"} << QString()
      << "platform \"offscreen:configfile=/nonexistent/screens.json\" did not start";
  // A platform Qt has no plugin for is named as missing, not blamed on the display.
  QTest::newRow("a platform without a plugin") << QStringList{"-platform", "nosuchplatform"} << QString()
                                               << "platform \"nosuchplatform\" is not installed";
  QTest::newRow("wayland without its plugin")
      << QStringList{"-platform", "wayland"} << QString() << "platform \"wayland\" is not installed";
  // A good --year and Qt's options are taken: the window would open.
  QTest::newRow("with --year and Qt's options")
      << QStringList{"--year", "2027", "-style", "fusion", "-reverse", "--year=9999"} << QString() << "none is set";
  // Addresses that greetcard-render takes are taken too: every character
  // allowed, the longest, after "=" and beside --year.
  QTest::newRow("with an e-mail address")
      << QStringList{"--address", "Ana.Novak+cards@example.org"} << QString() << "none is set";
  QTest::newRow("with every character an address may hold")
      << QStringList{"--address=az AZ 09 .,-_/:@+~"} << QString() << "none is set";
  QTest::newRow("with an address of 40 characters")
      << QStringList{"--year", "2027", "--address", QString(40, QLatin1Char('x'))} << QString() << "none is set";
}

void ProgramTest::withoutADisplayItSaysSoInOneLineAndExits1() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, display);
  QFETCH(QString, says);
  if (says.contains(QLatin1String("\"wayland\" is not installed")) && waylandPluginInstalled()) {
    QSKIP("Qt's wayland platform plugin is installed here");
  }
  QProcessEnvironment environment = withoutDisplay();
  if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
  const Outcome outcome = run(arguments, environment);
  QCOMPARE(outcome.status, QProcess::NormalExit);  // no abort, no core dump
  QCOMPARE(outcome.code, 1);
  QCOMPARE(outcome.out, QString());
  QCOMPARE(outcome.err.count(QLatin1Char('\n')), 1);
  QVERIFY(outcome.err.endsWith(QLatin1Char('\n')));
  QVERIFY2(outcome.err.startsWith(QLatin1String("greetcard: ")), qPrintable(outcome.err));
  QVERIFY2(outcome.err.contains(says), qPrintable(outcome.err));
  QVERIFY2(outcome.err.contains(QLatin1String("greetcard-render \"ana\" -o ana.png")), qPrintable(outcome.err));
  for (const char* advice : {"Reinstalling", "Available platform", "could not connect"}) {
    QVERIFY2(!outcome.err.contains(QLatin1String(advice), Qt::CaseInsensitive), qPrintable(outcome.err));
  }
  // Only a platform without a plugin is told in terms of plugins, and
  // nothing but the display's absence is blamed on the display.
  QCOMPARE(outcome.err.contains(QLatin1String("plugin")), says.contains(QLatin1String("not installed")));
  QCOMPARE(outcome.err.contains(QLatin1String("needs a graphical display")),
           says.contains(QLatin1String("none is set")) || says.contains(QLatin1String("does not answer")));
}

void ProgramTest::aWrongCommandLineIsReportedWithTheUsageAndStatus2_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("problem");
  QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "unknown option '--colour'";
  QTest::newRow("unknown single-dash option") << QStringList{"-x"} << "unknown option '-x'";
  QTest::newRow("a name as argument") << QStringList{"ana"} << "unexpected argument 'ana'";
  QTest::newRow("unknown option after Qt's") << QStringList{"-style", "fusion", "--bogus"} << "unknown option '--bogus'";
  QTest::newRow("before --help") << QStringList{"--bogus", "--help"} << "unknown option '--bogus'";
  QTest::newRow("--year without a value") << QStringList{"--year"} << "--year needs a value";
  QTest::newRow("Qt's option without its value") << QStringList{"-platform"} << "option '-platform' needs a value";
  QTest::newRow("year 0") << QStringList{"--year", "0"} << "bad value '0' for --year; give a whole number from 1 to 9999";
  QTest::newRow("year 10000") << QStringList{"--year=10000"} << "bad value '10000' for --year";
  QTest::newRow("year with a sign") << QStringList{"--year", "+2027"} << "bad value '+2027' for --year";
  QTest::newRow("year not a number") << QStringList{"--year", "20x7"} << "bad value '20x7' for --year";
  QTest::newRow("unprintable byte") << QStringList{QString::fromLatin1("--\x01")} << "unknown option '--\\x01'";
  QTest::newRow("--address without a value") << QStringList{"--year", "2027", "--address"} << "--address needs a value";
  QTest::newRow("a refused address before --help")
      << QStringList{"--address", "a<b", "--help"} << "refused address: character '<' (U+003C) at position 2";
}

void ProgramTest::aWrongCommandLineIsReportedWithTheUsageAndStatus2() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, problem);
  const Outcome outcome = run(arguments, withoutDisplay());
  QCOMPARE(outcome.status, QProcess::NormalExit);
  QCOMPARE(outcome.code, 2);
  QCOMPARE(outcome.out, QString());
  QVERIFY2(outcome.err.startsWith(QLatin1String("greetcard: ") + problem), qPrintable(outcome.err));
  // The first line names the problem; the usage text follows.
  QVERIFY2(outcome.err.contains(QLatin1String("\n\nUsage: greetcard [--year N] [--address TEXT]")), qPrintable(outcome.err));
  QVERIFY2(outcome.err.contains(QLatin1String("--year N")), qPrintable(outcome.err));
}

// Each address refused: the window refuses it with the usage text and status
// 2, in the same words as greetcard-render, which refuses it too.
void ProgramTest::aRefusedAddressIsToldAsGreetcardRenderTellsIt_data() {
  QTest::addColumn<QString>("address");
  QTest::addColumn<QString>("problem");
  QTest::newRow("a character not allowed")
      << "ana<b>" << "refused address: character '<' (U+003C) at position 4 is not allowed in an "
                     "address; use letters a to z and A to Z, digits, blanks and . , - _ / : @ + ~";
  QTest::newRow("a letter not allowed") << QString::fromUtf8("ko\u0161") << "character '\u0161' (U+0161) at position 3";
  QTest::newRow("a control") << "a\tb" << "character U+0009 at position 2";
  QTest::newRow("41 characters") << QString(41, QLatin1Char('x'))
                                 << "refused address: the address has 41 characters; at most 40 are allowed";
  QTest::newRow("empty") << QString() << "--address is given an empty value";
}

void ProgramTest::aRefusedAddressIsToldAsGreetcardRenderTellsIt() {
  QFETCH(QString, address);
  QFETCH(QString, problem);
  for (const QStringList& arguments : {QStringList{"--address", address}, QStringList{"--address=" + address}}) {
    const Outcome window = run(arguments, withoutDisplay());
    QCOMPARE(window.status, QProcess::NormalExit);
    QCOMPARE(window.code, 2);
    QCOMPARE(window.out, QString());
    const QString windowLine = window.err.section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(windowLine.startsWith(QLatin1String("greetcard: ")), qPrintable(window.err));
    QVERIFY2(windowLine.contains(problem), qPrintable(window.err));
    QVERIFY2(window.err.contains(QLatin1String("\n\nUsage: greetcard ")), qPrintable(window.err));

    const Outcome render = run(QStringList{"ana"} + arguments + QStringList{"-o", "unused.png"}, withoutDisplay(),
                               QStringLiteral(GREETCARD_RENDER_PROGRAM));
    QCOMPARE(render.code, 2);
    const QString renderLine = render.err.section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(renderLine.startsWith(QLatin1String("greetcard-render: ")), qPrintable(render.err));
    QCOMPARE(windowLine.mid(windowLine.indexOf(QLatin1Char(' ')) + 1),
             renderLine.mid(renderLine.indexOf(QLatin1Char(' ')) + 1));
  }
}

}  // namespace greetcard

QTEST_GUILESS_MAIN(greetcard::ProgramTest)

#include "program_test.moc"
