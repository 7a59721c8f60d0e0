/*
 * Turns a request into an answer: route() names what is asked, answerRoute picks the answer by the
 * route's kind, and every answer passes through deliver, labelled with its route for the counters.
 * Pages, checks, health, metrics, recipes and problems are made at once on the caller's thread. A
 * card is answered 304 when the client's ETag matches, from the cache when one is kept, and
 * otherwise painted by the painters' pool. Requests for one card URL that arrive while it is
 * painted wait together in painting_, guarded by paintingMutex_, and one painting, or one full
 * queue, answers them all. The card maker's kept art and the cache of encoded cards share
 * settings.cacheBytes: the art takes at most half, the cache the rest.
 */
#include "service.h"

#include <ctime>

#include "card/card.h"
#include "card/identity.h"
#include "card/json.h"
#include "card/recipe_json.h"
#include "core/seeding/name.h"
#include "delivery.h"
#include "digest.h"
#include "pages.h"
#include "serve_limits.h"

namespace greetcard::serve {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kProblemJson = "application/problem+json";
constexpr std::string_view kPrometheusText = "text/plain; version=0.0.4; charset=utf-8";

// Wraps the text as an immutable shared string, so one body can be handed on by pointer.
std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// Every answer says what its body is, that it is not to be sniffed, and
// that a link followed from it tells other sites no more than this origin.
Answer answerOf(int status, std::string_view mediaType, std::string_view cacheControl,
                std::shared_ptr<const std::string> body) {
  Answer answer;
  answer.status = status;
  // Every answer built here starts with these four fields; callers append more with emplace_back,
  // and Answer::header finds only the first field of a name.
  answer.headers = {{"Content-Type", std::string(mediaType)},
                    {"Cache-Control", std::string(cacheControl)},
                    {"X-Content-Type-Options", "nosniff"},
                    {"Referrer-Policy", std::string(kReferrerPolicy)}};
  answer.body = std::move(body);
  return answer;
}

// A page: its policy of what it loads, and a window of its own that asks
// for no camera, microphone or place.
Answer pageAnswer(int status, std::string_view cacheControl, std::string html) {
  Answer answer = answerOf(status, kHtml, cacheControl, shared(std::move(html)));
  answer.headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
  answer.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
  answer.headers.emplace_back("Permissions-Policy", std::string(kPermissionsPolicy));
  return answer;
}
// A page of status 200 that caches briefly, the form of every route's page.
Answer pageAnswer(std::string html) { return pageAnswer(200, kShortLived, std::move(html)); }

// The bytes of the built-in files, made once and shared by every answer (so
// that each is compressed once).
std::shared_ptr<const std::string> builtInBody(std::string_view bytes) {
  // The map is static and reached from every answering thread, so each lookup is locked; it is
  // keyed by the bytes' address, not their content, so a view must point into the program's
  // built-in data, which stays put.
  static std::mutex mutex;
  static std::unordered_map<const char*, std::shared_ptr<const std::string>> bodies;
  const std::lock_guard lock(mutex);
  auto& body = bodies[bytes.data()];
  if (!body) body = shared(std::string(bytes));
  return body;
}

// A card's or a recipe's answer: immutable, with its ETag.
Answer immutableAnswer(const Encoded& encoded, std::shared_ptr<const std::string> body, bool head) {
  // The media type and the ETag come from the Encoded; the body is passed apart from it so the
  // caller can share rather than copy the bytes.
  Answer answer = answerOf(200, encoded.mediaType, kImmutable, std::move(body));
  answer.headers.emplace_back("ETag", encoded.etag);
  answer.head = head;
  return answer;
}

// A 304 carries no body and no Content-Type, only what lets the client keep and revalidate its
// copy.
Answer notModified(std::string_view etag) {
  Answer answer;
  answer.status = 304;
  answer.headers = {{"ETag", std::string(etag)},
                    {"Cache-Control", std::string(kImmutable)},
                    {"X-Content-Type-Options", "nosniff"}};
  return answer;
}

// A card's or film's answer, of which a range may be asked.
Answer encodedAnswer(const EncodedPtr& encoded, bool head) {
  // The aliasing shared_ptr points at encoded->bytes while owning the whole Encoded, so the bytes
  // are served without a copy and live as long as any answer holds them.
  Answer answer = immutableAnswer(*encoded, std::shared_ptr<const std::string>(encoded, &encoded->bytes), head);
  answer.headers.emplace_back("Accept-Ranges", "bytes");
  return answer;
}


// The card a route asks for, as the card maker takes it. Each card is painted
// by one painter, so that as many cards are painted at once as there are
// painters.
CardOrder cardOrderOf(const Route& card, std::string_view address) {
  // One thread per card keeps each painting on one painter; cardEtag builds its ETag from this
  // same order, so a change here changes both what is painted and the tag it is known by.
  return {.name = card.name,
          .options = {.threads = 1, .caption = true, .year = card.year, .scale = card.scale,
                      .address = std::string(address)},
          .format = card.format};
}

// The words the check's JSON gives for the cut; the return after the switch covers a value outside
// its cases.
std::string_view cutWords(GreetingCut cut) {
  switch (cut) {
    case GreetingCut::None: return "none";
    case GreetingCut::Address: return "address";
    case GreetingCut::Year: return "year";
  }
  return "none";
}

}  // namespace

