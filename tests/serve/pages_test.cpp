// The pages of greetcard-serve, read as a browser reads them: each page is
// parsed (the markup is well-formed XML on purpose) and its elements and
// attributes are looked at, so a value that escaped its quotes or a tag that
// was never closed shows up as a parse failure or as a foreign element.
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pages.h"
#include "test_files.h"

namespace greetcard::serve {
namespace {

// One element of a parsed page: its name, attributes, all the text inside it,
// and its children.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::vector<std::unique_ptr<Element>> children;

  std::string attribute(const std::string& key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
  }
  bool has(const std::string& key) const { return attributes.count(key) != 0; }
};

struct ParsedPage {
  std::unique_ptr<Element> root;
  std::string error;  // empty when the page parsed

  // Every element, in document order.
  std::vector<const Element*> all() const {
    std::vector<const Element*> out;
    if (root) collect(*root, out);
    return out;
  }
  std::vector<const Element*> named(const std::string& name) const {
    std::vector<const Element*> out;
    for (const Element* element : all()) {
      if (element->name == name) out.push_back(element);
    }
    return out;
  }
  const Element* withAttribute(const std::string& key, const std::string& value) const {
    for (const Element* element : all()) {
      if (element->has(key) && element->attribute(key) == value) return element;
    }
    return nullptr;
  }
  // The content of <meta property=KEY> or <meta name=KEY>; "<none>" when missing.
  std::string meta(const std::string& key) const {
    for (const Element* element : named("meta")) {
      if (element->attribute("property") == key || element->attribute("name") == key) {
        return element->attribute("content");
      }
    }
    return "<none>";
  }

 private:
  static void collect(const Element& element, std::vector<const Element*>& out) {
    out.push_back(&element);
    for (const auto& child : element.children) collect(*child, out);
  }
};

ParsedPage parse(const std::string& html) {
  ParsedPage page;
  QXmlStreamReader reader(QByteArray::fromStdString(html));
  std::vector<Element*> open;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement()) {
      auto element = std::make_unique<Element>();
      element->name = reader.name().toString().toStdString();
      for (const QXmlStreamAttribute& attribute : reader.attributes()) {
        element->attributes[attribute.name().toString().toStdString()] = attribute.value().toString().toStdString();
      }
      Element* raw = element.get();
      if (open.empty()) {
        page.root = std::move(element);
      } else {
        open.back()->children.push_back(std::move(element));
      }
      open.push_back(raw);
    } else if (reader.isEndElement()) {
      open.pop_back();
    } else if (reader.isCharacters()) {
      for (Element* element : open) element->text += reader.text().toString().toStdString();
    }
  }
  if (reader.hasError()) {
    page.error = reader.errorString().toStdString() + " at line " + std::to_string(reader.lineNumber());
  }
  return page;
}

CardPage card(std::string name, int year = 2027, std::string publicUrl = "") {
  return CardPage{std::move(name), year, kPrintScale, std::move(publicUrl)};
}

