// How much the window adds to painting a card: one paint cycle in the window
// (row by row, events handled and the canvas shown between rows) against the
// same card painted headless on one thread by the card library, at once and
// row by row.
//
// Runs on the platform Qt picks (the offscreen one when there is no display);
// start it with DISPLAY set (e.g. inside Xvfb) to include drawing on an X
// server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <string>

#include "card/card.h"
#include "offscreen.h"
#include "form/form1.h"

namespace greetcard {
namespace {

constexpr const char* kCardName = "ana";

// The card with its caption on one thread, the art in one pass.
void BM_HeadlessCard(benchmark::State& state) {
  for (auto _ : state) {
    const Card card = paintCard(kCardName).value();
    benchmark::DoNotOptimize(card.picture.data());
  }
}
BENCHMARK(BM_HeadlessCard)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same card painted row by row, as the window does, without a window.
void BM_HeadlessRowByRow(benchmark::State& state) {
  for (auto _ : state) {
    const Recipe recipe = makeRecipe(kCardName);
    Canvas picture(kWidth, kHeight);
    ArtRows rows(recipe);
    for (int j = 0; j < kScanRows; ++j) rows.paint(picture, j);
    printGreeting(picture, recipe.name);
    benchmark::DoNotOptimize(picture.data());
  }
}
BENCHMARK(BM_HeadlessRowByRow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's cycle, run by a click on "repeat" (the click returns when the
// card and its caption are done).
void BM_WindowCycle(benchmark::State& state) {
  QTemporaryDir folder;
  Form1 form(folder.path().toStdString());
  form.setPrompt([](std::string_view, std::string_view) { return std::string(kCardName); });
  bool started = false;
  QObject::connect(&form, &Form1::cycleEnded, [&started] { started = true; });
  form.start();
  while (!started) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  auto* repeat = form.findChild<QPushButton*>(QStringLiteral("Command5"));
  for (auto _ : state) {
    repeat->click();
    benchmark::DoNotOptimize(form.cycle().picture().data());
  }
  state.SetLabel(QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_WindowCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace greetcard

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    greetcard::useOffscreenPlatform();
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
