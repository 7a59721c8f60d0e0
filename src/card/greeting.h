// The greeting caption: the name followed at once by the New Year wish, six
// blanks and the maker's address, printed near the foot of the picture in
// black and again in white one pixel to the right and below.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/canvas.h"

namespace greetcard {

// The wish that follows the name (it starts with a comma); the year follows it.
inline constexpr std::string_view kWish = ", I wish you a happy new year ";
// The year the greeting wishes for, unless another is asked for.
inline constexpr int kGreetingYear = 2010;
// The years a greeting may wish for (--year of both programs).
inline constexpr int kMinGreetingYear = 1;
inline constexpr int kMaxGreetingYear = 9999;
// Blanks between the wish and the maker's address.
inline constexpr std::string_view kWishGap = "      ";
// The maker's web address at the end of the caption.
inline constexpr std::string_view kMakerAddress = "greetcard.example.org";

// Top left corner of the black copy of the caption on the canvas; the white
// copy stands one pixel to the right and below.
inline constexpr int kCaptionX = 10;
inline constexpr int kCaptionY = 490;
inline constexpr int kCaptionShadowOffset = 1;

// The caption line for a name.
std::string greetingLine(std::string_view name, int year = kGreetingYear);

// Prints the caption of `name` on the card: black at (kCaptionX, kCaptionY),
// then white one pixel to the right and below. On a card painted at a larger
// scale, positions, offset and text are `scale` times as large.
void printGreeting(Canvas& card, std::string_view name, int year = kGreetingYear, int scale = 1);

}  // namespace greetcard