// What a Content-Security-Policy without 'unsafe-inline' and a page without
// outside resources need of a page: no inline script or style, no event
// handler attributes, scripts and styles only from /static/, and every
// address the browser loads on its own from this service.
void expectSelfContained(const ParsedPage& page) {
  ASSERT_EQ(page.error, "");
  EXPECT_TRUE(page.named("style").empty()) << "a <style> element";
  for (const Element* element : page.all()) {
    EXPECT_FALSE(element->has("style")) << "a style attribute on <" << element->name << ">";
    for (const auto& [key, value] : element->attributes) {
      EXPECT_FALSE(key.rfind("on", 0) == 0) << "an event handler " << key << " on <" << element->name << ">";
    }
    for (const char* key : {"src", "poster"}) {
      if (element->has(key)) {
        EXPECT_EQ(element->attribute(key).rfind("/", 0), 0u)
            << "<" << element->name << " " << key << "=" << element->attribute(key) << "> is not from this service";
      }
    }
  }
  // The page's script, after the painter's where the program carries it.
  const auto scripts = page.named("script");
  const std::vector<std::string> expected =
      paintsInBrowser() ? std::vector<std::string>{assetUrl("live-card.js"), assetUrl("card.js")}
                        : std::vector<std::string>{assetUrl("card.js")};
  ASSERT_EQ(scripts.size(), expected.size());
  for (std::size_t k = 0; k < scripts.size(); ++k) {
    EXPECT_EQ(scripts[k]->attribute("src"), expected[k]);
    EXPECT_EQ(scripts[k]->text, "");
    const auto script = staticAsset(scripts[k]->attribute("src").substr(8));
    ASSERT_TRUE(script.has_value());
    EXPECT_TRUE(script->contentNamed);
  }
  // The style, script and icon by their content's name (kept for good);
  // the touch icon and the manifest at the root, where they are looked for.
  for (const Element* link : page.named("link")) {
    const std::string rel = link->attribute("rel"), href = link->attribute("href");
    if (rel == "canonical") continue;
    if (rel == "apple-touch-icon" || rel == "manifest") {
      EXPECT_TRUE(href == "/apple-touch-icon.png" || href == "/manifest.webmanifest") << href;
      continue;
    }
    EXPECT_EQ(href.rfind("/static/", 0), 0u) << href;
    const auto asset = staticAsset(href.substr(8));
    ASSERT_TRUE(asset.has_value()) << href;
    EXPECT_TRUE(asset->contentNamed) << href;
  }
}

// Every text field has a label that names it, so a screen reader and a
// keyboard user know what it is for.
void expectLabelled(const ParsedPage& page) {
  for (const Element* input : page.named("input")) {
    const std::string id = input->attribute("id");
    ASSERT_NE(id, "") << "an input without an id";
    const Element* label = page.withAttribute("for", id);
    ASSERT_NE(label, nullptr) << "no label for #" << id;
    EXPECT_EQ(label->name, "label");
    EXPECT_NE(label->text, "");
  }
}

TEST(PagesEscaping, HtmlEscapedTable) {
  const struct {
    std::string_view text, expected;
  } cases[] = {
      {"", ""},
      {"anna maria", "anna maria"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},  // already escaped text is escaped again, not trusted
      {"\" onload=\"x", "&quot; onload=&quot;x"},
      {"it's", "it&#39;s"},
      {"\xc5\xbe", "\xc5\xbe"},  // other bytes pass through
  };
  for (const auto& c : cases) EXPECT_EQ(htmlEscaped(c.text), c.expected) << c.text;
}

TEST(PagesEscaping, UrlEncodedTable) {
  const struct {
    std::string_view text, expected;
  } cases[] = {
      {"anna_maria", "anna_maria"},
      {"", ""},
      {"a b", "a%20b"},
      {"../etc/passwd", "..%2Fetc%2Fpasswd"},
      {"a?b#c&d=e", "a%3Fb%23c%26d%3De"},
      {"%00", "%2500"},
      {std::string_view("a\0b", 3), "a%00b"},
      {"\"><", "%22%3E%3C"},
      {"\xc5\xbe", "%C5%BE"},
  };
  for (const auto& c : cases) EXPECT_EQ(urlEncoded(c.text), c.expected) << c.text;
}

