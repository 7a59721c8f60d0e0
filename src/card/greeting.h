// The greeting caption: the name followed at once by the New Year wish, six
// blanks and an address (the maker's, or the sender's own), printed near the
// foot of the picture in black and again in white one pixel to the right and
// below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/platform/canvas.h"
#include "core/seeding/name.h"

namespace greetcard {

// The wish that follows the name (it starts with a comma); the year follows it.
inline constexpr std::string_view kWish = ", I wish you a happy new year ";
// The year the greeting wishes for, unless another is asked for, and the
// years it may wish for.
inline constexpr int kGreetingYear = 2010;
inline constexpr int kMinYear = 1;
inline constexpr int kMaxYear = 9999;
// Blanks between the wish and the maker's address.
inline constexpr std::string_view kWishGap = "      ";
// The maker's web address at the end of the caption, unless the sender gives
// an address of their own.
inline constexpr std::string_view kMakerAddress = "greetcard.example.org";

// A sender's address in place of the maker's: the characters of a name, and
// those a web or e-mail address, a telephone number or a line of a postal
// address needs: capitals, digits and . , - _ / : @ + ~ ("www.ana-novak.si",
// "ana.novak+cards@example.org", "+386 1 234 5678", "Presernova 5, Kranj").
// Nothing that a shell, a markup language or a terminal reads specially
// (quotes, < > & $ \ `, controls), and, as in names, no other letters
// (no č, š, ž).
// At most kMaxAddressLength characters: after a short name that many of
// ordinary width fit on the card's line ("ana" and a 39-character postal line
// end about 30 pixels before the right edge); a longer name, or wide letters,
// push the end of the caption past the edge, where it is cut, as a long
// name's is.
inline constexpr std::size_t kMaxAddressLength = 40;
constexpr bool isAddressCharacter(char32_t c) {
  constexpr std::u32string_view kMarks = U".,-_/:@+~";
  return isNameCharacter(c) || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         kMarks.find(c) != std::u32string_view::npos;
}
inline constexpr TextRules kAddressRules{"address", kMaxAddressLength, isAddressCharacter, " in an address",
                                         "letters a to z and A to Z, digits, blanks and . , - _ / : @ + ~"};

// Why an address cannot stand in a greeting (checkText with kAddressRules),
// or nullopt for one that can.
inline std::optional<NameProblem> checkAddress(std::string_view utf8) { return checkText(utf8, kAddressRules); }

// Why `value`, given to the program's option `option` ("--address"), cannot
// be the sender's address, as one line for a person: "--address is given an
// empty value", or "refused address: " and checkAddress's message; nullopt
// for an address that can stand in a greeting. Every program that takes an
// address says it in these words.
std::optional<std::string> addressOptionProblem(std::string_view option, std::string_view value);

// Top left corner of the black copy of the caption on the canvas; the white
// copy stands one pixel to the right and below.
inline constexpr int kCaptionX = 10;
inline constexpr int kCaptionY = 490;
inline constexpr int kCaptionShadowOffset = 1;

// Rows above this one are left as the art painted them by the greeting at
// `scale`: the caption's box starts here and its glyphs a few rows lower
// (the tests print every character a greeting may hold). The cards of one
// painting have these rows in common.
constexpr int rowsAboveGreeting(int scale) { return kCaptionY * scale; }

// The caption line for a name: the name, the wish for `year`, the gap and
// `address`. The one place the line is put together.
std::string greetingLine(std::string_view name, int year = kGreetingYear,
                         std::string_view address = kMakerAddress);

// How much of a greeting the card shows. The caption is one line that
// nothing wraps: a long name (some 25 letters and more) pushes the end of the
// line past the card's right edge, where it is cut, first the address, then
// the year with it.
enum class GreetingCut {
  None,     // the whole line shows
  Address,  // the address runs past the right edge (in part or whole)
  Year,     // the year does too, and so the address after it
};
// Where the greeting of `name` for `year` with `address` is cut, found by
// printing it as the card prints it (the same at every scale).
GreetingCut greetingCut(std::string_view name, int year = kGreetingYear, std::string_view address = kMakerAddress);

// Prints the caption of `name` on the card: black at (kCaptionX, kCaptionY),
// then white one pixel to the right and below. On a card painted at a larger
// scale, positions, offset and text are `scale` times as large.
void printGreeting(Canvas& card, std::string_view name, int year = kGreetingYear, int scale = 1,
                   std::string_view address = kMakerAddress);

}  // namespace greetcard