// Scales are taken from 1 upward, each keeping min(artStoreCapacity, kRecentArts) arts; the first
// scale that would pass half of cacheBytes stops the loop, so it and every larger scale get no
// room. Example: with 100 MB, half is 50; if scale 1 costs 10 MB and scale 2 would cost 45, 55 >
// 50 and only scale 1 keeps art.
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

// The name is compared byte for byte, case included; an absent field and an empty value both give
// an empty view.
std::string_view Answer::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (field == name) return value;
  }
  return {};
}

// Statuses outside this list get "Unknown" as their reason phrase.
std::string_view reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

// A JSON problem whose title is the status's reason; it is never stored by caches.
Answer problemAnswer(int status, std::string_view detail) {
  const Json problem = {{"type", "about:blank"}, {"title", reasonOf(status)}, {"status", status}, {"detail", detail}};
  return answerOf(status, kProblemJson, kNoStore, shared(jsonText(problem) + "\n"));
}

// Whether the same URL answers with a page or JSON hangs on the Accept field, hence Vary: Accept.
Answer problemAnswer(int status, std::string_view detail, const Request& request) {
  Answer answer = wantsPage(request.accept)
                      ? pageAnswer(status, kNoStore, errorPage(status, reasonOf(status), detail))
                      : problemAnswer(status, detail);
  answer.headers.emplace_back("Vary", "Accept");
  return answer;
}

// The tag comes from the card maker's identity of the order, so a card's ETag is known before, and
// without, its painting.
std::string cardEtag(const Route& card, std::string_view address) {
  return bytesEtag(CardMaker::identity(cardOrderOf(card, address)));
}

std::string cardEtag(const Route& card, std::string_view address, const EncodedBy& by) {
  return bytesEtag(CardMaker::identity(cardOrderOf(card, address), by));
}

// The hex digest of the bytes in quotes: equal bytes always give equal tags.
std::string bytesEtag(std::string_view bytes) {
  std::string etag = "\"";
  etag.append(hexDigest(bytes)).append("\"");
  return etag;
}

