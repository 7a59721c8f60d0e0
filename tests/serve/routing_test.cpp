// Routing from a request's method and target to what it asks for, as a
// table: every route, the stems ('_', %20, the empty name), parameters,
// refused names with the command line's reasons, and the path tricks
// (.., %2f, %00, overlong UTF-8), which end in a refusal or "not found".
// Routing is a pure function that names a card, a recipe, a page, a
// built-in asset or a health route: no route names a file, so no request
// can make the service open one.
#include <gtest/gtest.h>

#include "core/seeding/name.h"
#include "routing.h"
#include "serve_limits.h"

namespace greetcard::serve {
namespace {

using Kind = Route::Kind;

// One row of the routing table. The test reads only the fields that the route's kind calls for, so
// most rows name just method, target and kind and leave the rest at their defaults. To give a
// later field such as extra, a row must write out every field before it, in order.
struct Case {
  std::string method;
  std::string target;
  Kind kind;
  // For a Redirect this is checked only when a row sets something other than the default 200,
  // which is how the 302, 303 and 308 rows are told apart.
  int status = 200;            // Problem: the status
  // Also compared whole for a Check, where it holds the folded name: "J%C3%B6rg" expects "jorg"
  // here while extra holds the name as typed.
  std::string name = {};       // Card, Recipe, Recipient
  // Checked only for a Card, together with scale; the preview rows expect Jpeg here.
  Format format = Format::Png;
  // Checked for a Card and a Recipient; a row whose query has no year expects this default.
  int year = kGreetingYear;
  // Checked only for a Card. The "?scale=4" row gives 4 and every other row leaves 1, so scale=1
  // written out and scale left out must route alike.
  int scale = 1;
  // For a Problem the detail is searched for this text rather than compared whole. An empty extra
  // always passes, since find("") returns 0, so rows such as a plain 404 check only kind and
  // status.
  std::string extra = {};      // Problem: in the detail; Redirect: the location; Static: the asset's path
  // Set only on redirects from a recipient page without a year, where the server is to add the
  // coming year after the location; a location that already carries a year leaves it false.
  bool toComingYear = false;   // Redirect: the coming year goes after the location
};

// Lets gtest name a failing row by its method and target instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.method << " " << c.target; }

// A parameterized fixture: each Case in the table below runs as its own test instance.
class Routing : public ::testing::TestWithParam<Case> {};

TEST_P(Routing, NamesWhatTheRequestAsksFor) {
  const Case& c = GetParam();
  // route() gets only the method and the target, with no headers, so every row is decided by these
  // two strings alone.
  const Route found = route(c.method, c.target);
  // The detail is printed on a mismatch, so a row that was expected to route but was refused shows
  // the refusal's reason.
  EXPECT_EQ(found.kind, c.kind) << found.detail;
  // head must be true for HEAD and false for every other method, so a HEAD row expects the same
  // route as its GET twin, with only this flag set.
  EXPECT_EQ(found.head, c.method == "HEAD");
  // The fallthroughs stack the checks: a Card checks format and scale, then year, then name; a
  // Recipient checks year and name; a Recipe checks only the name.
  switch (c.kind) {
    case Kind::Problem:
      EXPECT_EQ(found.status, c.status);
      // Because this is a substring match, kBadCharacter lets one row check a whole sentence while
      // other rows give only the distinguishing part, such as "at position 4".
      EXPECT_NE(found.detail.find(c.extra), std::string::npos) << found.detail;
      break;
    case Kind::Card:
      EXPECT_EQ(found.format, c.format);
      EXPECT_EQ(found.scale, c.scale);
      [[fallthrough]];
    case Kind::Recipient:
      EXPECT_EQ(found.year, c.year);
      [[fallthrough]];
    case Kind::Recipe:
      EXPECT_EQ(found.name, c.name);
      break;
    case Kind::Redirect:
      // The location is compared whole, query included. For example
      // "/to?name=anna+maria&year=2026" expects "/to/anna_maria?year=2026": the plus sign is
      // decoded to a blank and the blank becomes an underscore.
      EXPECT_EQ(found.location, c.extra);
      EXPECT_EQ(found.toComingYear, c.toComingYear);
      if (c.status != 200) EXPECT_EQ(found.status, c.status);
      break;
    case Kind::Check:
      EXPECT_EQ(found.name, c.name);
      // typed holds the name percent-decoded but not folded, so the page can show what was entered
      // beside the name that is painted.
      EXPECT_EQ(found.typed, c.extra);
      break;
    case Kind::Static:
      // The asset path is passed on as it stands after "/static/": "/static/../../etc/passwd"
      // gives "../../etc/passwd", and the Answers table in service_test expects the service to
      // answer 404 for it.
      EXPECT_EQ(found.assetPath, c.extra);
      break;
    // The Home, Health, Ready and Metrics rows land here and check only kind and head.
    default:
      break;
  }
}

// Appended after "at position 4 " in the "/to?name=Ana1" row, so that one row matches the full
// refusal sentence.
const std::string kBadCharacter = "is not allowed; use small letters a to z and blanks";

// Field order is method, target, kind, status, name, format, year, scale, extra, toComingYear.
// "%252e" decodes once to "%2e", so its first character is '%', which shows that escapes are
// decoded a single time. In the last two rows "/card/" is 6 bytes and ".png" is 4, so
// kMaxTargetBytes - 10 letters make a target of exactly kMaxTargetBytes, which is routed and
// refused only for its 100-plus letter name, while kMaxTargetBytes - 9 letters make one byte more
// and get 414.
INSTANTIATE_TEST_SUITE_P(
    Table, Routing,
    ::testing::Values(
        // Pages and health.
        Case{"GET", "/", Kind::Home}, Case{"HEAD", "/", Kind::Home},
        Case{"GET", "/healthz", Kind::Health}, Case{"GET", "/readyz", Kind::Ready},
        Case{"GET", "/metrics", Kind::Metrics}, Case{"GET", "/?utm_source=chat", Kind::Home},
        Case{"GET", "/static/app.js", Kind::Static, 200, "", Format::Png, kGreetingYear, 1, "app.js"},
        // The pages' service worker, at the top so that its scope is every page.
        Case{"GET", "/service-worker.js", Kind::Static, 200, "", Format::Png, kGreetingYear, 1, "service-worker.js"},
        Case{"GET", "/favicon.ico", Kind::Static, 200, "", Format::Png, kGreetingYear, 1, "favicon.ico"},
        Case{"GET", "/robots.txt", Kind::Static, 200, "", Format::Png, kGreetingYear, 1, "robots.txt"},
        Case{"GET", "/manifest.webmanifest", Kind::Static, 200, "", Format::Png, kGreetingYear, 1,
             "manifest.webmanifest"},
        Case{"GET", "/apple-touch-icon.png", Kind::Static, 200, "", Format::Png, kGreetingYear, 1,
             "apple-touch-icon.png"},
        // The chats' preview: a JPEG at the card's size.
        Case{"GET", "/preview/ana.jpg?year=2027", Kind::Card, 200, "ana", Format::Jpeg, 2027},
        Case{"GET", "/preview/ana.jpg?scale=2", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "unknown parameter 'scale'"},
        Case{"GET", "/preview/ana.png", Kind::Problem, 404},
        Case{"GET", "/preview/Ana.jpg?year=2027", Kind::Redirect, 308, "", Format::Png, kGreetingYear, 1,
             "/preview/ana.jpg?year=2027"},
        // What the page asks before painting: the name folded.
        Case{"GET", "/check?name=J%C3%B6rg&year=2027", Kind::Check, 200, "jorg", Format::Png, 2027, 1,
             "J\xC3\xB6rg"},
        Case{"GET", "/check?name=anna+maria", Kind::Check, 200, "anna maria", Format::Png, kGreetingYear, 1,
             "anna maria"},
        Case{"GET", "/check?name=ana1", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "character '1' (U+0031) at position 4"},
        // Cards: every format greetcard-render writes, the stems, the parameters.
        Case{"GET", "/card/ana.png", Kind::Card, 200, "ana"},
        Case{"HEAD", "/card/ana.png", Kind::Card, 200, "ana"},
        Case{"GET", "/card/ana.bmp", Kind::Card, 200, "ana", Format::Bmp},
        Case{"GET", "/card/ana.webp", Kind::Card, 200, "ana", Format::WebP},
        Case{"GET", "/card/ana.mp4", Kind::Card, 200, "ana", Format::Mp4},
        Case{"GET", "/card/anna_maria.png", Kind::Card, 200, "anna maria"},
        Case{"GET", "/card/anna%20maria.png", Kind::Card, 200, "anna maria"},
        Case{"GET", "/card/%61na.png", Kind::Card, 200, "ana"},
        Case{"GET", "/card/.png", Kind::Card, 200, ""},
        Case{"GET", "/card/__.png", Kind::Card, 200, "  "},
        Case{"GET", "/card/ana.png?year=2026", Kind::Card, 200, "ana", Format::Png, 2026},
        Case{"GET", "/card/ana.png?scale=4&year=1", Kind::Card, 200, "ana", Format::Png, 1, 4},
        Case{"GET", "/card/ana.mp4?year=9999&scale=1", Kind::Card, 200, "ana", Format::Mp4, 9999},
        Case{"GET", "http://cards.example.org/card/ana.png?year=2027", Kind::Card, 200, "ana", Format::Png, 2027},
        Case{"GET", "/recipe/ana.json", Kind::Recipe, 200, "ana"},
        Case{"GET", "/recipe/.json", Kind::Recipe, 200, ""},
        // The recipient's page and the form's answer.
        Case{"GET", "/to/anna_maria?year=2026", Kind::Recipient, 200, "anna maria", Format::Png, 2026},
        Case{"GET", "/to/ana?year=2026&fbclid=abc", Kind::Recipient, 200, "ana", Format::Png, 2026},
        Case{"GET", "/to/?year=2026", Kind::Recipient, 200, "", Format::Png, 2026},
        // A page without a year leads to the coming New Year's; a name as
        // typed to its own page, in one step.
        Case{"GET", "/to/ana", Kind::Redirect, 302, "", Format::Png, kGreetingYear, 1, "/to/ana", true},
        Case{"GET", "/to/ana?fbclid=abc", Kind::Redirect, 302, "", Format::Png, kGreetingYear, 1, "/to/ana", true},
        Case{"GET", "/to/", Kind::Redirect, 302, "", Format::Png, kGreetingYear, 1, "/to/", true},
        Case{"GET", "/to/Ana", Kind::Redirect, 302, "", Format::Png, kGreetingYear, 1, "/to/ana", true},
        Case{"GET", "/to/Anna-Maria?year=2027", Kind::Redirect, 308, "", Format::Png, kGreetingYear, 1,
             "/to/annamaria?year=2027"},
        Case{"GET", "/to/O%27Neil?year=2027&utm_source=chat", Kind::Redirect, 308, "", Format::Png, kGreetingYear, 1,
             "/to/oneil?year=2027"},
        Case{"GET", "/to?name=anna+maria&year=2026", Kind::Redirect, 303, "", Format::Png, kGreetingYear, 1,
             "/to/anna_maria?year=2026"},
        Case{"GET", "/to?name=anna%20maria", Kind::Redirect, 303, "", Format::Png, kGreetingYear, 1, "/to/anna_maria",
             true},
        Case{"GET", "/to?name=&year=2030", Kind::Redirect, 303, "", Format::Png, kGreetingYear, 1, "/to/?year=2030"},
        Case{"GET", "/to?name=J%C3%B6rg+Ana&year=2030", Kind::Redirect, 303, "", Format::Png, kGreetingYear, 1,
             "/to/jorg_ana?year=2030"},
        Case{"GET", "/to?name=Ana1", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "character '1' (U+0031) at position 4 " + kBadCharacter},
        Case{"GET", "/to?year=2026", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "no name"},
        Case{"GET", "/to?name=ana&year=0", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "bad value '0' for year"},
        // Names as typed lead to the card of the name painted.
        Case{"GET", "/card/Ana.png", Kind::Redirect, 308, "", Format::Png, kGreetingYear, 1, "/card/ana.png"},
        Case{"GET", "/card/ana%C5%BE.png?scale=2", Kind::Redirect, 308, "", Format::Png, kGreetingYear, 1,
             "/card/anaz.png?scale=2"},
        Case{"GET", "/recipe/Ana.json", Kind::Redirect, 308, "", Format::Png, kGreetingYear, 1, "/recipe/ana.json"},
        // Refused names: the command line's reasons.
        Case{"GET", "/card/ana%E4%B8%AD.png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "character '\xE4\xB8\xAD' (U+4E2D) at position 4"},
        Case{"GET", "/card/Ana.png?scale=9", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "for scale"},
        Case{"GET", "/card/" + std::string(101, 'a') + ".png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "the name has 101 characters; at most 100 are allowed"},
        Case{"GET", "/recipe/a+b.json", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "character '+' (U+002B) at position 2"},
        // Path tricks: never a file, always a refusal or nothing found.
        Case{"GET", "/card/../etc/passwd.png", Kind::Problem, 404},
        Case{"GET", "/card/..%2fetc%2fpasswd.png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "character '.' (U+002E) at position 1"},
        Case{"GET", "/card/%2e%2e.png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "character '.'"},
        Case{"GET", "/card/a%2fb.png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "character '/' (U+002F) at position 2"},
        Case{"GET", "/card/ana%00.png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "character U+0000 at position 4"},
        Case{"GET", "/card/%c0%ae%c0%ae.png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "not valid UTF-8: byte 0xC0 at byte position 1"},
        Case{"GET", "/card/%252e.png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "character '%' (U+0025) at position 1"},
        Case{"GET", "/card/ana%2.png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "bad percent-escape"},
        Case{"GET", "/card/ana%zz.png", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "bad percent-escape"},
        Case{"GET", "/static/../../etc/passwd", Kind::Static, 200, "", Format::Png, kGreetingYear, 1,
             "../../etc/passwd"},
        Case{"GET", "/%63ard/ana.png", Kind::Problem, 404}, Case{"GET", "//card/ana.png", Kind::Problem, 404},
        Case{"GET", "/card/ana.png/", Kind::Problem, 404}, Case{"GET", "/card/ana/b.png", Kind::Problem, 404},
        Case{"GET", "/etc/passwd", Kind::Problem, 404}, Case{"GET", "/card/ana", Kind::Problem, 404},
        // Unknown extensions, parameters and values.
        Case{"GET", "/card/ana.jpg", Kind::Problem, 404}, Case{"GET", "/card/ana.PNG", Kind::Problem, 404},
        Case{"GET", "/card/ana.gif", Kind::Problem, 404}, Case{"GET", "/recipe/ana.txt", Kind::Problem, 404},
        Case{"GET", "/card/ana.png?size=2", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "unknown parameter 'size'"},
        Case{"GET", "/card/ana.png?year=2026&year=2027", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "'year' given twice"},
        Case{"GET", "/card/ana.png?scale=5", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "bad value '5' for scale; give a whole number from 1 to 4"},
        Case{"GET", "/card/ana.png?scale=0", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "for scale"},
        Case{"GET", "/card/ana.mp4?scale=2", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "a film is served at scale 1 only"},
        Case{"GET", "/card/ana.png?year=10000", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "from 1 to 9999"},
        Case{"GET", "/card/ana.png?year=+5", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "for year"},
        Case{"GET", "/card/ana.png?year=2026x", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "bad value '2026x' for year"},
        Case{"GET", "/to/ana?year=2026x", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "bad value '2026x' for year"},
        Case{"GET", "/card/ana.png?scale=2x", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "for scale"},
        Case{"GET", "/card/ana.png?year=", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "for year"},
        Case{"GET", "/recipe/ana.json?year=2026", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1,
             "unknown parameter 'year'"},
        // Methods: 405 where something is served, 404 where nothing is.
        Case{"POST", "/card/ana.png", Kind::Problem, 405, "", Format::Png, kGreetingYear, 1, "GET, HEAD"},
        Case{"DELETE", "/", Kind::Problem, 405}, Case{"OPTIONS", "/healthz", Kind::Problem, 405},
        Case{"PUT", "/nothing", Kind::Problem, 404},
        // Targets that are not paths, and long ones.
        Case{"GET", "*", Kind::Problem, 400, "", Format::Png, kGreetingYear, 1, "starting with '/'"},
        Case{"GET", "/card/ana.png#x", Kind::Problem, 400},
        Case{"GET", "/card/" + std::string(kMaxTargetBytes, 'a') + ".png", Kind::Problem, 414},
        // The limit itself: a target of exactly kMaxTargetBytes is served
        // (here: its name is too long), one byte more is not.
        Case{"GET", "/card/" + std::string(kMaxTargetBytes - 10, 'a') + ".png", Kind::Problem, 400, "", Format::Png,
             kGreetingYear, 1, "characters; at most 100"},
        Case{"GET", "/card/" + std::string(kMaxTargetBytes - 9, 'a') + ".png", Kind::Problem, 414}));

// stemOf turns each blank into '_'. Names in this test use only letters and blanks, so route() can
// undo the stem exactly.
TEST(Stems, BlanksBecomeUnderscoresAndTheEmptyNameHasTheEmptyStem) {
  EXPECT_EQ(stemOf("anna maria"), "anna_maria");
  EXPECT_EQ(stemOf(""), "");
  // Every stem of an accepted name leads back to that name.
  for (const std::string name : {"", " ", "ana", "anna maria", " x  y "}) {
    // " " must come back from "/card/_.png" and " x  y " from a stem with underscores at both ends
    // and two in the middle, so neither stemOf nor route() trims or merges blanks. "" uses
    // "/card/.png".
    const Route back = route("GET", "/card/" + stemOf(name) + ".png");
    EXPECT_EQ(back.kind, Kind::Card);
    // An exact comparison, so a name that comes back with a blank dropped or added fails here
    // rather than being treated as close enough.
    EXPECT_EQ(back.name, name);
  }
}

// cardUrl writes one canonical target per card: blanks as underscores, then year and scale in that
// order, both always present.
TEST(CardUrls, OneSpellingForEveryWayOfAskingForACard) {
  // Targets without a year must map here, so the default year spells as 2010 in this URL.
  const std::string expected = "/card/anna_maria.png?year=2010&scale=1";
  // Five spellings: %20 for the blank, scale=1 written or left out, and year and scale in either
  // order.
  for (const std::string target : {"/card/anna_maria.png", "/card/anna%20maria.png", "/card/anna_maria.png?scale=1",
                                   "/card/anna_maria.png?year=2010&scale=1", "/card/anna_maria.png?scale=1&year=2010"}) {
    EXPECT_EQ(cardUrl(route("GET", target)), expected) << target;
  }
  // Format, year and scale each change the URL, so two cards that differ in any one of them never
  // share it.
  EXPECT_NE(cardUrl(route("GET", "/card/anna_maria.bmp")), expected);
  EXPECT_NE(cardUrl(route("GET", "/card/anna_maria.png?year=2011")), expected);
  EXPECT_NE(cardUrl(route("GET", "/card/anna_maria.png?scale=2")), expected);
}

// A refused card name gets checkName's message word for word in the detail, compared whole rather
// than as a substring.
TEST(RefusedNames, GiveTheCardLibrarysReason) {
  // The same words the command line prints after "refused name: ".
  for (const std::string& name : std::vector<std::string>{"ana1", "ana!", std::string(120, 'b'), "\xC3\x28"}) {
    // checkName(name) must return a problem for each of these names, since its result is
    // dereferenced below; 120 letters exceed the 100-letter limit that the table's 101-letter row
    // shows.
    std::string escaped;
    // Every byte is escaped, letters too, so 'a' goes as "%61" and bytes that are not a character
    // on their own reach route() unchanged.
    for (const unsigned char ch : name) {
      // Four bytes hold the '%', two hex digits and the terminating null.
      char hex[4];
      // ch is an unsigned char, so a byte of 0x80 or more prints as two hex digits and is not
      // sign-extended into a long run of F's.
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      escaped += hex;
    }
    // The decoded bytes must equal name for the reason to match, which the detail comparison below
    // depends on.
    const Route refused = route("GET", "/card/" + escaped + ".png");
    ASSERT_EQ(refused.kind, Kind::Problem);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.detail, checkName(name)->message());
  }
}

}  // namespace
}  // namespace greetcard::serve
