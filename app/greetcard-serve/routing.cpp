#include "routing.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "card/name_folding.h"
#include "core/platform/in_quotes.h"
#include "core/platform/whole_number.h"
#include "core/seeding/name.h"
#include "serve_limits.h"

namespace greetcard::serve {
namespace {

constexpr std::string_view kCardPrefix = "/card/";
constexpr std::string_view kPreviewPrefix = "/preview/";
constexpr std::string_view kCheckPath = "/check";
constexpr std::string_view kRecipePrefix = "/recipe/";
constexpr std::string_view kRecipeExtension = ".json";
constexpr std::string_view kRecipientPrefix = "/to/";
constexpr std::string_view kStaticPrefix = "/static/";

Route problem(int status, std::string detail) {
  Route route;
  route.kind = Route::Kind::Problem;
  route.status = status;
  route.detail = std::move(detail);
  return route;
}

Route notFound() { return problem(404, "nothing is served at this path"); }

int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Percent-escapes decoded once: "%" must be followed by two hex digits.
// With `plusIsBlank` (a form's query) '+' stands for a blank.
std::optional<std::string> decoded(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char ch = text[k];
    if (ch == '%') {
      if (k + 2 >= text.size()) return std::nullopt;
      const int high = hexValue(text[k + 1]);
      const int low = hexValue(text[k + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      k += 2;
    } else if (ch == '+' && plusIsBlank) {
      out += ' ';
    } else {
      out += ch;
    }
  }
  return out;
}

Route badEscape(std::string_view text) {
  return problem(400, "bad percent-escape in " + inQuotes(text) + "; '%' must be followed by two hex digits");
}

// The name a stem stands for, or the problem with it: percent-escapes
// decoded, '_' read as a blank, then folded as people type names ("Ana" is
// painted as "ana"); `folded` tells that the stem is not the name's own.
struct StemName {
  std::string name;
  bool folded = false;
};
std::variant<StemName, Route> stemName(std::string_view stem) {
  auto name = decoded(stem, false);
  if (!name) return badEscape(stem);
  const std::string named = nameOfStem(*name);
  auto folded = foldName(named);
  if (!folded) return problem(400, folded.failure().message());
  const bool changed = *folded != named;
  return StemName{std::move(*folded), changed};
}

// The permanent redirect from a stem that was folded to the name's own URL,
// `path`.
Route toFolded(std::string path, std::string_view query) {
  Route route;
  route.kind = Route::Kind::Redirect;
  route.status = 308;
  route.location = std::move(path);
  if (!query.empty()) route.location += "?" + std::string(query);
  return route;
}

// An address of a name: `prefix`, the name's stem percent-encoded, `suffix`.
std::string stemPath(std::string_view prefix, std::string_view acceptedName, std::string_view suffix) {
  return std::string(prefix) + urlEncoded(stemOf(acceptedName)) + std::string(suffix);
}

// The parameters of a query, in order; nullopt when one is badly escaped.
struct Parameter {
  std::string key;
  std::string value;
};
std::optional<std::vector<Parameter>> parametersOf(std::string_view query, bool plusIsBlank) {
  std::vector<Parameter> parameters;
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    query.remove_prefix(std::min(end + 1, query.size()));
    if (pair.empty()) continue;
    const std::size_t equals = std::min(pair.find('='), pair.size());
    auto key = decoded(pair.substr(0, equals), plusIsBlank);
    auto value = decoded(pair.substr(std::min(equals + 1, pair.size())), plusIsBlank);
    if (!key || !value) return std::nullopt;
    parameters.push_back({std::move(*key), std::move(*value)});
  }
  return parameters;
}

// A query's whole number from `low` to `high`, as every program reads one.
std::optional<int> wholeNumberOf(std::string_view text, int low, int high) {
  const auto value = wholeNumber(text, static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(high));
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// In the words the programs' command lines use for a bad number.
std::string badNumber(std::string_view key, std::string_view value, int low, int high) {
  return "bad value " + inQuotes(value) + " for " + std::string(key) + "; give a whole number from " +
         std::to_string(low) + " to " + std::to_string(high);
}

// Reads the query's parameters into `route`: those of `known` are taken
// (each at most once), others refused when `strict`, ignored otherwise.
// Answers the problem, if any.
std::optional<Route> readQuery(std::string_view query, Route& route, std::initializer_list<std::string_view> known,
                               bool strict, int maxScale) {
  const auto parameters = parametersOf(query, true);
  if (!parameters) return badEscape(query);
  std::vector<std::string_view> seen;
  for (const Parameter& parameter : *parameters) {
    bool isKnown = false;
    for (const std::string_view key : known) isKnown = isKnown || parameter.key == key;
    if (!isKnown) {
      if (strict) return problem(400, "unknown parameter " + inQuotes(parameter.key) + " in the query");
      continue;
    }
    for (const std::string_view earlier : seen) {
      if (earlier == parameter.key) return problem(400, "parameter " + inQuotes(parameter.key) + " given twice");
    }
    seen.push_back(parameter.key);
    if (parameter.key == "year") {
      const auto year = wholeNumberOf(parameter.value, kMinYear, kMaxYear);
      if (!year) return problem(400, badNumber("year", parameter.value, kMinYear, kMaxYear));
      route.year = *year;
      route.yearGiven = true;
    } else if (parameter.key == "scale") {
      const auto scale = wholeNumberOf(parameter.value, 1, maxScale);
      if (!scale) {
        if (maxScale == 1) {
          return problem(400, "bad value " + inQuotes(parameter.value) +
                                  " for scale; a film is served at scale 1 only (its painting is some 60 times a "
                                  "card's work)");
        }
        return problem(400, badNumber("scale", parameter.value, 1, maxScale));
      }
      route.scale = *scale;
    } else if (parameter.key == "name") {
      route.name = parameter.value;
    }
  }
  return std::nullopt;
}

// The picture or film format whose URL extension (exactly as written) is
// `extension`, among the formats greetcard-render writes.
std::optional<Format> formatOfExtension(std::string_view extension) {
  for (const FormatRow& row : kFormats) {
    if (row.commandLine && row.extensions[0] == extension) return row.format;
  }
  return std::nullopt;
}

Route cardRoute(std::string_view rest, std::string_view query) {
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos) return notFound();
  const auto format = formatOfExtension(rest.substr(dot));
  if (!format) return notFound();
  auto name = stemName(rest.substr(0, dot));
  if (auto* refused = std::get_if<Route>(&name)) return std::move(*refused);
  Route route;
  route.kind = Route::Kind::Card;
  route.format = *format;
  route.name = std::move(std::get<StemName>(name).name);
  if (auto bad = readQuery(query, route, {"year", "scale"}, true, isFilm(*format) ? 1 : kMaxServedScale)) return *bad;
  if (std::get<StemName>(name).folded) return toFolded(cardPath(route.name, route.format), query);
  return route;
}

// The chats' preview of a card: a JPEG of the card at its size.
Route previewRoute(std::string_view rest, std::string_view query) {
  const std::string_view extension = extensionOf(kPreviewFormat);
  if (!rest.ends_with(extension)) return notFound();
  auto name = stemName(rest.substr(0, rest.size() - extension.size()));
  if (auto* refused = std::get_if<Route>(&name)) return std::move(*refused);
  Route route;
  route.kind = Route::Kind::Card;
  route.format = kPreviewFormat;
  route.name = std::move(std::get<StemName>(name).name);
  if (auto bad = readQuery(query, route, {"year"}, true, 1)) return *bad;
  if (std::get<StemName>(name).folded) return toFolded(cardPath(route.name, kPreviewFormat), query);
  return route;
}

Route recipeRoute(std::string_view rest, std::string_view query) {
  if (!rest.ends_with(kRecipeExtension)) return notFound();
  auto name = stemName(rest.substr(0, rest.size() - kRecipeExtension.size()));
  if (auto* refused = std::get_if<Route>(&name)) return std::move(*refused);
  Route route;
  route.kind = Route::Kind::Recipe;
  route.name = std::move(std::get<StemName>(name).name);
  if (auto bad = readQuery(query, route, {}, true, 1)) return *bad;
  if (std::get<StemName>(name).folded) return toFolded(stemPath(kRecipePrefix, route.name, kRecipeExtension), query);
  return route;
}

// The recipient's page; a folded name leads to its own page, and a page
// without a year to the coming New Year's (one hop for both).
Route recipientRoute(std::string_view stem, std::string_view query) {
  auto name = stemName(stem);
  if (auto* refused = std::get_if<Route>(&name)) return std::move(*refused);
  Route route;
  route.kind = Route::Kind::Recipient;
  route.name = std::move(std::get<StemName>(name).name);
  if (auto bad = readQuery(query, route, {"year"}, false, 1)) return *bad;
  if (!route.yearGiven) {
    Route redirect;
    redirect.kind = Route::Kind::Redirect;
    redirect.status = 302;
    redirect.location = recipientPath(route.name);
    redirect.toComingYear = true;
    return redirect;
  }
  if (std::get<StemName>(name).folded) {
    return toFolded(recipientPath(route.name) + yearQuery(route.year), "");
  }
  return route;
}

// The form's answer: the name as typed (a blank is '+' or "%20"), folded,
// and sent on to its page (the coming New Year's when no year is given).
Route formRoute(std::string_view query) {
  Route route;
  if (auto bad = readQuery(query, route, {"name", "year"}, false, 1)) return *bad;
  const auto parameters = parametersOf(query, true);  // well escaped: readQuery read them
  const auto given = [&parameters](std::string_view key) {
    return std::any_of(parameters->begin(), parameters->end(), [key](const Parameter& p) { return p.key == key; });
  };
  if (!given("name")) return problem(400, "the query gives no name (?name=...)");
  auto folded = foldName(route.name);
  if (!folded) return problem(400, folded.failure().message());
  route.kind = Route::Kind::Redirect;
  route.status = 303;
  route.location = recipientPath(*folded);
  if (route.yearGiven) {
    route.location += yearQuery(route.year);
  } else {
    route.toComingYear = true;
  }
  return route;
}

// The page's question before it paints: the name as typed, folded.
Route checkRoute(std::string_view query) {
  Route route;
  if (auto bad = readQuery(query, route, {"name", "year"}, false, 1)) return *bad;
  route.typed = route.name;
  auto folded = foldName(route.typed);
  if (!folded) return problem(400, folded.failure().message());
  route.kind = Route::Kind::Check;
  route.name = std::move(*folded);
  return route;
}

// The files served at the root, and the built-in asset each is.
struct RootFile {
  std::string_view path;
  std::string_view asset;
};
constexpr RootFile kRootFiles[] = {
    {"/favicon.ico", "favicon.ico"},
    {"/apple-touch-icon.png", "apple-touch-icon.png"},
    {"/manifest.webmanifest", "manifest.webmanifest"},
    {"/robots.txt", "robots.txt"},
    // The pages' service worker, at the top so that it may look after them all.
    {"/service-worker.js", "service-worker.js"},
};

Route staticRoute(std::string_view path, std::string_view query) {
  (void)query;
  if (path.empty()) return notFound();
  Route route;
  route.kind = Route::Kind::Static;
  route.assetPath = std::string(path);
  return route;
}

// What the path names, for any method.
Route routeOfPath(std::string_view path, std::string_view query) {
  const auto plain = [](Route::Kind kind) {
    Route route;
    route.kind = kind;
    return route;
  };
  if (path == "/") return plain(Route::Kind::Home);
  if (path == "/healthz") return plain(Route::Kind::Health);
  if (path == "/readyz") return plain(Route::Kind::Ready);
  if (path == "/metrics") return plain(Route::Kind::Metrics);
  if (path == kFormPath) return formRoute(query);
  if (path == kCheckPath) return checkRoute(query);
  // Files asked for at the root by browsers, chats and crawlers.
  for (const RootFile& file : kRootFiles) {
    if (path == file.path) return staticRoute(file.asset, query);
  }
  const auto under = [&path](std::string_view prefix, std::string_view& rest) {
    if (!path.starts_with(prefix)) return false;
    rest = path.substr(prefix.size());
    return true;
  };
  std::string_view rest;
  if (under(kStaticPrefix, rest)) return staticRoute(rest, query);
  // A stem is one path segment: a raw '/' after the prefix names nothing.
  if (under(kCardPrefix, rest)) return rest.find('/') == std::string_view::npos ? cardRoute(rest, query) : notFound();
  if (under(kPreviewPrefix, rest)) {
    return rest.find('/') == std::string_view::npos ? previewRoute(rest, query) : notFound();
  }
  if (under(kRecipePrefix, rest)) return rest.find('/') == std::string_view::npos ? recipeRoute(rest, query) : notFound();
  if (under(kRecipientPrefix, rest)) {
    return rest.find('/') == std::string_view::npos ? recipientRoute(rest, query) : notFound();
  }
  return notFound();
}

// What the method and target ask for, HEAD told apart by route().
Route routeOf(std::string_view method, std::string_view target) {
  if (target.size() > kMaxTargetBytes) {
    return problem(414, "the request target has " + std::to_string(target.size()) + " bytes; at most " +
                            std::to_string(kMaxTargetBytes) + " are served");
  }
  // Absolute form: the scheme and the authority are dropped.
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (target.starts_with(scheme)) {
      const std::size_t slash = target.find('/', scheme.size());
      const std::size_t question = target.find('?', scheme.size());
      if (slash == std::string_view::npos || (question != std::string_view::npos && question < slash)) {
        target = target.substr(std::min(question, target.size()));
        std::string path = "/" + std::string(target);
        return routeOf(method, path);
      }
      target.remove_prefix(slash);
      break;
    }
  }
  if (!target.starts_with('/')) return problem(400, "the request target must be a path starting with '/'");
  if (target.find('#') != std::string_view::npos) return problem(400, "the request target holds a fragment ('#')");
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  Route found = routeOfPath(path, query);
  if (found.kind == Route::Kind::Problem && found.status == 404) return found;
  if (method != "GET" && method != "HEAD") {
    return problem(405, "the method " + inQuotes(method) + " is not served here; use " + std::string(kAllowedMethods));
  }
  return found;
}

}  // namespace

