// Services for a paint cycle without a window: answers to the prompt come
// from a list, the clock is the system's or a fixed moment, events do not
// exist, and what is printed on the window is recorded.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "form/services.h"

namespace greetcard::test_support {

class ScriptedServices : public Services {
 public:
  // Queues an answer for the prompt; once the queue is empty the prompt is
  // answered as if cancelled (the empty text).
  void answer(std::string text) { answers_.push_back(std::move(text)); }
  // Fixes the clock at one moment.
  void setClock(const LocalTime& t) { fixedTime_ = t; }

  // How many times the prompt has been opened.
  int promptsOpened() const { return promptsOpened_; }
  // What was printed on the window: x, y and the text, in order.
  const std::vector<std::tuple<int, int, std::string>>& windowTexts() const { return windowTexts_; }

  std::string promptName(std::string_view line1, std::string_view line2) override;
  LocalTime now() override;
  bool processEvents() override { return true; }
  void printOnWindow(int x, int y, std::string_view text) override;

 private:
  std::deque<std::string> answers_;
  std::optional<LocalTime> fixedTime_;
  int promptsOpened_ = 0;
  std::vector<std::tuple<int, int, std::string>> windowTexts_;
};

}  // namespace greetcard::test_support
