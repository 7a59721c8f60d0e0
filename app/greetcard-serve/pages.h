// The pages of greetcard-serve: what a person sees in a browser. The server
// answers GET / with homePage, GET /to/STEM with recipientPage and
// GET /static/<path> with staticAsset; everything here is built into the
// program (no file is read to answer a request).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "routing.h"

namespace greetcard::serve {

// What a page needs to know of the card it shows.
struct CardPage {
  std::string name;       // the accepted name, as typed (shown escaped)
  int year;               // the year the greeting wishes for
  int printScale;         // the scale of the print-size PNG the page links to
  std::string publicUrl;  // the service's public address for share links and preview tags; "" when not configured
};

// The scale of the print-size PNG the pages offer: A5 at 300 dots per inch
// (2800 x 2100).
inline constexpr int kPrintScale = 4;

// GET /  (text/html; charset=utf-8): the form that makes a card; its year
// starts at `comingYear`. The form submits GET /to?name=...&year=...; with
// its script the card appears on the page, with a print-size PNG at
// `printScale` and a link to send that starts with `publicUrl` when one is
// configured (the page's own address otherwise).
std::string homePage(int comingYear, int printScale = kPrintScale, std::string_view publicUrl = {});

// GET /to/STEM  (text/html; charset=utf-8): the card with its greeting for the
// recipient.
std::string recipientPage(const CardPage& card);

// The addresses of a card's files and page: paths from the site's root, and
// the two a chat's preview needs with the public URL in front (still paths
// when there is none).
struct CardLinks {
  std::string picture;  // /card/STEM.png?year=N
  std::string print;    // /card/STEM.png?year=N&scale=S
  std::string mp4;      // /card/STEM.mp4?year=N
  std::string webp;     // /card/STEM.webp?year=N
  std::string page;     // /to/STEM?year=N
  std::string preview;  // /preview/STEM.jpg?year=N: the picture a chat shows
  std::string absolutePreview;
  std::string absolutePage;
};
CardLinks cardLinks(const CardPage& card);

// Text made safe to stand in HTML, in an element or a quoted attribute.
std::string htmlEscaped(std::string_view text);


// Whether the program carries the card's painter for the browser (the module
// the `wasm` preset builds, and its scripts): then a page with JavaScript
// paints its card itself and asks the server for no picture, and the
// server's picture is what a page without JavaScript shows.
bool paintsInBrowser();

// A page for a person of a problem `status` (its reason phrase `reason`)
// with `detail`: what is wrong, in the site's style, and the way back to the
// form. A refused name is told with what a name may hold.
std::string errorPage(int status, std::string_view reason, std::string_view detail);

// A file served under /static/: its bytes and its media type.
struct Asset {
  std::string_view bytes;
  std::string_view mediaType;
  bool contentNamed = false;  // asked for by the name that holds its content's digest
};

// GET /static/<path>: the asset at `path` (without "/static/"): its plain
// name ("style.css") or the name the pages link, with a digest of its
// content ("style.0123456789.css"); nullopt for anything else.
std::optional<Asset> staticAsset(std::string_view path);

// The address the pages link a built-in file by: under its content's name,
// so that it can be kept for good ("/static/style.0123456789.css").
std::string assetUrl(std::string_view path);

// Sent as Content-Security-Policy with every page: only this service's own
// scripts (and the WebAssembly module they compile, the card's painter),
// styles, pictures and films; no inline script, no eval, no frames.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'; media-src 'self'; "
    "connect-src 'self'; manifest-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

// Sent with every answer: a link followed to another site tells it this
// site's origin alone.
inline constexpr std::string_view kReferrerPolicy = "strict-origin-when-cross-origin";
// Sent with every page: the pages ask for no camera, microphone, place or
// payment, and no frame of another site may either.
inline constexpr std::string_view kPermissionsPolicy =
    "camera=(), microphone=(), geolocation=(), payment=(), usb=()";

}  // namespace greetcard::serve
