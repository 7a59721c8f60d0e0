#include "service.h"

#include <QCryptographicHash>
#include <ctime>

#include "card/card.h"
#include "card/identity.h"
#include "card/recipe_json.h"
#include "serve_limits.h"
#include "pages.h"

namespace greetcard::serve {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kProblemJson = "application/problem+json";
constexpr std::string_view kPrometheusText = "text/plain; version=0.0.4; charset=utf-8";

std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// Every answer says what its body is and that it is not to be sniffed.
Answer answerOf(int status, std::string_view mediaType, std::string_view cacheControl,
                std::shared_ptr<const std::string> body) {
  Answer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", std::string(mediaType)},
                    {"Cache-Control", std::string(cacheControl)},
                    {"X-Content-Type-Options", "nosniff"}};
  answer.body = std::move(body);
  return answer;
}

Answer pageAnswer(std::string html) {
  Answer answer = answerOf(200, kHtml, kShortLived, shared(std::move(html)));
  answer.headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
  return answer;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A card's or a recipe's answer: immutable, with its ETag.
Answer immutableAnswer(const Encoded& encoded, std::shared_ptr<const std::string> body, bool head) {
  Answer answer = answerOf(200, encoded.mediaType, kImmutable, std::move(body));
  answer.headers.emplace_back("ETag", encoded.etag);
  answer.head = head;
  return answer;
}

Answer notModified(std::string_view etag) {
  Answer answer;
  answer.status = 304;
  answer.headers = {{"ETag", std::string(etag)},
                    {"Cache-Control", std::string(kImmutable)},
                    {"X-Content-Type-Options", "nosniff"}};
  return answer;
}

Answer encodedAnswer(const EncodedPtr& encoded, bool head) {
  return immutableAnswer(*encoded, std::shared_ptr<const std::string>(encoded, &encoded->bytes), head);
}

std::string hexDigest(std::string_view text) {
  return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .left(32)
      .toStdString();
}

// How the cards of the service are painted: by one painter each, so that as
// many cards are painted at once as there are painters.
CardOptions cardOptionsOf(const Route& card) {
  return {.threads = 1, .caption = true, .year = card.year, .scale = card.scale};
}

}  // namespace

ArtRoom artRoomWithin(std::size_t cacheBytes) {
  ArtRoom room;
  for (int scale = 1; scale <= kMaxServedScale; ++scale) {
    const std::size_t arts = std::min(artStoreCapacity(scale), kRecentArts);
    const std::size_t bytes = arts * keptArtBytes(scale);
    if (room.bytes + bytes > cacheBytes / 2) break;
    room.arts[static_cast<std::size_t>(scale - 1)] = arts;
    room.bytes += bytes;
  }
  return room;
}

std::string_view Answer::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (field == name) return value;
  }
  return {};
}

std::string_view reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

Answer problemAnswer(int status, std::string_view detail) {
  std::string json = "{\"type\":\"about:blank\",\"title\":" + jsonString(reasonOf(status)) +
                     ",\"status\":" + std::to_string(status) + ",\"detail\":" + jsonString(detail) + "}\n";
  return answerOf(status, kProblemJson, kNoStore, shared(std::move(json)));
}

std::string cardEtag(const Route& card) { return cardEtag(card, encodedBy(card.format)); }

std::string cardEtag(const Route& card, const EncodedBy& by) {
  return "\"" + hexDigest(encodingKey(card.name, cardOptionsOf(card), card.format, FilmOptions{}, by)) + "\"";
}

bool noneMatchMatches(std::string_view field, std::string_view etag) {
  const auto trimmed = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  };
  const auto opaque = [](std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; };
  if (trimmed(field) == "*") return true;
  while (!field.empty()) {
    const std::size_t comma = std::min(field.find(','), field.size());
    const std::string_view tag = trimmed(field.substr(0, comma));
    field.remove_prefix(std::min(comma + 1, field.size()));
    if (!tag.empty() && opaque(tag) == opaque(etag)) return true;
  }
  return false;
}

