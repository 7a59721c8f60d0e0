// The pages of greetcard-serve. Every page is plain HTML built here, with
// every value that comes from a request HTML-escaped where it is put in; the
// look is static/style.css and the little behaviour there is static/card.js,
// both built into the program. The pages work without the script: the form is
// a GET to /to, which the server answers with the card's own page.
//
// The markup is also well-formed XML (void elements closed with "/>", no
// named entity but the XML ones), so the tests can read it with an XML
// parser and look at each element and attribute as a browser would.
#include "pages.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "card/card.h"
#include "card/formats.h"
#include "card/greeting.h"
#include "core/seeding/name.h"
#include "core/synth/geometry.h"
#include "digest.h"
#include "embedded_files.h"
#include "routing.h"

namespace greetcard::serve {

namespace {

#ifdef GREETCARD_LIVE_PAINTING
constexpr bool kLivePainting = true;
#else
constexpr bool kLivePainting = false;
#endif

// The parts joined into one string (GCC 12 warns falsely on long chains of
// string operator+, and this reads as the page does).
template <typename... Parts>
std::string cat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

std::string number(int value) { return std::to_string(value); }

std::string withoutTrailingSlashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

}  // namespace

bool paintsInBrowser() { return kLivePainting; }

std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

CardLinks cardLinks(const CardPage& card) {
  const std::string year = yearQuery(card.year);
  const auto file = [&](Format format) { return cat(cardPath(card.name, format), year); };
  const std::string base = withoutTrailingSlashes(card.publicUrl);
  const std::string page = cat(recipientPath(card.name), year);
  return CardLinks{
      .picture = file(Format::Png),
      .print = cat(file(Format::Png), "&scale=", number(card.printScale)),
      .mp4 = file(Format::Mp4),
      .webp = file(Format::WebP),
      .page = page,
      .preview = file(kPreviewFormat),
      .absolutePreview = cat(base, file(kPreviewFormat)),
      .absolutePage = cat(base, page),
  };
}

namespace {

// ` name="value"` with the value escaped, or nothing when the value is empty
// (the home page's card has no addresses until the script fills them in).
std::string attribute(std::string_view name, std::string_view value) {
  if (value.empty()) return {};
  return cat(" ", name, "=\"", htmlEscaped(value), "\"");
}

std::string metaTag(std::string_view key, std::string_view name, std::string_view content) {
  return cat("<meta ", key, "=\"", name, "\" content=\"", htmlEscaped(content), "\" />\n");
}

std::string size(int scale) { return cat(number(kWidth * scale), " \u00d7 ", number(kHeight * scale)); }

// What a person reads of a card: the wish with the name in front, as the
// card prints it (without the maker's address); the empty name's card wishes
// without a name.
std::string greetingOf(std::string_view name, int year) {
  std::string_view wish = kWish;
  if (name.empty()) wish.remove_prefix(wish.find('I'));  // ", I wish" becomes "I wish"
  return cat(name, wish, number(year));
}

std::string pictureAlt(std::string_view name, int year) {
  return cat("The New Year card", name.empty() ? "" : " for ", name,
             ": generative art painted from the name, with the greeting \u201c", greetingOf(name, year), "\u201d");
}

// The name inside running text: its blanks kept as typed.
std::string nameSpan(std::string_view name) { return cat("<span class=\"name\">", htmlEscaped(name), "</span>"); }

// The pages' background colour, also the browser's bar over them (as in the
// web manifest).
constexpr std::string_view kThemeColour = "#0d1122";

std::string page(std::string_view title, std::string_view description, std::string_view headExtra,
                 std::string_view body) {
  return cat("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\" />\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
             "<title>", htmlEscaped(title), "</title>\n",
             metaTag("name", "description", description),
             "<meta name=\"theme-color\" content=\"", kThemeColour, "\" />\n"
             "<link rel=\"icon\" href=\"", assetUrl("icon.svg"), "\" type=\"image/svg+xml\" />\n"
             "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\" />\n"
             "<link rel=\"manifest\" href=\"/manifest.webmanifest\" />\n"
             "<link rel=\"stylesheet\" href=\"", assetUrl("style.css"), "\" />\n",
             kLivePainting ? cat("<script src=\"", assetUrl("live-card.js"), "\" defer=\"defer\"></script>\n") : "",
             "<script src=\"", assetUrl("card.js"), "\" defer=\"defer\"></script>\n",
             headExtra, "</head>\n<body>\n", body,
             "<footer>\n<p>Each card is painted from its name alone: the same name always gives the same card.</p>\n"
             "</footer>\n</body>\n</html>\n");
}

// What the card part of a page shows; the home page's is empty until the
// script fills it in from the name typed.
struct Shown {
  std::string name;
  int year = 0;
  CardLinks links;
  std::string fileStem;
};

// The card, its film, its downloads and its link to send. `level` is the
// heading level of its parts (2 under the recipient page's h1, 3 under the
// home page's card heading); `ownPageLink` adds a link to the card's own page
// (on the home page). Elements the script fills carry data-card.
std::string cardPart(const Shown& shown, int printScale, int level, bool ownPageLink) {
  const bool filled = shown.year != 0;
  // Until the script fills in a card, its links lead to the form (a link
  // without an address is none a crawler or a keyboard can follow).
  const auto linkOr = [](std::string_view href) { return href.empty() ? std::string_view("#make") : href; };
  const std::string h = cat("h", number(level));
  const auto heading = [&](std::string_view text) { return cat("<", h, ">", text, "</", h, ">\n"); };
  const auto download = [&](std::string_view what, std::string_view hook, std::string_view href,
                            std::string_view suffix, std::string_view kind) {
    return cat("<li><a data-card=\"", hook, "\"", attribute("href", linkOr(href)),
               attribute("download", filled ? cat(shown.fileStem, suffix) : ""), ">", what,
               "</a> <span class=\"what\">", kind, "</span></li>\n");
  };
  const std::string width = number(kWidth), height = number(kHeight);
  const std::string_view filmType = formatRow(Format::Mp4).mediaType;
  // The home page's card has no picture and no film source until the
  // script makes them (an <img> or <source> without an address is not HTML).
  // Where the browser paints the card, the server's picture is for a page
  // without JavaScript only: inside <noscript>, a browser with JavaScript
  // never fetches it (the script puts it back where the browser cannot
  // paint).
  std::string picture =
      filled ? cat("<img data-card=\"picture\"", attribute("src", shown.links.picture), " width=\"", width,
                   "\" height=\"", height, "\" alt=\"", htmlEscaped(pictureAlt(shown.name, shown.year)), "\" />\n")
             : std::string();
  if (filled && kLivePainting) picture = cat("<noscript data-card=\"picture-fallback\">", picture, "</noscript>\n");
  const std::string source =
      filled ? cat("<source data-card=\"film-mp4\"", attribute("src", shown.links.mp4), " type=\"", filmType, "\" />\n")
             : std::string();
  return cat(
      "<figure class=\"picture\" data-card=\"figure\"",
      // What the browser paints the card from, and the film's tempo the rows
      // appear at.
      kLivePainting ? cat(attribute("data-paint-ms", number(static_cast<int>(std::lround((kFilmSeconds - kFilmHoldSeconds) * 1000)))),
                          filled ? cat(" data-name=\"", htmlEscaped(shown.name), "\"", attribute("data-year", number(shown.year)))
                                 : std::string())
                    : std::string(),
      ">\n", picture, "</figure>\n",
      // Told by the script when the card is not there yet: the painters are
      // busy, and it is asked again after the time the service asks for.
      "<p class=\"status\" data-card=\"picture-status\" role=\"status\"></p>\n",
      // What the service makes of the card: hidden by the script when the
      // card was painted on a visit without the service.
      "<div data-card=\"from-service\">\n"
      // The film folded away, and fetched only when played: it is some
      // sixty cards' work for the service.
      "<details class=\"film\" data-card=\"film-box\">\n<summary>Watch it being painted</summary>\n"
      "<p class=\"hint\">The film is made when it is played, which takes a few seconds.</p>\n"
      "<video data-card=\"film\" controls=\"controls\" preload=\"none\" width=\"", width, "\" height=\"", height,
      "\"", attribute("poster", kLivePainting ? std::string() : shown.links.picture),
      attribute("data-source-type", filmType), ">\n", source,
      "<p>This browser shows no films: <a data-card=\"film-fallback\"", attribute("href", linkOr(shown.links.webp)),
      ">the film as an animated picture</a>.</p>\n</video>\n</details>\n",
      heading("Download"), "<ul class=\"downloads\">\n",
      download("The card", "png", shown.links.picture, ".png", cat("PNG, ", size(1))),
      download("The card for print", "print", shown.links.print, "-print.png", cat("PNG, ", size(printScale))),
      download("The film of its painting", "mp4", shown.links.mp4, ".mp4", "MP4 video"),
      download("The film as an animated picture", "webp", shown.links.webp, ".webp", "animated WebP"),
      "</ul>\n", heading("Send it"),
      "<label for=\"share-link\">The card\u2019s link</label>\n"
      "<div class=\"share-row\">\n<input id=\"share-link\" data-card=\"share\" type=\"url\" readonly=\"readonly\"",
      attribute("value", shown.links.absolutePage), " />\n"
      "<button type=\"button\" data-card=\"copy\" hidden=\"hidden\">Send the link</button>\n</div>\n"
      "<p class=\"status\" data-card=\"copy-status\" role=\"status\"></p>\n",
      ownPageLink ? cat("<p><a data-card=\"page\"", attribute("href", linkOr(shown.links.page)),
                        ">Open the card\u2019s own page</a></p>\n")
                  : std::string(),
      "</div>\n");
}

}  // namespace

std::string homePage(int comingYear, int printScale, std::string_view publicUrl) {
  const std::string rules = cat("Letters and blanks, at most ", number(kMaxNameLength),
                                ": capitals are painted small, and accents, apostrophes and hyphens left out.");
  const std::string body = cat(
      "<main>\n<h1>A New Year card from a name</h1>\n"
      "<p>Type a name and its card is painted: a piece of art made from the name alone, with a New Year "
      "greeting. Watch it being painted, download it, and send its link.</p>\n"
      "<form id=\"make\" class=\"make\" method=\"get\" action=\"", kFormPath, "\"",
      attribute("data-print-scale", number(printScale)), attribute("data-public-url", withoutTrailingSlashes(publicUrl)),
      attribute("data-wish", kWish), ">\n"
      "<div>\n<label for=\"name\">Name</label>\n"
      "<input id=\"name\" name=\"name\" type=\"text\" maxlength=\"", number(kMaxNameLength),
      "\" autocomplete=\"off\" autocapitalize=\"none\" spellcheck=\"false\"",
      " aria-describedby=\"name-rules name-painted name-cut name-problem\" />\n"
      "<p id=\"name-rules\" class=\"hint\">", htmlEscaped(rules), "</p>\n"
      // Filled by the script as the name is typed: the name the card is
      // painted for, when it is not the name as typed, and a greeting that
      // runs off the card.
      "<p id=\"name-painted\" class=\"hint\" role=\"status\"></p>\n"
      "<p id=\"name-cut\" class=\"warning\" role=\"status\"></p>\n"
      "<p id=\"name-problem\" class=\"problem\" role=\"alert\"></p>\n</div>\n"
      "<div>\n<label for=\"year\">Year</label>\n"
      "<input id=\"year\" name=\"year\" type=\"number\" inputmode=\"numeric\" min=\"", number(kMinYear),
      "\" max=\"", number(kMaxYear), "\" step=\"1\" required=\"required\" value=\"", number(comingYear),
      "\" aria-describedby=\"year-rules year-problem\" />\n"
      "<p id=\"year-rules\" class=\"hint\">The New Year the card wishes for, ", number(kMinYear), " to ",
      number(kMaxYear), ".</p>\n"
      "<p id=\"year-problem\" class=\"problem\" role=\"alert\"></p>\n</div>\n"
      "<button type=\"submit\">Make the card</button>\n"
      "<p id=\"make-status\" class=\"status\" role=\"status\"></p>\n"
      "</form>\n"
      "<section id=\"card\" aria-labelledby=\"card-heading\" hidden=\"hidden\">\n"
      "<h2 id=\"card-heading\" tabindex=\"-1\">The card</h2>\n"
      "<p class=\"greeting\" data-card=\"greeting\"></p>\n",
      cardPart(Shown{}, printScale, 3, true), "</section>\n</main>\n");
  return page("A New Year card from a name",
              "Type a name and watch its New Year card being painted: generative art made from the name alone.", "",
              body);
}

std::string recipientPage(const CardPage& card) {
  const Shown shown{card.name, card.year, cardLinks(card), fileStemOf(card.name)};
  const std::string title = cat("A New Year card", card.name.empty() ? "" : " for ", card.name);
  const std::string greeting = greetingOf(card.name, card.year);
  const std::string alt = pictureAlt(card.name, card.year);

  // The preview a chat or a social site shows of the link: the card, as a
  // JPEG small enough for every chat.
  const std::string preview = cat(
      metaTag("property", "og:type", "website"), metaTag("property", "og:site_name", "greetcard"),
      metaTag("property", "og:title", title), metaTag("property", "og:description", greeting),
      metaTag("property", "og:url", shown.links.absolutePage),
      metaTag("property", "og:image", shown.links.absolutePreview),
      metaTag("property", "og:image:type", formatRow(kPreviewFormat).mediaType),
      metaTag("property", "og:image:width", number(kWidth)), metaTag("property", "og:image:height", number(kHeight)),
      metaTag("property", "og:image:alt", alt), metaTag("name", "twitter:card", "summary_large_image"),
      metaTag("name", "twitter:title", title), metaTag("name", "twitter:description", greeting),
      metaTag("name", "twitter:image", shown.links.absolutePreview), metaTag("name", "twitter:image:alt", alt),
      card.publicUrl.empty() ? ""
                             : cat("<link rel=\"canonical\" href=\"", htmlEscaped(shown.links.absolutePage), "\" />\n"));

  const std::string heading =
      card.name.empty() ? std::string("A New Year card") : cat("A New Year card for ", nameSpan(card.name));
  // The greeting with the name in its own span, as in the heading.
  const std::string greetingHtml =
      card.name.empty() ? htmlEscaped(greeting)
                        : cat(nameSpan(card.name), htmlEscaped(std::string_view(greeting).substr(card.name.size())));
  const std::string body = cat("<main>\n<h1>", heading, "</h1>\n<p class=\"greeting\">", greetingHtml, "</p>\n",
                               "<section id=\"card\" aria-label=\"The card\">\n", cardPart(shown, card.printScale, 2, false),
                               "</section>\n<p><a href=\"/\">Make a card for someone</a></p>\n</main>\n");
  return page(title, greeting, preview, body);
}

std::string errorPage(int status, std::string_view reason, std::string_view detail) {
  struct Words {
    int status;
    std::string_view heading;
    std::string_view advice;
  };
  static constexpr Words kWords[] = {
      {400, "This cannot be made into a card",
       "A card is painted for a name of letters and blanks, at most 100: capitals are painted small, and accents, "
       "apostrophes and hyphens are left out (J\u00f6rg is painted as jorg, O\u2019Neil as oneil). Digits, other "
       "marks and letters of other scripts cannot be painted."},
      {404, "Nothing is here", "There is no page or card at this address. Check the link you were sent."},
      {405, "This cannot be asked here", "This address is only read, as a browser reads it."},
      {414, "This address is too long", "No card has an address this long. Check the link you were sent."},
      {416, "This part of the file is not there", "Ask for the whole file again."},
  };
  std::string_view heading = reason, advice = "Try again in a moment.";
  for (const Words& words : kWords) {
    if (words.status == status) {
      heading = words.heading;
      advice = words.advice;
    }
  }
  std::string detailText(detail);
  if (!detailText.empty()) detailText[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detailText[0])));
  const std::string body =
      cat("<main>\n<h1>", htmlEscaped(heading), "</h1>\n<p class=\"problem\">", htmlEscaped(detailText), ".</p>\n<p>",
          htmlEscaped(advice), "</p>\n<p><a href=\"/\">Make a card for someone</a></p>\n"
          "<p class=\"hint\">", number(status), " ", htmlEscaped(reason), "</p>\n</main>\n");
  return page(cat(heading, " \u00b7 greetcard"), heading, "", body);
}

