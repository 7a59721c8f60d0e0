// stderr of a list run, shared by the workers and the progress bar: whole
// lines, and on a terminal a progress bar that is cleared before a line is
// written over it.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace greetcard::cli {

class Console {
 public:
  explicit Console(bool terminal) : terminal_(terminal) {}

  // Whether stderr is a terminal, where the progress bar is drawn.
  bool terminal() const { return terminal_; }

  // "greetcard-render: <text>" as one line.
  void line(const std::string& text);

  // The progress bar: cards done of the total (with a "+" when the total is
  // not known yet), the time left, and the arts painted so far.
  void bar(std::size_t done, std::size_t total, bool totalKnown, double elapsed, std::size_t paintings);

  // The summary line, without the program's name.
  void summary(const std::string& text);

 private:
  void clearBar();

  std::mutex mutex_;
  bool terminal_;
  bool barShown_ = false;
};

}  // namespace greetcard::cli
