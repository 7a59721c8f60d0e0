/*
 * Plays back queued answers in order and counts every prompt. The clock answers with the fixed
 * moment once one is set, and each printed text is recorded with its place.
 */
#include "scripted_services.h"

namespace greetcard::test_support {

std::string ScriptedServices::promptName(std::string_view, std::string_view) {
  ++promptsOpened_;
  if (answers_.empty()) return {};
  std::string text = std::move(answers_.front());
  answers_.pop_front();
  return text;
}

LocalTime ScriptedServices::now() { return fixedTime_ ? *fixedTime_ : localNow(); }

void ScriptedServices::printOnWindow(int x, int y, std::string_view text) {
  windowTexts_.emplace_back(x, y, std::string(text));
}

}  // namespace greetcard::test_support
