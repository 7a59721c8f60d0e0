// What the window's tests share: the reference cards, a window in a fresh
// temporary folder with its prompt answered from a list, a hook that acts
// between two rows of a painting, and a helper that answers the next dialog.
#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QInputDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "card/card.h"
#include "form/canvas_image.h"
#include "form/form1.h"
#include "form/paint_cycle.h"
#include "form/snapshot.h"
#include "form/window_geometry.h"

namespace greetcard {

// Longest wait for a card to be painted (a debug build is slow).
inline constexpr int kCardTimeoutMs = 120000;

// The card of a name, art and caption, as the card library paints it for
// the command line.
inline const Canvas& referenceCard(const std::string& name) {
  static std::map<std::string, Canvas> cards;
  auto found = cards.find(name);
  if (found == cards.end()) found = cards.emplace(name, paintCard(name)->picture).first;
  return found->second;
}

// The art of the first `rows` rows of a scan, without caption.
inline Canvas partialArt(const Recipe& recipe, int rows) {
  Canvas canvas(kWidth, kHeight);
  ArtRows art(recipe);
  for (int row = 0; row < rows; ++row) art.paint(canvas, row);
  return canvas;
}

inline QImage imageOf(const Canvas& canvas) { return toImage(canvas); }

// A window in a fresh temporary folder, its prompt answered from a list (an
// exhausted list answers as a cancel) and its messages collected.
struct Harness {
  QTemporaryDir temp;
  std::filesystem::path folder;
  std::unique_ptr<Form1> form;
  std::deque<std::string> answers;
  int prompts = 0;
  QStringList messages;
  std::unique_ptr<QSignalSpy> cycles;

  explicit Harness(const std::filesystem::path& relativeFolder = "wimgx")
      : folder(std::filesystem::path(temp.path().toStdString()) / relativeFolder),
        form(std::make_unique<Form1>(folder)) {
    form->setPrompt([this](std::string_view, std::string_view) {
      ++prompts;
      if (answers.empty()) return std::string();
      std::string answer = answers.front();
      answers.pop_front();
      return answer;
    });
    form->setMessageFunction([this](const QString& text) { messages << text; });
    cycles = std::make_unique<QSignalSpy>(form.get(), &Form1::cycleEnded);
  }

  QPushButton* button(const char* name) const { return form->findChild<QPushButton*>(QString::fromLatin1(name)); }
  QWidget* picture1() const { return form->findChild<QWidget*>(QStringLiteral("Picture1")); }
  QStringList snapshotFiles() const {
    return QDir(QString::fromStdString(folder.string())).entryList(QDir::Files | QDir::NoDotAndDotDot);
  }
  QString snapshotFile() const {
    return QString::fromStdString(snapshotPath(folder, form->cycle().state().imeslike).string());
  }
};

// Starts the window and waits until its first cycle has returned.
#define START_AND_WAIT(h)                                                  \
  do {                                                                     \
    (h).form->start();                                                     \
    QTRY_COMPARE_WITH_TIMEOUT((h).cycles->count(), 1, kCardTimeoutMs);     \
  } while (false)

// Runs `action` once, from the event handling between two rows of a scan,
// as soon as at least `rows` rows of that scan are painted; records how many
// rows were painted at that moment.
class BetweenRows {
 public:
  BetweenRows(const Form1& form, int rows, std::function<void()> action) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this, &form, rows, action = std::move(action)] {
      const PaintCycle& cycle = form.cycle();
      // Before row r is painted, the row field still holds r - 1.
      if (!cycle.painting() || cycle.state().j < rows) return;
      timer_.stop();
      rowsPainted_ = cycle.state().j + 1;
      recipe_ = cycle.recipe();
      action();
    });
    timer_.start();
  }
  int rowsPainted() const { return rowsPainted_; }
  // The recipe of the picture that was being painted.
  const Recipe& recipe() const { return recipe_; }

 private:
  QTimer timer_;
  int rowsPainted_ = 0;
  Recipe recipe_;
};

// Waits for the next modal input dialog and hands it to `answer`.
inline void answerNextDialog(std::function<void(QInputDialog&)> answer) {
  auto* poll = new QTimer;
  poll->setInterval(1);
  QObject::connect(poll, &QTimer::timeout, [poll, answer = std::move(answer)] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    answer(*dialog);
  });
  poll->start();
}

}  // namespace greetcard
