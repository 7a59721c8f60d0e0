#include "card/greeting.h"

#include "core/synth/geometry.h"
#include "core/text/print.h"

namespace greetcard {

std::string greetingLine(std::string_view name, int year, std::string_view address) {
  std::string line(name);
  line += kWish;
  line += std::to_string(year);
  line += kWishGap;
  line += address;
  return line;
}

std::optional<std::string> addressOptionProblem(std::string_view option, std::string_view value) {
  // An empty address would leave the greeting without one; checkText takes
  // an empty text (the empty name has a card), so it is refused here.
  if (value.empty()) return std::string(option) + " is given an empty value";
  if (const auto problem = checkAddress(value)) return "refused address: " + problem->message();
  return std::nullopt;
}

namespace {

// The column just right of the last pixel of ink of `text` printed as the
// caption's white copy, on a strip wide enough for the longest line.
int inkEnd(std::string_view text) {
  constexpr int kStripWidth = 4096, kStripHeight = 2 * kTextPixelSize;
  Canvas strip(kStripWidth, kStripHeight, kBlack);
  printText(strip, kCaptionX + kCaptionShadowOffset, 0, kWhite, text);
  for (int x = kStripWidth - 1; x >= 0; --x) {
    for (int y = 0; y < kStripHeight; ++y) {
      if (strip.pixel(x, y) != kBlack) return x + 1;
    }
  }
  return 0;
}

}  // namespace

GreetingCut greetingCut(std::string_view name, int year, std::string_view address) {
  const std::string line = greetingLine(name, year, address);
  if (inkEnd(line) <= kWidth) return GreetingCut::None;
  const std::string throughYear = line.substr(0, line.size() - kWishGap.size() - address.size());
  return inkEnd(throughYear) <= kWidth ? GreetingCut::Address : GreetingCut::Year;
}

void printGreeting(Canvas& card, std::string_view name, int year, int scale, std::string_view address) {
  const std::string line = greetingLine(name, year, address);
  const int x = kCaptionX * scale, y = kCaptionY * scale, offset = kCaptionShadowOffset * scale;
  printText(card, x, y, kBlack, line, std::nullopt, scale);
  printText(card, x + offset, y + offset, kWhite, line, std::nullopt, scale);
}

}  // namespace greetcard