int comingYear(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const int year = local.tm_year + 1900;
  return local.tm_mon == 0 ? year : year + 1;
}

Service::Service(const ServiceSettings& settings)
    : publicUrl_(settings.publicUrl),
      artRoom_(artRoomWithin(settings.cacheBytes)),
      cache_(settings.cacheBytes - artRoom_.bytes),
      painters_(settings.painters, settings.queue) {
  for (std::size_t k = 0; k < arts_.size(); ++k) arts_[k] = std::make_unique<ArtStore>(artRoom_.arts[k], nullptr);
}

std::size_t Service::artPaintings() const {
  std::size_t paintings = 0;
  for (const auto& store : arts_) paintings += store->paintings();
  return paintings;
}

std::size_t Service::artBytesKept() const {
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < arts_.size(); ++k) bytes += arts_[k]->kept() * keptArtBytes(static_cast<int>(k) + 1);
  return bytes;
}

Outcome<Card> Service::paintCardOf(const Route& card) {
  // Routing lets no other scale through; the library refuses it all the same.
  if (card.scale < 1 || card.scale > kMaxServedScale) return paintCard(card.name, cardOptionsOf(card));
  return arts_[static_cast<std::size_t>(card.scale - 1)]->paint(card.name, cardOptionsOf(card));
}

Service::~Service() { painters_.finish(); }

void Service::stopTaking() { ready_ = false; }

void Service::finish() { painters_.finish(); }

void Service::answer(std::string_view method, std::string_view target, std::string_view ifNoneMatch, Done done) {
  Route asked = route(method, target);
  const bool head = asked.head;
  const auto reply = [&done, head](Answer answer) {
    answer.head = head;
    done(std::move(answer));
  };
  switch (asked.kind) {
    case Route::Kind::Problem: {
      Answer answer = problemAnswer(asked.status, asked.detail);
      if (asked.status == 405) answer.headers.emplace_back("Allow", std::string(kAllowedMethods));
      return reply(std::move(answer));
    }
    case Route::Kind::Home:
      return reply(pageAnswer(homePage(comingYear(std::chrono::system_clock::now()))));
    case Route::Kind::Recipient:
      return reply(pageAnswer(recipientPage(
          CardPage{asked.name, stemOf(asked.name), asked.year, kMaxServedScale, publicUrl_})));
    case Route::Kind::Redirect: {
      Answer answer = answerOf(303, kPlainText, kNoStore, shared("See " + asked.location + "\n"));
      answer.headers.emplace_back("Location", asked.location);
      return reply(std::move(answer));
    }
    case Route::Kind::Static: {
      const auto asset = staticAsset(asked.assetPath);
      if (!asset) return reply(problemAnswer(404, "nothing is served at this path"));
      return reply(answerOf(200, asset->mediaType, kShortLived, shared(std::string(asset->bytes))));
    }
    case Route::Kind::Health:
      return reply(answerOf(200, kPlainText, kNoStore, shared("ok\n")));
    case Route::Kind::Ready:
      if (!ready_) return reply(answerOf(503, kPlainText, kNoStore, shared("stopping\n")));
      return reply(answerOf(200, kPlainText, kNoStore, shared("ready\n")));
    case Route::Kind::Metrics: {
      const Gauges gauges{.queueLength = painters_.waiting(),
                          .paintersBusy = painters_.busy(),
                          .painters = painters_.threads(),
                          .cacheHits = cache_.hits(),
                          .cacheMisses = cache_.misses(),
                          .cacheBytes = cache_.bytes(),
                          .cacheEntries = cache_.entries(),
                          .cacheCapacity = cache_.capacity(),
                          .artPaintings = artPaintings(),
                          .artBytes = artBytesKept(),
                          .artCapacity = artRoom_.bytes,
                          .ready = ready_};
      return reply(answerOf(200, kPrometheusText, kNoStore, shared(metrics_.text(gauges))));
    }
    case Route::Kind::Recipe: {
      // A few microseconds of work: made on the spot, never queued.
      Encoded recipe{recipeJson(makeRecipe(asked.name)) + "\n", kJson, {}};
      recipe.etag = "\"" + hexDigest(recipe.bytes) + "\"";
      if (!ifNoneMatch.empty() && noneMatchMatches(ifNoneMatch, recipe.etag)) return reply(notModified(recipe.etag));
      auto shared = std::make_shared<const Encoded>(std::move(recipe));
      return reply(encodedAnswer(shared, head));
    }
    case Route::Kind::Card:
      return answerCard(asked, ifNoneMatch, std::move(done));
  }
}