namespace {

// Media types of the built-in files, by their extension.
struct AssetType {
  std::string_view extension;
  std::string_view mediaType;
};
constexpr std::array kAssetTypes = {
    AssetType{".css", "text/css; charset=utf-8"},
    AssetType{".js", "text/javascript; charset=utf-8"},
    AssetType{".svg", "image/svg+xml"},
    AssetType{".wasm", "application/wasm"},
    AssetType{".png", "image/png"},
    AssetType{".ico", "image/x-icon"},
    AssetType{".webmanifest", "application/manifest+json"},
    AssetType{".txt", "text/plain; charset=utf-8"},
};

// Digits of a file's digest in its content's name.
constexpr std::size_t kNameDigestDigits = 10;

// A built-in file's name with the digest of its content before its
// extension: "style.css" -> "style.0123456789.css". Worked out once a file.
const std::string& contentName(const EmbeddedFile& file) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> made;
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
      const std::string_view path = kEmbeddedFiles[i].path;
      const std::size_t dot = std::min(path.rfind('.'), path.size());
      made.push_back(cat(path.substr(0, dot), ".", hexDigest(kEmbeddedFiles[i].bytes).substr(0, kNameDigestDigits),
                         path.substr(dot)));
    }
    return made;
  }();
  return names[static_cast<std::size_t>(&file - kEmbeddedFiles)];
}

}  // namespace

std::optional<Asset> staticAsset(std::string_view path) {
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    const EmbeddedFile& file = kEmbeddedFiles[i];
    const bool plain = file.path == path;
    if (!plain && contentName(file) != path) continue;
    for (const AssetType& type : kAssetTypes) {
      if (file.path.ends_with(type.extension)) return Asset{file.bytes, type.mediaType, !plain};
    }
  }
  return std::nullopt;
}

std::string assetUrl(std::string_view path) {
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    if (kEmbeddedFiles[i].path == path) return cat("/static/", contentName(kEmbeddedFiles[i]));
  }
  return cat("/static/", path);
}

}  // namespace greetcard::serve