// "*" matches any tag; otherwise each comma-separated entry, trimmed of blanks and tabs, is
// compared with "W/" dropped from both sides. Example: field ` W/"ab", "cd"` and tag `"cd"`:
// `"ab"` differs, `"cd"` matches, so true.
bool noneMatchMatches(std::string_view field, std::string_view etag) {
  const auto trimmed = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  };
  const auto opaque = [](std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; };
  if (trimmed(field) == "*") return true;
  while (!field.empty()) {
    // With no comma left, find gives npos and the entry runs to the field's end.
    const std::size_t comma = std::min(field.find(','), field.size());
    const std::string_view tag = trimmed(field.substr(0, comma));
    // Drops the entry and its comma, or all that is left when there was no comma; empty entries
    // such as ",," are skipped below.
    field.remove_prefix(std::min(comma + 1, field.size()));
    if (!tag.empty() && opaque(tag) == opaque(etag)) return true;
  }
  return false;
}

// In January the New Year has just come, so its own year is wished; in any later month, the next:
// tm_year 126 and tm_mon 0 give 2026, tm_mon 2 gives 2027. localtime_r keeps this usable from many
// threads.
int comingYear(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const int year = local.tm_year + 1900;
  return local.tm_mon == 0 ? year : year + 1;
}

// cache_'s size reads artRoom_, so artRoom_ must stay declared before cache_ and maker_ in the
// class.
Service::Service(const ServiceSettings& settings)
    : publicUrl_(settings.publicUrl),
      address_(settings.address),
      artRoom_(artRoomWithin(settings.cacheBytes)),
      maker_(
          [this](int scale) {
            // The arts the maker may keep at a scale, read from artRoom_ at index scale - 1;
            // scales above kMaxServedScale keep none.
            return scale <= kMaxServedScale ? artRoom_.arts[static_cast<std::size_t>(scale - 1)] : std::size_t{0};
          },
          nullptr),
      cache_(settings.cacheBytes - artRoom_.bytes),
      painters_(settings.painters, settings.queue) {}

std::size_t Service::artPaintings() const { return maker_.paintings(); }

// The bytes of the arts kept now, summed over the served scales; metrics set it beside
// artRoom_.bytes, the room allowed.
std::size_t Service::artBytesKept() const {
  std::size_t bytes = 0;
  for (int scale = 1; scale <= kMaxServedScale; ++scale) bytes += maker_.kept(scale) * keptArtBytes(scale);
  return bytes;
}

// Painting jobs capture this, so the painters are finished before any member is destroyed.
Service::~Service() { painters_.finish(); }

// Only /readyz changes: it answers 503 from now on, while every other route is still answered.
void Service::stopTaking() { ready_ = false; }

void Service::finish() { painters_.finish(); }

// The request is copied into the wrapper because a card's answer may come later, on a painter's
// thread, after the caller's request is gone.
void Service::answer(const Request& request, Done done) {
  const Route asked = route(request.method, request.target);
  // What comes back is shaped for the request (its range, its compression)
  // and labelled with its route for the counters.
  Done shaped = [request, label = routeLabel(asked), done = std::move(done)](Answer answer) {
    answer.route = label;
    done(deliver(std::move(answer), request));
  };
  answerRoute(asked, request, std::move(shaped));
}

// What the page tells of a name before it paints (the coming year's card
// unless a year is asked). The page's script takes the card's addresses from
// here, as the pages write them.
Answer Service::checkAnswer(const Route& asked) const {
  // The coming year is read at each check, so the answer is never stored (no-store below).
  const int year = asked.yearGiven ? asked.year : comingYear(std::chrono::system_clock::now());
  const CardLinks links = cardLinks(CardPage{asked.name, year, kPrintScale, publicUrl_});
  // "folded" tells the page that the name painted differs from the name typed.
  const Json check = {{"typed", asked.typed},
                      {"name", asked.name},
                      {"folded", asked.typed != asked.name},
                      {"stem", stemOf(asked.name)},
                      {"year", year},
                      {"cut", cutWords(greetingCut(asked.name, year, address_))},
                      {"page", links.page},
                      {"fileStem", fileStemOf(asked.name)},
                      {"links", {{"picture", links.picture},
                                 {"print", links.print},
                                 {"mp4", links.mp4},
                                 {"webp", links.webp},
                                 {"page", links.page}}}};
  return answerOf(200, kJson, kNoStore, shared(jsonText(check) + "\n"));
}