void Service::answerCard(const Route& card, std::string_view ifNoneMatch, Done done) {
  std::string etag = cardEtag(card);
  if (!ifNoneMatch.empty() && noneMatchMatches(ifNoneMatch, etag)) {
    Answer answer = notModified(etag);
    answer.head = card.head;
    return done(std::move(answer));
  }
  const std::string url = cardUrl(card);
  if (const EncodedPtr kept = cache_.find(url)) return done(encodedAnswer(kept, card.head));
  {
    const std::lock_guard lock(paintingMutex_);
    auto [waiting, first] = painting_.try_emplace(url);
    waiting->second.push_back(Waiter{card.head, std::move(done)});
    if (!first) return;  // already being painted: this request waits for the same painting
  }
  paint(card, url, etag);
}

void Service::paint(const Route& card, const std::string& url, const std::string& etag) {
  const bool film = isFilm(card.format);
  const bool queued = painters_.submit(film ? Painters::Share::Films : Painters::Share::Cards, [this, card, url, etag,
                                                                                                 film] {
    const auto start = Clock::now();
    Answer failed;
    EncodedPtr encoded;
    try {
      // The bytes greetcard-render writes: a film painted row by row, or a
      // picture whose art is shared with the names of its seed.
      const auto encode = [&]() -> Outcome<Bytes> {
        if (film) return encodeCardFilm(card.name, cardOptionsOf(card), FilmOptions{}, card.format);
        Outcome<Card> painted = paintCardOf(card);
        if (!painted) return painted.failure();
        return encodeCard(*painted, card.format);
      };
      Outcome<Bytes> bytes = encode();
      if (bytes) {
        encoded = std::make_shared<const Encoded>(
            Encoded{std::move(*bytes), formatRow(card.format).mediaType, etag});
        cache_.insert(url, encoded);
      } else {
        failed = problemAnswer(500, bytes.failure().message());
      }
    } catch (const std::exception& e) {
      failed = problemAnswer(500, std::string("cannot paint the card: ") + e.what());
    }
    metrics_.observeRender(std::chrono::duration<double>(Clock::now() - start).count(), film);
    std::vector<Waiter> waiters;
    {
      const std::lock_guard lock(paintingMutex_);
      waiters = std::move(painting_[url]);
      painting_.erase(url);
    }
    for (Waiter& waiter : waiters) {
      Answer answer = encoded ? encodedAnswer(encoded, waiter.head) : failed;
      answer.head = waiter.head;
      waiter.done(std::move(answer));
    }
  });
  if (queued) return;
  std::vector<Waiter> waiters;
  {
    const std::lock_guard lock(paintingMutex_);
    waiters = std::move(painting_[url]);
    painting_.erase(url);
  }
  const std::string detail = std::string("every painter is busy and the queue is full; try again in ") +
                             std::to_string(kRetryAfterSeconds) + " s";
  for (Waiter& waiter : waiters) {
    Answer answer = problemAnswer(503, detail);
    answer.headers.emplace_back("Retry-After", std::to_string(kRetryAfterSeconds));
    answer.head = waiter.head;
    waiter.done(std::move(answer));
  }
}

}  // namespace greetcard::serve
