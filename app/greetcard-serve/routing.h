// From a request's method and target to what it asks for: a pure function,
// the same for every copy of the service, that opens no file and paints
// nothing. Everything the service answers is decided here: the card, recipe
// or page a URL names, or the status and the reason of a request that names
// none.
//
// URLs (STEM is a name's stem: blanks as '_', "%20" also accepted, the empty
// name the empty stem; percent-escapes are decoded once, strictly):
//   /                         the page that makes a card
//   /to?name=NAME&year=N      the form's answer: 303 See Other to /to/STEM?year=N
//   /to/STEM[?year=N]         the recipient's page
//   /card/STEM.EXT[?year=N&scale=N]   the card (.png, .bmp) or its film (.webp, .mp4)
//   /recipe/STEM.json         the recipe, as greetcard-render --recipe prints it
//   /static/PATH              a file of the pages, built into the program
//   /healthz /readyz /metrics
// Every route answers GET and HEAD; another method is 405. A card or recipe
// URL takes only the parameters above (another is 400, so that one card has
// one URL); a page ignores parameters it does not know (links shared in
// chats come back with tracking parameters added).
#pragma once

#include <string>
#include <string_view>

#include "card/formats.h"
#include "card/greeting.h"

namespace greetcard::serve {

struct Route {
  enum class Kind {
    Home,       // GET /
    Recipient,  // the recipient's page of `name`, wishing for `year`
    Redirect,   // 303 to `location`
    Card,       // the card of `name`: `format`, `year`, `scale`
    Recipe,     // the recipe of `name`
    Static,     // the built-in asset at `assetPath`
    Health,
    Ready,
    Metrics,
    Problem,    // answered `status` with `detail` (and, for 405, the methods allowed)
  };
  Kind kind = Kind::Problem;
  bool head = false;  // HEAD: the answer's headers without its body
  std::string name;   // accepted by the card library's rules
  int year = kGreetingYear;
  int scale = 1;
  Format format = Format::Png;
  std::string location;
  std::string assetPath;
  int status = 200;
  std::string detail;
};

// The methods every route answers.
inline constexpr std::string_view kAllowedMethods = "GET, HEAD";

// What a request asks for. `target` is the request-target as received:
// origin form ("/card/ana.png?year=2026"), or absolute form
// ("http://host/card/ana.png").
Route route(std::string_view method, std::string_view target);

// A name's stem in URLs: blanks as '_'; the empty name has the empty stem.
std::string stemOf(std::string_view acceptedName);

// The one spelling of a card's URL, the key it is cached under:
// "/card/STEM.EXT?year=N&scale=N".
std::string cardUrl(const Route& card);

}  // namespace greetcard::serve