// A name is shown as text, whatever it holds: each hostile name comes back
// out of the parsed page exactly as it went in, in every place it is shown,
// and adds no element or attribute of its own.
TEST(PagesEscaping, HostileNamesAreShownAsText) {
  const std::string names[] = {
      "<script>alert(1)</script>",
      "\" onmouseover=\"alert(1)",
      "'><img src=x onerror=alert(1)>",
      "</title><script src=//evil.example/x.js></script>",
      "a &amp; b &lt;",
      "]]><!--",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const ParsedPage page = parse(recipientPage(card(name, 2027, "https://cards.example.org")));
    expectSelfContained(page);
    ASSERT_EQ(page.named("title").size(), 1u);
    EXPECT_EQ(page.named("title")[0]->text, "A New Year card for " + name);
    ASSERT_EQ(page.named("h1").size(), 1u);
    EXPECT_EQ(page.named("h1")[0]->text, "A New Year card for " + name);
    EXPECT_EQ(page.meta("og:title"), "A New Year card for " + name);
    EXPECT_EQ(page.meta("og:description"), name + ", I wish you a happy new year 2027");
    const Element* greeting = page.withAttribute("class", "greeting");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->text, name + ", I wish you a happy new year 2027");
    EXPECT_TRUE(page.named("img").size() == 1 && page.named("img")[0]->attribute("alt").find(name) != std::string::npos);
    // The stem is percent-encoded in every address: nothing of it can leave the path.
    for (const Element* element : page.all()) {
      for (const char* key : {"src", "href", "poster"}) {
        const std::string value = element->attribute(key);
        EXPECT_EQ(value.find_first_of("<>\"' "), std::string::npos) << key << "=" << value;
      }
    }
  }
}

