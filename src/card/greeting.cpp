#include "card/greeting.h"

#include "card/caption.h"

namespace greetcard {

std::string greetingLine(std::string_view name, int year) {
  std::string line(name);
  line += kWish;
  line += std::to_string(year);
  line += kWishGap;
  line += kMakerAddress;
  return line;
}

void printGreeting(Canvas& card, std::string_view name, int year) {
  const std::string line = greetingLine(name, year);
  printText(card, kCaptionX, kCaptionY, kBlack, line);
  printText(card, kCaptionX + kCaptionShadowOffset, kCaptionY + kCaptionShadowOffset, kWhite, line);
}

}  // namespace greetcard
