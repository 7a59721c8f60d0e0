// Routing: what a request asks for, from its method and target alone (no
// file is ever named; a stem's '_' is a blank, %20 also accepted, the empty
// name the empty stem; percent-escapes are decoded once, strictly):
//   /                         the page that makes a card
//   /to?name=NAME&year=N      the form's answer: 303 See Other to /to/STEM?year=N
//   /to/STEM[?year=N]         the recipient's page (without a year: 302 to the
//                             coming New Year's link)
//   /card/STEM.EXT[?year=N&scale=N]   the card (.png, .bmp) or its film (.webp, .mp4)
//   /preview/STEM.jpg[?year=N]        the card as a JPEG small enough for chats' previews
//   /recipe/STEM.json         the recipe, as greetcard-render --recipe prints it
//   /check?name=NAME&year=N   what the page tells before painting: the name
//                             painted, and whether the greeting fits the card
//   /static/PATH              a file of the pages, built into the program
//   /favicon.ico /apple-touch-icon.png /manifest.webmanifest /robots.txt
//   /healthz /readyz /metrics
// A name as people type it ("Ana", "Jörg") is folded to the name a card is
// painted for, and its URL leads there (308; /to?name= folds it at once).
// Every route answers GET and HEAD; another method is 405. A card or recipe
// URL takes only the parameters above (another is 400, so that one card has
// one URL); a page ignores parameters it does not know (links shared in
// chats come back with tracking parameters added).
#pragma once

#include <string>
#include <string_view>

#include "card/formats.h"
#include "card/greeting.h"
#include "core/seeding/name.h"

namespace greetcard::serve {

struct Route {
  enum class Kind {
    Home,       // GET /
    Recipient,  // the recipient's page of `name`, wishing for `year`
    Redirect,   // `status` (303, 302 or 308) to `location`, with the coming year added when `toComingYear`
    Card,       // the card of `name`: `format`, `year`, `scale` (a JPEG: the chats' preview)
    Recipe,     // the recipe of `name`
    Check,      // what `typed` is painted as (`name`), for `year` (the coming one unless `yearGiven`)
    Static,     // the built-in asset at `assetPath`
    Health,
    Ready,
    Metrics,
    Problem,    // answered `status` with `detail` (and, for 405, the methods allowed)
  };
  Kind kind = Kind::Problem;
  bool head = false;  // HEAD: the answer's headers without its body
  std::string name;   // accepted by the card library's rules
  std::string typed;  // Check: the name as typed
  int year = kGreetingYear;
  bool yearGiven = false;  // the request gave the year
  int scale = 1;
  Format format = Format::Png;
  std::string location;
  bool toComingYear = false;  // Redirect: "?year=" and the coming New Year's year go after `location`
  std::string assetPath;
  int status = 200;
  std::string detail;
};

// The format of the chats' preview of a card: a JPEG, which every chat takes
// and which keeps a card within kMaxPreviewBytes.
inline constexpr Format kPreviewFormat = Format::Jpeg;

// The methods every route answers.
inline constexpr std::string_view kAllowedMethods = "GET, HEAD";

// What a request asks for. `target` is the request-target as received:
// origin form ("/card/ana.png?year=2026"), or absolute form
// ("http://host/card/ana.png").
Route route(std::string_view method, std::string_view target);

// The service's addresses, spelled here alone (route reads them back). A
// name stands in them as its stem (stemOf: blanks as '_'), percent-encoded.
//   cardPath       "/card/STEM.EXT", or "/preview/STEM.jpg" for the preview format
//   recipientPath  "/to/STEM"
//   yearQuery      "?year=N"
//   cardUrl        "/card/STEM.EXT?year=N&scale=N": the key a card is cached under
//   kFormPath      "/to": where the home page's form sends the name typed
inline constexpr std::string_view kFormPath = "/to";
std::string cardPath(std::string_view acceptedName, Format format);
std::string recipientPath(std::string_view acceptedName);
std::string yearQuery(int year);
std::string cardUrl(const Route& card);

// Text made safe to stand in a URL's path segment or query value: every byte
// but the letters, digits and "-._~" percent-encoded.
std::string urlEncoded(std::string_view text);

// The label of what a route serves, for the counters of request times:
// "home", "recipient", "card", "film", "preview", "recipe", "check",
// "static", "health", "ready", "metrics", "redirect" or "problem".
std::string_view routeLabel(const Route& route);

}  // namespace greetcard::serve