Route route(std::string_view method, std::string_view target) {
  Route found = routeOf(method, target);
  found.head = method == "HEAD";
  return found;
}

std::string urlEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string cardPath(std::string_view acceptedName, Format format) {
  return stemPath(format == kPreviewFormat ? kPreviewPrefix : kCardPrefix, acceptedName, extensionOf(format));
}

std::string recipientPath(std::string_view acceptedName) { return stemPath(kRecipientPrefix, acceptedName, ""); }

std::string yearQuery(int year) { return "?year=" + std::to_string(year); }

std::string cardUrl(const Route& card) {
  return cardPath(card.name, card.format) + yearQuery(card.year) + "&scale=" + std::to_string(card.scale);
}

std::string_view routeLabel(const Route& route) {
  switch (route.kind) {
    case Route::Kind::Home: return "home";
    case Route::Kind::Recipient: return "recipient";
    case Route::Kind::Redirect: return "redirect";
    case Route::Kind::Card:
      if (route.format == kPreviewFormat) return "preview";
      return isFilm(route.format) ? "film" : "card";
    case Route::Kind::Recipe: return "recipe";
    case Route::Kind::Check: return "check";
    case Route::Kind::Static: return "static";
    case Route::Kind::Health: return "health";
    case Route::Kind::Ready: return "ready";
    case Route::Kind::Metrics: return "metrics";
    case Route::Kind::Problem: return "problem";
  }
  return "problem";
}

}  // namespace greetcard::serve