// Blanks are part of a name: kept as typed (the style shows them so), not
// folded or trimmed.
TEST(PagesEscaping, BlanksOfANameAreKept) {
  const ParsedPage page = parse(recipientPage(card(" anna  maria ")));
  ASSERT_EQ(page.error, "");
  const Element* name = page.withAttribute("class", "name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text, " anna  maria ");
  EXPECT_EQ(page.withAttribute("data-card", "picture")->attribute("src"), "/card/_anna__maria_.png?year=2027");
}

TEST(PagesLinks, CardLinksTable) {
  const struct {
    CardPage card;
    CardLinks expected;
  } cases[] = {
      {card("ana", 2027),
       {"/card/ana.png?year=2027", "/card/ana.png?year=2027&scale=4", "/card/ana.mp4?year=2027",
        "/card/ana.webp?year=2027", "/to/ana?year=2027", "/preview/ana.jpg?year=2027", "/preview/ana.jpg?year=2027",
        "/to/ana?year=2027"}},
      {card("anna maria", 1, "https://cards.example.org"),
       {"/card/anna_maria.png?year=1", "/card/anna_maria.png?year=1&scale=4", "/card/anna_maria.mp4?year=1",
        "/card/anna_maria.webp?year=1", "/to/anna_maria?year=1", "/preview/anna_maria.jpg?year=1",
        "https://cards.example.org/preview/anna_maria.jpg?year=1", "https://cards.example.org/to/anna_maria?year=1"}},
      // A public URL given with a slash at its end, or under a path.
      {card("ana", 9999, "https://example.org/cards//"),
       {"/card/ana.png?year=9999", "/card/ana.png?year=9999&scale=4", "/card/ana.mp4?year=9999",
        "/card/ana.webp?year=9999", "/to/ana?year=9999", "/preview/ana.jpg?year=9999",
        "https://example.org/cards/preview/ana.jpg?year=9999", "https://example.org/cards/to/ana?year=9999"}},
      // The empty name has the empty stem.
      {card("", 2027),
       {"/card/.png?year=2027", "/card/.png?year=2027&scale=4", "/card/.mp4?year=2027", "/card/.webp?year=2027",
        "/to/?year=2027", "/preview/.jpg?year=2027", "/preview/.jpg?year=2027", "/to/?year=2027"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card.name + " " + c.card.publicUrl);
    const CardLinks links = cardLinks(c.card);
    EXPECT_EQ(links.picture, c.expected.picture);
    EXPECT_EQ(links.print, c.expected.print);
    EXPECT_EQ(links.mp4, c.expected.mp4);
    EXPECT_EQ(links.webp, c.expected.webp);
    EXPECT_EQ(links.page, c.expected.page);
    EXPECT_EQ(links.preview, c.expected.preview);
    EXPECT_EQ(links.absolutePreview, c.expected.absolutePreview);
    EXPECT_EQ(links.absolutePage, c.expected.absolutePage);
  }
}

TEST(PagesLinks, PrintScaleComesFromThePage) {
  CardPage page = card("ana");
  page.printScale = 2;
  EXPECT_EQ(cardLinks(page).print, "/card/ana.png?year=2027&scale=2");
  const ParsedPage parsed = parse(recipientPage(page));
  const Element* print = parsed.withAttribute("data-card", "print");
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->attribute("href"), "/card/ana.png?year=2027&scale=2");
  bool sized = false;
  for (const Element* what : parsed.named("span")) sized |= what->text == "PNG, 1400 \u00d7 1050";
  EXPECT_TRUE(sized) << "the print PNG's size is not told";
}

TEST(RecipientPage, DownloadsFilmAndLink) {
  const ParsedPage page = parse(recipientPage(card("anna maria", 2027, "https://cards.example.org")));
  expectSelfContained(page);
  expectLabelled(page);
  const struct {
    const char* hook;
    const char* href;
    const char* download;
  } downloads[] = {
      {"png", "/card/anna_maria.png?year=2027", "anna_maria.png"},
      {"print", "/card/anna_maria.png?year=2027&scale=4", "anna_maria-print.png"},
      {"mp4", "/card/anna_maria.mp4?year=2027", "anna_maria.mp4"},
      {"webp", "/card/anna_maria.webp?year=2027", "anna_maria.webp"},
  };
  for (const auto& d : downloads) {
    const Element* link = page.withAttribute("data-card", d.hook);
    ASSERT_NE(link, nullptr) << d.hook;
    EXPECT_EQ(link->name, "a");
    EXPECT_EQ(link->attribute("href"), d.href);
    EXPECT_EQ(link->attribute("download"), d.download);
  }
  const Element* picture = page.withAttribute("data-card", "picture");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->attribute("src"), "/card/anna_maria.png?year=2027");
  EXPECT_EQ(picture->attribute("width"), "700");
  EXPECT_EQ(picture->attribute("height"), "525");
  // The film is fetched only when it is played: it costs the service far
  // more than a card.
  const Element* film = page.withAttribute("data-card", "film");
  ASSERT_NE(film, nullptr);
  EXPECT_EQ(film->name, "video");
  EXPECT_EQ(film->attribute("preload"), "none");
  // A page that paints its card in the browser asks for no picture of the
  // server where the browser can paint: its film has no poster (the script
  // gives it one where it shows the server's picture).
  EXPECT_EQ(film->attribute("poster"), paintsInBrowser() ? "" : "/card/anna_maria.png?year=2027");
  if (paintsInBrowser()) {
    // The server's picture only for a browser without JavaScript, and what
    // the painter paints from.
    const Element* fallback = page.withAttribute("data-card", "picture-fallback");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->name, "noscript");
    const Element* figure = page.withAttribute("data-card", "figure");
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->attribute("data-name"), "anna maria");
    EXPECT_EQ(figure->attribute("data-year"), "2027");
    EXPECT_EQ(figure->attribute("data-paint-ms"), "4000");
  }
  const Element* source = page.withAttribute("data-card", "film-mp4");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->attribute("src"), "/card/anna_maria.mp4?year=2027");
  EXPECT_EQ(source->attribute("type"), "video/mp4");
  const Element* share = page.withAttribute("data-card", "share");
  ASSERT_NE(share, nullptr);
  EXPECT_EQ(share->attribute("value"), "https://cards.example.org/to/anna_maria?year=2027");
  EXPECT_TRUE(share->has("readonly"));
  // The copy button is shown by the script, which alone can copy.
  const Element* copy = page.withAttribute("data-card", "copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->attribute("type"), "button");
  EXPECT_TRUE(copy->has("hidden"));
  EXPECT_NE(page.withAttribute("href", "/"), nullptr) << "no way back to make a card";
}

