#include "card/greeting.h"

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

void printGreeting(Canvas& card, std::string_view name, int year, int scale, std::string_view address) {
  const std::string line = greetingLine(name, year, address);
  const int x = kCaptionX * scale, y = kCaptionY * scale, offset = kCaptionShadowOffset * scale;
  printText(card, x, y, kBlack, line, std::nullopt, scale);
  printText(card, x + offset, y + offset, kWhite, line, std::nullopt, scale);
}

}  // namespace greetcard