Answer Service::metricsAnswer() const {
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
  return answerOf(200, kPrometheusText, kNoStore, shared(metrics_.text(gauges)));
}

// A recipe: a few microseconds of work, made on the spot, never queued.
Answer Service::recipeAnswer(const Route& asked, const Request& request) {
  // Made anew for each request; the ETag is the digest of the JSON, so a recipe unchanged between
  // requests keeps its tag.
  Encoded recipe{recipeJson(makeRecipe(asked.name)) + "\n", kJson, {}};
  recipe.etag = bytesEtag(recipe.bytes);
  // The match is checked before the recipe is moved into a shared body, so a 304 costs no
  // allocation of it.
  if (!request.ifNoneMatch.empty() && noneMatchMatches(request.ifNoneMatch, recipe.etag)) {
    return notModified(recipe.etag);
  }
  auto kept = std::make_shared<const Encoded>(std::move(recipe));
  return immutableAnswer(*kept, std::shared_ptr<const std::string>(kept, &kept->bytes), asked.head);
}

void Service::answerRoute(const Route& asked, const Request& request, Done done) {
  const bool head = asked.head;
  // reply holds done by reference and is called only before answerRoute returns; it stamps HEAD on
  // every answer but a card's.
  const auto reply = [&done, head](Answer answer) {
    answer.head = head;
    done(std::move(answer));
  };
  switch (asked.kind) {
    case Route::Kind::Problem: {
      Answer answer = problemAnswer(asked.status, asked.detail, request);
      if (asked.status == 405) answer.headers.emplace_back("Allow", std::string(kAllowedMethods));
      return reply(std::move(answer));
    }
    case Route::Kind::Home:
      return reply(pageAnswer(homePage(comingYear(std::chrono::system_clock::now()), kPrintScale, publicUrl_)));
    case Route::Kind::Recipient:
      return reply(pageAnswer(recipientPage(
          CardPage{asked.name, asked.year, kMaxServedScale, publicUrl_})));
    case Route::Kind::Redirect: {
      std::string location = asked.location;
      // Example: location "/to/ana" with toComingYear becomes "/to/ana" + yearQuery of the coming
      // year.
      if (asked.toComingYear) location += yearQuery(comingYear(std::chrono::system_clock::now()));
      // A Redirect whose status was left at Route's default of 200 is sent as 303.
      const int status = asked.status == 200 ? 303 : asked.status;
      Answer answer = answerOf(status, kPlainText, kNoStore, shared("See " + location + "\n"));
      answer.headers.emplace_back("Location", std::move(location));
      return reply(std::move(answer));
    }
    case Route::Kind::Check:
      return reply(checkAnswer(asked));
    case Route::Kind::Static: {
      const auto asset = staticAsset(asked.assetPath);
      if (!asset) return reply(problemAnswer(404, "nothing is served at this path", request));
      // Under its content's name a file never changes; under its plain name
      // it changes with the program.
      Answer answer = answerOf(200, asset->mediaType, asset->contentNamed ? kImmutable : kShortLived,
                               builtInBody(asset->bytes));
      // The body is one of builtInBody's shared ones, and the answer says so.
      answer.builtIn = true;
      return reply(std::move(answer));
    }
    case Route::Kind::Health:
      return reply(answerOf(200, kPlainText, kNoStore, shared("ok\n")));
    case Route::Kind::Ready:
      if (!ready_) return reply(answerOf(503, kPlainText, kNoStore, shared("stopping\n")));
      return reply(answerOf(200, kPlainText, kNoStore, shared("ready\n")));
    case Route::Kind::Metrics:
      return reply(metricsAnswer());
    case Route::Kind::Recipe:
      return reply(recipeAnswer(asked, request));
    case Route::Kind::Card:
      // A card gets done itself, not reply: its answer may come after this call, and HEAD is set
      // there for each waiter.
      return answerCard(asked, request.ifNoneMatch, std::move(done));
  }
}