// The preview a chat shows of a card's link: its picture, by its whole
// address when the service knows its public URL.
TEST(RecipientPage, PreviewTags) {
  const struct {
    std::string publicUrl;
    std::string image, url;
    bool canonical;
  } cases[] = {
      {"https://cards.example.org/", "https://cards.example.org/preview/ana.jpg?year=2027",
       "https://cards.example.org/to/ana?year=2027", true},
      {"", "/preview/ana.jpg?year=2027", "/to/ana?year=2027", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.publicUrl);
    const ParsedPage page = parse(recipientPage(card("ana", 2027, c.publicUrl)));
    ASSERT_EQ(page.error, "");
    EXPECT_EQ(page.meta("og:type"), "website");
    EXPECT_EQ(page.meta("og:title"), "A New Year card for ana");
    EXPECT_EQ(page.meta("og:description"), "ana, I wish you a happy new year 2027");
    EXPECT_EQ(page.meta("og:image"), c.image);
    EXPECT_EQ(page.meta("og:url"), c.url);
    EXPECT_EQ(page.meta("og:image:type"), "image/jpeg");
    EXPECT_EQ(page.meta("og:image:width"), "700");
    EXPECT_EQ(page.meta("og:image:height"), "525");
    EXPECT_NE(page.meta("og:image:alt").find("ana, I wish you a happy new year 2027"), std::string::npos);
    EXPECT_EQ(page.meta("twitter:card"), "summary_large_image");
    EXPECT_EQ(page.meta("twitter:image"), c.image);
    EXPECT_EQ(page.meta("twitter:title"), "A New Year card for ana");
    const Element* canonical = page.withAttribute("rel", "canonical");
    EXPECT_EQ(canonical != nullptr, c.canonical);
    if (canonical) {
      EXPECT_EQ(canonical->attribute("href"), c.url);
    }
  }
}

// The empty name's card wishes without a name, and is downloaded as
// card.png as greetcard-render names it.
TEST(RecipientPage, EmptyName) {
  const ParsedPage page = parse(recipientPage(card("", 2030)));
  ASSERT_EQ(page.error, "");
  EXPECT_EQ(page.named("h1")[0]->text, "A New Year card");
  EXPECT_EQ(page.withAttribute("class", "greeting")->text, "I wish you a happy new year 2030");
  EXPECT_EQ(page.withAttribute("data-card", "png")->attribute("download"), "card.png");
  EXPECT_EQ(page.withAttribute("data-card", "picture")->attribute("src"), "/card/.png?year=2030");
}

