// The pages of greetcard-serve: what a person sees in a browser. The server
// answers GET / with homePage, GET /to/STEM with recipientPage and
// GET /static/<path> with staticAsset; everything here is built into the
// program (no file is read to answer a request).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace greetcard::serve {

// What a page needs to know of the card it shows.
struct CardPage {
  std::string name;       // the accepted name, as typed (shown escaped)
  std::string stem;       // the name's stem in URLs: blanks as '_', the empty name ""
  int year;               // the year the greeting wishes for
  int printScale;         // the scale of the print-size PNG the page links to
  std::string publicUrl;  // the service's public address for share links and preview tags; "" when not configured
};

// GET /  (text/html; charset=utf-8): the form that makes a card; its year
// starts at `comingYear`. The form submits GET /to?name=...&year=...
std::string homePage(int comingYear);

// GET /to/STEM  (text/html; charset=utf-8): the card with its greeting for the
// recipient.
std::string recipientPage(const CardPage& card);

// A file served under /static/: its bytes and its media type.
struct Asset {
  std::string_view bytes;
  std::string_view mediaType;
};

// GET /static/<path>: the asset at `path` (without "/static/"), or nullopt.
std::optional<Asset> staticAsset(std::string_view path);

// Sent as Content-Security-Policy with every page: only this service's own
// scripts, styles, pictures and films; no inline script, no frames.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; media-src 'self'; "
    "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

}  // namespace greetcard::serve