void Service::answerCard(const Route& card, std::string_view ifNoneMatch, Done done) {
  // The tag is computed up front so a matching If-None-Match is answered 304 with no cache lookup
  // or painting.
  std::string etag = cardEtag(card, address_);
  if (!ifNoneMatch.empty() && noneMatchMatches(ifNoneMatch, etag)) {
    Answer answer = notModified(etag);
    answer.head = card.head;
    return done(std::move(answer));
  }
  const std::string url = cardUrl(card);
  // The cache key is cardUrl, which holds year and scale, so each scale and year of a name is
  // cached apart.
  if (const EncodedPtr kept = cache_.find(url)) return done(encodedAnswer(kept, card.head));
  // A HEAD for a picture not in the cache falls through and is painted like a GET.
  if (card.head && isFilm(card.format)) {
    // A HEAD never starts a film's painting (some 60 cards' work): the
    // headers GET would send, without the length, which only the painting
    // tells.
    Answer answer = answerOf(200, formatRow(card.format).mediaType, kImmutable, nullptr);
    answer.headers.emplace_back("ETag", std::move(etag));
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    answer.head = true;
    return done(std::move(answer));
  }
  {
    const std::lock_guard lock(paintingMutex_);
    // The first request for a URL creates its entry and goes on to paint; the rest join the list
    // and return, to be answered by that painting.
    auto [waiting, first] = painting_.try_emplace(url);
    waiting->second.push_back(Waiter{card.head, std::move(done)});
    if (!first) return;  // already being painted: this request waits for the same painting
  }
  // paint is called outside the lock; the entry it answers stays in painting_ until the job or a
  // full queue takes it out.
  paint(card, url, etag);
}

void Service::paint(const Route& card, const std::string& url, const std::string& etag) {
  // Films and cards go to different shares of the painters; the job captures card, url and etag by
  // copy, as it runs after this call returns.
  const bool film = isFilm(card.format);
  const bool queued = painters_.submit(film ? Painters::Share::Films : Painters::Share::Cards, [this, card, url, etag,
                                                                                                 film] {
    const auto start = Clock::now();
    Answer failed;
    EncodedPtr encoded;
    try {
      // The bytes greetcard-render writes: a film painted row by row, or a
      // picture whose art is shared with the names of its seed.
      Outcome<Bytes> bytes = maker_.encode(cardOrderOf(card, address_));
      if (bytes) {
        encoded = std::make_shared<const Encoded>(
            Encoded{std::move(*bytes), formatRow(card.format).mediaType, etag});
        // The card goes into the cache before painting_ is cleared, so a request arriving
        // afterwards is looked up in the cache first.
        cache_.insert(url, encoded);
      } else {
        failed = problemAnswer(500, bytes.failure().message());
      }
    } catch (const std::exception& e) {
      failed = problemAnswer(500, std::string("cannot paint the card: ") + e.what());
    }
    // Every painting's time is recorded, failed ones included.
    metrics_.observeRender(std::chrono::duration<double>(Clock::now() - start).count(), film);
    std::vector<Waiter> waiters;
    {
      const std::lock_guard lock(paintingMutex_);
      // The waiters are taken out under the lock and answered outside it, so no done runs while
      // paintingMutex_ is held; a request arriving after the erase starts its own lookup.
      waiters = std::move(painting_[url]);
      painting_.erase(url);
    }
    for (Waiter& waiter : waiters) {
      // Every waiter on a failure gets a copy of the same JSON problem, whatever its Accept field.
      Answer answer = encoded ? encodedAnswer(encoded, waiter.head) : failed;
      answer.head = waiter.head;
      waiter.done(std::move(answer));
    }
  });
  // When the queue refuses the job it never runs, so every waiter that joined under this URL, the
  // first included, is answered here with 503 and Retry-After.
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
