/*
 * Serializes the writes of several threads to stderr through one mutex. bar redraws the progress
 * line in place with a carriage return and an erase to the end of the line. line and summary erase
 * a drawn bar first, so text never mixes with it. barShown_ records whether an erase is needed.
 */
#include "console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report.h"

namespace greetcard::cli {
namespace {

// Width of the progress bar in characters.
constexpr int kBarWidth = 30;

}  // namespace

void Console::line(const std::string& text) {
  const std::lock_guard lock(mutex_);
  clearBar();
  const std::string out = std::string(kProgramName) + ": " + text + "\n";
  std::fputs(out.c_str(), stderr);
}

void Console::bar(std::size_t done, std::size_t total, bool totalKnown, double elapsed, std::size_t paintings) {
  const std::lock_guard lock(mutex_);
  // The list may have changed since it was counted: never past the end.
  const int filled =
      total == 0 ? kBarWidth : std::min(kBarWidth, static_cast<int>(static_cast<double>(kBarWidth) * done / total));
  std::string text = "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                     std::to_string(done) + "/" + std::to_string(total) + (totalKnown ? "" : "+");
  char left[32] = "";
  // Time left is extrapolated from the mean so far: 10 s elapsed with 20 of 100 done gives ceil(10
  // / 20 × 80) = 40 s.
  if (totalKnown && done > 0 && done < total) {
    std::snprintf(left, sizeof left, "  %.0f s left", std::ceil(elapsed / done * (total - done)));
  }
  text += left;
  if (paintings > 0) text += "  " + std::to_string(paintings) + " painted";
  text += "\x1b[K";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  barShown_ = true;
}

void Console::summary(const std::string& text) {
  const std::lock_guard lock(mutex_);
  clearBar();
  std::fputs((text + "\n").c_str(), stderr);
}

// Called only with mutex_ already held by line or summary.
void Console::clearBar() {
  if (!barShown_) return;
  std::fputs("\r\x1b[K", stderr);
  barShown_ = false;
}

}  // namespace greetcard::cli
