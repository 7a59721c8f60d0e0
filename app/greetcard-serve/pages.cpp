// Plain pages: a form that asks for a name, and the card's picture with its
// downloads. No style and no script yet.
#include "pages.h"

namespace greetcard::serve {
namespace {

// Text made safe to stand in HTML, in an element or a quoted attribute.
std::string escaped(std::string_view text) {
  std::string out;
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

std::string page(std::string_view title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         escaped(title) + "</title>\n</head>\n<body>\n" + body + "</body>\n</html>\n";
}

}  // namespace

std::string homePage(int comingYear) {
  const std::string year = std::to_string(comingYear);
  return page("A New Year card",
              "<h1>A New Year card</h1>\n"
              "<form method=\"get\" action=\"/to\">\n"
              "<label for=\"name\">Name (small letters a to z and blanks, at most 100)</label>\n"
              "<input id=\"name\" name=\"name\" maxlength=\"100\" autocomplete=\"off\">\n"
              "<label for=\"year\">Year</label>\n"
              "<input id=\"year\" name=\"year\" type=\"number\" min=\"1\" max=\"9999\" value=\"" + year + "\">\n"
              "<button type=\"submit\">Make the card</button>\n"
              "</form>\n");
}

std::string recipientPage(const CardPage& card) {
  const std::string query = "?year=" + std::to_string(card.year);
  const std::string picture = "/card/" + card.stem + ".png" + query;
  return page("A New Year card for " + card.name,
              "<h1>A New Year card for " + escaped(card.name) + "</h1>\n"
              "<img src=\"" + escaped(picture) + "\" width=\"700\" height=\"525\" alt=\"The card of " +
                  escaped(card.name) + "\">\n"
              "<ul>\n"
              "<li><a href=\"" + escaped(picture) + "\">PNG</a></li>\n"
              "<li><a href=\"" + escaped("/card/" + card.stem + ".png" + query + "&scale=" +
                                         std::to_string(card.printScale)) + "\">PNG for print</a></li>\n"
              "<li><a href=\"" + escaped("/card/" + card.stem + ".mp4" + query) + "\">Film (MP4)</a></li>\n"
              "</ul>\n");
}

std::optional<Asset> staticAsset(std::string_view) { return std::nullopt; }

}  // namespace greetcard::serve
