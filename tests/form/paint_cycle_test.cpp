// The paint cycle driven without a window: the prompt, refusals, the card it
// paints, the snapshot name it stamps and what it prints.
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/text/print.h"
#include "card/card.h"
#include "form/paint_cycle.h"
#include "scripted_services.h"

namespace greetcard {
namespace {

using test_support::ScriptedServices;

TEST(PaintCycle, RefusedAnswersReopenThePromptUntilOneIsAccepted) {
  ScriptedServices services;
  for (const char* answer : {"Abc", "abc1", "a-b", "a\tb", "\xC4\x8D"}) services.answer(answer);
  services.answer(std::string(101, 'a'));
  services.answer(std::string(100, 'a'));
  PaintCycle cycle(services);
  ASSERT_TRUE(cycle.run());
  EXPECT_EQ(services.promptsOpened(), 7);
  EXPECT_EQ(cycle.state().t, std::string(100, 'a'));
  EXPECT_EQ(cycle.recipe().name.size(), 100u);
}

TEST(PaintCycle, PaintsTheCardOfTheAcceptedName) {
  ScriptedServices services;
  services.answer("ana");
  PaintCycle cycle(services);
  cycle.run();
  EXPECT_EQ(cycle.recipe().seed, 235506);
  EXPECT_TRUE(cycle.picture() == paintCard("ana")->picture);
}

TEST(PaintCycle, CancelGivesTheEmptyName) {
  ScriptedServices services;  // no answers queued: the prompt is cancelled
  PaintCycle cycle(services);
  cycle.run();
  EXPECT_EQ(cycle.state().t, "");
  EXPECT_EQ(cycle.recipe().seed, 234567);
  EXPECT_TRUE(cycle.picture() == paintCard("")->picture);
}

TEST(PaintCycle, RepeatWithTheSameNameGivesTheSamePicture) {
  ScriptedServices services;
  services.answer("marko");
  services.answer("ana");
  services.answer("marko");
  PaintCycle cycle(services);
  cycle.run();
  const Canvas first = cycle.picture();
  cycle.run();
  cycle.run();
  EXPECT_TRUE(cycle.picture() == first);
}

TEST(PaintCycle, StampsTheSnapshotNameFromOneClockReading) {
  ScriptedServices services;
  services.answer("ana");
  services.setClock({2010, 1, 3, 17, 5, 9});
  PaintCycle cycle(services);
  cycle.run();
  EXPECT_EQ(cycle.state().imeslike, "T20100103170509");
}

TEST(SnapshotName, IsTAndFourteenDigits) {
  EXPECT_EQ(snapshotName({2010, 1, 3, 17, 5, 9}), "T20100103170509");
  EXPECT_EQ(snapshotName({2026, 12, 31, 0, 0, 0}), "T20261231000000");
}

TEST(PaintCycle, StampsTheSnapshotNameFromTheRealClock) {
  // The clock is read by Qt before and after the cycle; the name must be one
  // of those two moments (or one between them, on a slow machine).
  const QDateTime before = QDateTime::currentDateTime();
  ScriptedServices services;
  services.answer("ana");
  PaintCycle cycle(services);
  cycle.run();
  const QDateTime after = QDateTime::currentDateTime();
  const QString stamped = QString::fromStdString(cycle.state().imeslike);
  const QDateTime moment = QDateTime::fromString(stamped, QStringLiteral("'T'yyyyMMddHHmmss"));
  ASSERT_TRUE(moment.isValid()) << cycle.state().imeslike;
  EXPECT_GE(moment, before.addMSecs(-before.time().msec())) << cycle.state().imeslike;
  EXPECT_LE(moment, after) << cycle.state().imeslike;
}

TEST(PaintCycle, PrintsTheGreetingTwiceAndTheAsteriskOnce) {
  ScriptedServices services;
  services.answer("ana");
  PaintCycle cycle(services);
  cycle.run();
  // The art, then the caption in black at (10, 490) and in white at (11, 491).
  const std::string line = "ana, I wish you a happy new year 2010      greetcard.example.org";
  Canvas expected = paintArt(makeRecipe("ana"));
  printText(expected, 10, 490, kBlack, line);
  printText(expected, 11, 491, kWhite, line);
  EXPECT_TRUE(cycle.picture() == expected);
  ASSERT_EQ(services.windowTexts().size(), 1u);
  EXPECT_EQ(services.windowTexts()[0], std::make_tuple(1, 1, std::string("*")));
}

}  // namespace
}  // namespace greetcard
