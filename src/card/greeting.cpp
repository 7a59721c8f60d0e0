#include "card/greeting.h"

#include "card/caption.h"

namespace greetcard {

std::string greetingLine(std::string_view name, int year, std::string_view address) {
  std::string line(name);
  line += kWish;
  line += std::to_string(year);
  line += kWishGap;
  line += address;
  return line;
}

void printGreeting(Canvas& card, std::string_view name, int year, int scale, std::string_view address) {
  const std::string line = greetingLine(name, year, address);
  const int x = kCaptionX * scale, y = kCaptionY * scale, offset = kCaptionShadowOffset * scale;
  printText(card, x, y, kBlack, line, std::nullopt, scale);
  printText(card, x + offset, y + offset, kWhite, line, std::nullopt, scale);
}

}  // namespace greetcard