TEST(HomePage, FormWorksWithoutScript) {
  const ParsedPage page = parse(homePage(2027));
  expectSelfContained(page);
  expectLabelled(page);
  const auto forms = page.named("form");
  ASSERT_EQ(forms.size(), 1u);
  // Without the script the browser sends GET /to?name=...&year=..., which
  // the service answers with the card's page.
  EXPECT_EQ(forms[0]->attribute("method"), "get");
  EXPECT_EQ(forms[0]->attribute("action"), "/to");
  const Element* name = page.withAttribute("id", "name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->attribute("name"), "name");
  EXPECT_EQ(name->attribute("maxlength"), "100");
  // Names are taken as people type them ("Ana", "J\u00f6rg") and folded by
  // the service, so the browser holds none back.
  EXPECT_FALSE(name->has("pattern"));
  for (const char* hint : {"name-rules", "name-painted", "name-cut", "name-problem"}) {
    EXPECT_NE(name->attribute("aria-describedby").find(hint), std::string::npos) << hint;
    EXPECT_NE(page.withAttribute("id", hint), nullptr) << hint;
  }
  const Element* year = page.withAttribute("id", "year");
  ASSERT_NE(year, nullptr);
  EXPECT_EQ(year->attribute("name"), "year");
  EXPECT_EQ(year->attribute("type"), "number");
  EXPECT_EQ(year->attribute("value"), "2027");
  EXPECT_EQ(year->attribute("min"), "1");
  EXPECT_EQ(year->attribute("max"), "9999");
  // The reasons of a refusal are read out when they appear.
  for (const char* problem : {"name-problem", "year-problem"}) {
    const Element* element = page.withAttribute("id", problem);
    ASSERT_NE(element, nullptr) << problem;
    EXPECT_EQ(element->attribute("role"), "alert");
  }
  EXPECT_NE(name->attribute("aria-describedby").find("name-problem"), std::string::npos);
  const auto buttons = page.named("button");
  ASSERT_FALSE(buttons.empty());
  EXPECT_EQ(buttons[0]->attribute("type"), "submit");
}

TEST(HomePage, YearAndScriptSettings) {
  const struct {
    int year, printScale;
    std::string publicUrl, expectedUrl;
  } cases[] = {
      {2027, kPrintScale, "", ""},
      {1, 2, "https://cards.example.org/", "https://cards.example.org"},
      {9999, 8, "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    const ParsedPage page = parse(homePage(c.year, c.printScale, c.publicUrl));
    ASSERT_EQ(page.error, "");
    EXPECT_EQ(page.withAttribute("id", "year")->attribute("value"), std::to_string(c.year));
    const Element* form = page.named("form")[0];
    EXPECT_EQ(form->attribute("data-print-scale"), std::to_string(c.printScale));
    EXPECT_EQ(form->attribute("data-public-url"), c.expectedUrl);
    EXPECT_EQ(form->attribute("data-wish"), ", I wish you a happy new year ");
    // The card part waits hidden, with nothing to load, for the script,
    // which makes its picture and its film's source.
    const Element* card = page.withAttribute("id", "card");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->has("hidden"));
    EXPECT_TRUE(page.named("img").empty());
    EXPECT_TRUE(page.named("source").empty());
    EXPECT_NE(page.withAttribute("data-card", "figure"), nullptr);
    EXPECT_EQ(page.withAttribute("data-card", "film")->attribute("data-source-type"), "video/mp4");
  }
}

TEST(StaticAssets, BuiltInFilesAreTheSourceFiles) {
  const struct {
    const char* path;
    const char* mediaType;
  } cases[] = {
      {"style.css", "text/css; charset=utf-8"},
      {"card.js", "text/javascript; charset=utf-8"},
      {"icon.svg", "image/svg+xml"},
      {"icon-192.png", "image/png"},
      {"icon-512.png", "image/png"},
      {"apple-touch-icon.png", "image/png"},
      {"favicon.ico", "image/x-icon"},
      {"manifest.webmanifest", "application/manifest+json"},
      {"robots.txt", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const auto asset = staticAsset(c.path);
    ASSERT_TRUE(asset.has_value()) << c.path;
    EXPECT_EQ(asset->mediaType, c.mediaType);
    const std::string source = test_support::readBytes(std::string(GREETCARD_STATIC_DIR) + "/" + c.path);
    ASSERT_FALSE(source.empty()) << c.path;
    EXPECT_TRUE(asset->bytes == source) << c.path << " differs from its source file";
    EXPECT_FALSE(asset->contentNamed);
    // Under its content's name too, which changes with its bytes.
    const std::string named = assetUrl(c.path);
    ASSERT_EQ(named.rfind("/static/", 0), 0u);
    const auto same = staticAsset(named.substr(8));
    ASSERT_TRUE(same.has_value()) << named;
    EXPECT_TRUE(same->contentNamed);
    EXPECT_TRUE(same->bytes == source) << named;
  }
}

// The card's painter for the browser, where the program carries it: its
// scripts and the module the wasm preset built, byte for byte, the module as
// WebAssembly (which browsers compile only with that media type).
TEST(StaticAssets, PainterFilesAreTheBuiltOnes) {
  if (!paintsInBrowser()) GTEST_SKIP() << "built without the painter module";
  const struct {
    std::string path, source, mediaType;
  } cases[] = {
      {"live-card.js", std::string(GREETCARD_STATIC_DIR) + "/live-card.js", "text/javascript; charset=utf-8"},
      {"painter-worker.js", std::string(GREETCARD_STATIC_DIR) + "/painter-worker.js", "text/javascript; charset=utf-8"},
      {"service-worker.js", std::string(GREETCARD_STATIC_DIR) + "/service-worker.js", "text/javascript; charset=utf-8"},
      {"card-painter.wasm", GREETCARD_PAINTER_WASM, "application/wasm"},
  };
  for (const auto& c : cases) {
    const auto asset = staticAsset(c.path);
    ASSERT_TRUE(asset.has_value()) << c.path;
    EXPECT_EQ(asset->mediaType, c.mediaType);
    const std::string source = test_support::readBytes(c.source);
    ASSERT_FALSE(source.empty()) << c.source;
    EXPECT_TRUE(asset->bytes == source) << c.path << " differs from " << c.source;
  }
  EXPECT_NE(kContentSecurityPolicy.find("script-src 'self' 'wasm-unsafe-eval';"), std::string_view::npos)
      << "the pages may not compile the painter";
}

// The icons the manifest names are there, at the sizes it says.
TEST(StaticAssets, TheManifestsIconsAreThereAtTheirSizes) {
  const auto manifest = staticAsset("manifest.webmanifest");
  ASSERT_TRUE(manifest.has_value());
  for (const int size : {192, 512}) {
    const std::string file = "icon-" + std::to_string(size) + ".png";
    EXPECT_NE(manifest->bytes.find("\"/static/" + file + "\", \"sizes\": \"" + std::to_string(size) + "x" +
                                   std::to_string(size) + "\""),
              std::string::npos)
        << file;
    const auto icon = staticAsset(file);
    ASSERT_TRUE(icon.has_value()) << file;
    ASSERT_GE(icon->bytes.size(), 24u);
    const auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(icon->bytes[at]) << 24) | (static_cast<unsigned char>(icon->bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(icon->bytes[at + 2]) << 8) | static_cast<unsigned char>(icon->bytes[at + 3]);
    };
    EXPECT_EQ(be32(16), static_cast<unsigned>(size)) << file;
    EXPECT_EQ(be32(20), static_cast<unsigned>(size)) << file;
  }
}

// A problem shown to a person: a page of the site, well-formed, that says
// what is wrong and leads back to the form.
TEST(ErrorPage, SaysWhatIsWrongAndLeadsBack) {
  const struct {
    int status;
    std::string detail;
    std::string heading;
  } cases[] = {
      {400, "character '1' (U+0031) at position 4 is not allowed", "This cannot be made into a card"},
      {404, "nothing is served at this path", "Nothing is here"},
      {414, "the request target has 3000 bytes", "This address is too long"},
      {503, "every painter is busy", "Service Unavailable"},
  };
  for (const auto& c : cases) {
    const ParsedPage page = parse(errorPage(c.status, "Reason", c.detail));
    expectSelfContained(page);
    ASSERT_EQ(page.named("h1").size(), 1u);
    EXPECT_EQ(page.named("h1")[0]->text, c.status == 503 ? "Reason" : c.heading);
    const Element* problem = page.withAttribute("class", "problem");
    ASSERT_NE(problem, nullptr);
    EXPECT_NE(problem->text.find(c.detail.substr(1)), std::string::npos) << problem->text;
    EXPECT_NE(page.withAttribute("href", "/"), nullptr) << "no way back to the form";
  }
  // A detail from a request is shown as text.
  const ParsedPage hostile = parse(errorPage(400, "Bad Request", "character '<' <script>alert(1)</script>"));
  expectSelfContained(hostile);
  EXPECT_NE(hostile.withAttribute("class", "problem")->text.find("<script>"), std::string::npos);
}

TEST(StaticAssets, OnlyExactPathsAreFound) {
  const std::string_view paths[] = {
      "", "/", "style", "style.cs", "style.css/", "/style.css", "./style.css", "STYLE.CSS", "../pages.cpp",
      "static/style.css", "style.css%00", std::string_view("style.css\0", 10), "missing.css", "embedded_files.h",
  };
  for (const std::string_view path : paths) EXPECT_FALSE(staticAsset(path).has_value()) << path;
}

}  // namespace
}  // namespace greetcard::serve
