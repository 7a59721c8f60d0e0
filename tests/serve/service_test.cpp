// The service in process, without its transport: the answers' status and
// headers for every route, cards painted once and then served from the
// cache, 304 without painting, requests for one card sharing its painting,
// a full queue answered 503 at once and the service recovering, readiness;
// and its parts: the painters' film share, the cache's budget, the counters,
// If-None-Match, the coming year and the options.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <libdeflate.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/platform/cpus.h"
#include "delivery.h"
#include "metrics.h"
#include "options.h"
#include "painters.h"
#include "response_cache.h"
#include "pages.h"
#include "service.h"

#include "card/card.h"

namespace greetcard::serve {
namespace {

using namespace std::chrono_literals;

// Asks the service and waits (a bounded time) for its answer.
Answer ask(Service& service, const Request& request) {
  // The promise is shared with the callback, so it stays alive even if the answer comes after ask
  // has given up and returned.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  // The callback may run inside answer() or later on a painter's thread; the future covers both
  // cases.
  service.answer(request, [promise](Answer answer) { promise->set_value(std::move(answer)); });
  // After 120 s the test records a failure and gets an empty Answer instead of hanging.
  if (answered.wait_for(120s) != std::future_status::ready) {
    ADD_FAILURE() << request.method << " " << request.target << " got no answer";
    return {};
  }
  return answered.get();
}
Answer ask(Service& service, const std::string& method, const std::string& target, const std::string& ifNoneMatch = "") {
  return ask(service, Request{.method = method, .target = target, .ifNoneMatch = ifNoneMatch});
}

// The value of a metric in the service's /metrics, or "" when it is missing.
std::string metric(Service& service, const std::string& key) {
  // /metrics is fetched through the service itself, so each call is also counted as a request.
  const std::string text(ask(service, "GET", "/metrics").bodyText());
  // The key is searched for with a newline before it and a space after, so it never matches the
  // first line, a key that merely contains it, or a longer key of the same prefix.
  const std::size_t at = text.find("\n" + key + " ");
  if (at == std::string::npos) return "";
  // Skips the newline, the key and the space: for a key of 5 letters found at position p, the
  // value starts at p + 7.
  const std::size_t from = at + key.size() + 2;
  // The value is returned as text up to the end of its line, so counts are compared as strings
  // such as "1".
  return text.substr(from, text.find('\n', from) - from);
}

// How many pictures the service has painted, from its counters.
std::string paintedPictures(Service& service) {
  // The count of the picture render-time histogram, that is, how many pictures have been painted.
  return metric(service, "greetcard_render_seconds_count{kind=\"picture\"}");
}

// How many arts the service has painted (names of one seed share theirs).
std::string paintedArts(Service& service) { return metric(service, "greetcard_art_paintings_total"); }

struct AnswerCase {
  std::string method;
  std::string target;
  int status;
  std::string contentType;
  std::string cacheControl;
  std::string extraHeader = {};  // a header that must be there (Allow, ETag, Location, CSP)
  std::string extraValue = {};   // ... with this value, when not empty
};

std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.method << " " << c.target; }

// One Service is shared by all rows, created once per suite, so a card painted for one row may be
// served from the cache for a later one.
class Answers : public ::testing::TestWithParam<AnswerCase> {
 protected:
  // Two painters, a queue of 8 and a 64 MiB cache (64 << 20 bytes).
  static void SetUpTestSuite() { service_ = new Service({.painters = 2, .queue = 8, .cacheBytes = 64u << 20}); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  static Service* service_;
};
Service* Answers::service_ = nullptr;

TEST_P(Answers, HaveTheirStatusAndHeaders) {
  const AnswerCase& c = GetParam();
  const Answer answer = ask(*service_, c.method, c.target);
  EXPECT_EQ(answer.status, c.status) << answer.bodyText();
  EXPECT_EQ(answer.header("Content-Type"), c.contentType);
  EXPECT_EQ(answer.header("Cache-Control"), c.cacheControl);
  // Every answer, problems included, carries nosniff.
  EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(answer.head, c.method == "HEAD");
  if (!c.extraHeader.empty()) {
    EXPECT_FALSE(answer.header(c.extraHeader).empty()) << c.extraHeader;
    if (!c.extraValue.empty()) EXPECT_EQ(answer.header(c.extraHeader), c.extraValue);
  }
  // Only HTML pages carry the Content-Security-Policy; every other answer must have none.
  const bool page = c.contentType.starts_with("text/html");
  EXPECT_EQ(answer.header("Content-Security-Policy"), page ? std::string(kContentSecurityPolicy) : "");
  if (c.contentType == "application/problem+json") {
    // A problem's JSON body names the same status as the answer itself.
    EXPECT_NE(answer.bodyText().find("\"status\":" + std::to_string(c.status)), std::string::npos);
  }
  EXPECT_TRUE(answer.body && !answer.body->empty()) << "every answer but 304 has a body (HEAD keeps it for its length)";
}

// Copied into std::string so that the rows below can hold them as AnswerCase fields and gtest can
// compare them.
const std::string kPng = "image/png";
const std::string kProblem = "application/problem+json";
const std::string kHtml = "text/html; charset=utf-8";
const std::string kText = "text/plain; charset=utf-8";
const std::string kImmutableText(kImmutable);
const std::string kShort(kShortLived);
const std::string kNoStoreText(kNoStore);

// Rows give method, target, status, Content-Type and Cache-Control, plus one header that must be
// present. The 3000-letter target is longer than the service's target limit and gets 414.
INSTANTIATE_TEST_SUITE_P(
    Table, Answers,
    ::testing::Values(
        AnswerCase{"GET", "/card/ana.png", 200, kPng, kImmutableText, "Accept-Ranges", "bytes"},
        AnswerCase{"HEAD", "/card/ana.png", 200, kPng, kImmutableText, "ETag"},
        AnswerCase{"GET", "/card/ana.bmp?year=2026", 200, "image/bmp", kImmutableText, "ETag"},
        AnswerCase{"GET", "/recipe/ana.json", 200, "application/json", kImmutableText, "ETag"},
        AnswerCase{"GET", "/", 200, kHtml, kShort}, AnswerCase{"HEAD", "/", 200, kHtml, kShort},
        AnswerCase{"GET", "/to/anna_maria?year=2026", 200, kHtml, kShort},
        AnswerCase{"GET", "/to?name=anna+maria&year=2026", 303, kText, kNoStoreText, "Location",
                   "/to/anna_maria?year=2026"},
        AnswerCase{"GET", "/to?name=Anna", 303, kText, kNoStoreText, "Location"},
        AnswerCase{"GET", "/to?name=Anna1", 400, kProblem, kNoStoreText},
        AnswerCase{"GET", "/to/anna_maria", 302, kText, kNoStoreText, "Location"},
        AnswerCase{"GET", "/card/Ana.png?year=2027", 308, kText, kNoStoreText, "Location", "/card/ana.png?year=2027"},
        AnswerCase{"GET", "/preview/ana.jpg", 200, "image/jpeg", kImmutableText, "Accept-Ranges", "bytes"},
        AnswerCase{"GET", "/check?name=Ana", 200, "application/json", kNoStoreText},
        AnswerCase{"GET", "/favicon.ico", 200, "image/x-icon", kShort},
        AnswerCase{"GET", "/robots.txt", 200, kText, kShort},
        AnswerCase{"GET", "/manifest.webmanifest", 200, "application/manifest+json", kShort},
        AnswerCase{"GET", "/healthz", 200, kText, kNoStoreText}, AnswerCase{"GET", "/readyz", 200, kText, kNoStoreText},
        AnswerCase{"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", kNoStoreText},
        AnswerCase{"GET", "/card/Ana1.png", 400, kProblem, kNoStoreText},
        AnswerCase{"GET", "/card/ana.png?scale=9", 400, kProblem, kNoStoreText},
        AnswerCase{"GET", "/card/ana.gif", 404, kProblem, kNoStoreText},
        AnswerCase{"GET", "/static/../../etc/passwd", 404, kProblem, kNoStoreText},
        AnswerCase{"GET", "/nothing/here", 404, kProblem, kNoStoreText},
        AnswerCase{"POST", "/card/ana.png", 405, kProblem, kNoStoreText, "Allow", "GET, HEAD"},
        AnswerCase{"HEAD", "/nothing", 404, kProblem, kNoStoreText},
        AnswerCase{"GET", "/card/" + std::string(3000, 'a') + ".png", 414, kProblem, kNoStoreText}));

class Cards : public ::testing::Test {
 protected:
  // A fresh service for each test, so the counters and the cache start empty.
  Service service{{.painters = 2, .queue = 8, .cacheBytes = 64u << 20}};
};

TEST_F(Cards, ArePaintedOnceThenServedFromTheCache) {
  const Answer first = ask(service, "GET", "/card/ana.png?year=2026");
  ASSERT_EQ(first.status, 200);
  EXPECT_TRUE(first.bodyText().starts_with("\x89PNG\r\n\x1A\n"));
  // The same card under another spelling of its URL.
  const Answer again = ask(service, "GET", "/card/ana.png?scale=1&year=2026");
  EXPECT_EQ(again.bodyText(), first.bodyText());
  EXPECT_EQ(again.header("ETag"), first.header("ETag"));
  // One picture painted for two asks, and one cache hit, shows that the second came from the
  // cache.
  EXPECT_EQ(paintedPictures(service), "1");
  EXPECT_EQ(service.cache().hits(), 1u);
  // Another year is another card: another ETag, another painting.
  const Answer other = ask(service, "GET", "/card/ana.png?year=2027");
  // The year is part of the tag, so a client holding 2026's card never gets 304 for 2027's.
  EXPECT_NE(other.header("ETag"), first.header("ETag"));
  EXPECT_NE(other.bodyText(), first.bodyText());
  EXPECT_EQ(paintedPictures(service), "2");
}

TEST_F(Cards, AnswerNotModifiedWithoutPainting) {
  // The ETag is known before anything is painted: a fresh service answers
  // a client that holds the card 304 at once.
  Service other({.painters = 1, .queue = 1, .cacheBytes = 1u << 20});
  // other exists only to learn the card's tag; the fixture's service, which answers below, has
  // painted nothing.
  const Answer painted = ask(other, "GET", "/card/filip.png");
  const std::string etag(painted.header("ETag"));
  ASSERT_EQ(etag.size(), 34u);
  // Four forms must match: the tag itself, its weak form, a list that contains it, and "*".
  for (const std::string& ifNoneMatch : {etag, "W/" + etag, "\"x\", " + etag, std::string("*")}) {
    const Answer answer = ask(service, "GET", "/card/filip.png", ifNoneMatch);
    EXPECT_EQ(answer.status, 304) << ifNoneMatch;
    EXPECT_EQ(answer.header("ETag"), etag);
    EXPECT_EQ(answer.header("Cache-Control"), kImmutable);
    // No body at all, not even an empty one.
    EXPECT_FALSE(answer.body);
  }
  // The 304s came from the tag alone, without a single painting.
  EXPECT_EQ(paintedPictures(service), "0");
  // A tag that does not match makes the service paint and answer 200.
  EXPECT_EQ(ask(service, "GET", "/card/filip.png", "\"another\"").status, 200);
  const Answer recipe = ask(service, "GET", "/recipe/filip.json");
  EXPECT_EQ(ask(service, "GET", "/recipe/filip.json", std::string(recipe.header("ETag"))).status, 304);
}

TEST_F(Cards, AnEtagOfAnotherProgramOrEncoderVersionIsNotMatched) {
  // The tag a copy of another version, or with another encoder library,
  // would give: never answered 304, since its bytes may differ.
  for (const std::string target : {"/card/filip.png", "/card/filip.bmp", "/card/filip.mp4"}) {
    const Route card = route("GET", target);
    const EncodedBy by = encodedBy(card.format);
    // The program version and the encoder version are each altered in turn: a suffix is appended
    // to one, and the other's last character is incremented.
    EncodedBy otherProgram = by;
    otherProgram.program += "+1";
    EncodedBy otherEncoder = by;
    otherEncoder.encoder.back() += 1;
    const std::string etag = cardEtag(card);
    // cardEtag without these arguments equals the tag for kMakerAddress and this format's encoder,
    // so those are its defaults.
    EXPECT_EQ(cardEtag(card, kMakerAddress, by), etag) << target;
    for (const EncodedBy& other : {otherProgram, otherEncoder}) {
      const std::string otherEtag = cardEtag(card, kMakerAddress, other);
      EXPECT_NE(otherEtag, etag) << target << " by " << other.program << ", " << other.encoder;
      if (isFilm(card.format)) continue;  // a film's painting is left out here: seconds of work
      // A client holding another version's tag gets the whole card, with this service's own tag.
      const Answer answer = ask(service, "GET", target, otherEtag);
      EXPECT_EQ(answer.status, 200) << target;
      EXPECT_EQ(answer.header("ETag"), etag) << target;
    }
  }
}

TEST_F(Cards, HeadHasTheHeadersAndLengthOfGet) {
  const Answer head = ask(service, "HEAD", "/card/tomaz.bmp");
  const Answer get = ask(service, "GET", "/card/tomaz.bmp");
  EXPECT_TRUE(head.head);
  // HEAD answers must carry the same headers as GET, ETag and length included.
  EXPECT_EQ(head.headers, get.headers);
  // HEAD keeps the body only to report its length, so the sizes must be equal.
  EXPECT_EQ(head.bodyText().size(), get.bodyText().size());
}

TEST_F(Cards, AskedForTogetherShareOnePainting) {
  std::vector<std::future<Answer>> answers;
  for (int k = 0; k < 6; ++k) {
    // Each ask runs on its own thread and blocks there, so all six are in flight at about the same
    // time.
    answers.push_back(std::async(std::launch::async, [this] { return ask(service, "GET", "/card/spela.png"); }));
  }
  std::string body;
  for (auto& answer : answers) {
    const Answer got = answer.get();
    EXPECT_EQ(got.status, 200);
    if (body.empty()) body = got.bodyText();
    EXPECT_EQ(got.bodyText(), body);
  }
  // Six answers, one painting: requests for one card that arrive while it is being painted wait
  // for that painting.
  EXPECT_EQ(paintedPictures(service), "1");
}

// The card of a name as the card library paints and encodes it alone.
std::string libraryCard(const std::string& name, int year, Format format) {
  // The reference bytes: the card library paints and encodes the card on its own, single-threaded,
  // at scale 1.
  const Outcome<Card> card = paintCard(name, {.threads = 1, .caption = true, .year = year, .scale = 1});
  EXPECT_TRUE(card.ok()) << name;
  const Outcome<Bytes> bytes = encodeCard(*card, format);
  EXPECT_TRUE(bytes.ok()) << name;
  return *bytes;
}

TEST(ArtSharing, NamesOfOneSeedAskedAtOnceCostOnePaintingAndKeepTheirOwnBytes) {
  // Clears kArtStoreVariable so the service starts without whatever the test's environment sets
  // for it.
  unsetenv(kArtStoreVariable);
  Service service({.painters = 2, .queue = 8, .cacheBytes = 64u << 20});
  // ana and naa have one seed (the same letters): one art, two greetings.
  // Asked at once, one painter paints the art and the other waits for it.
  auto ana = std::async(std::launch::async, [&] { return ask(service, "GET", "/card/ana.png?year=2026"); });
  auto naa = std::async(std::launch::async, [&] { return ask(service, "GET", "/card/naa.png?year=2026"); });
  const Answer anaCard = ana.get();
  const Answer naaCard = naa.get();
  ASSERT_EQ(anaCard.status, 200);
  ASSERT_EQ(naaCard.status, 200);
  // Two greetings mean two pictures painted, but only one art between them.
  EXPECT_EQ(paintedPictures(service), "2");
  EXPECT_EQ(paintedArts(service), "1");
  // Another year and another format of the seed: the kept art again.
  const Answer bmp = ask(service, "GET", "/card/naa.bmp?year=2027");
  ASSERT_EQ(bmp.status, 200);
  EXPECT_EQ(paintedPictures(service), "3");
  EXPECT_EQ(paintedArts(service), "1");
  // Each card is still exactly the one painted alone.
  EXPECT_TRUE(anaCard.bodyText() == libraryCard("ana", 2026, Format::Png));
  EXPECT_TRUE(naaCard.bodyText() == libraryCard("naa", 2026, Format::Png));
  EXPECT_TRUE(bmp.bodyText() == libraryCard("naa", 2027, Format::Bmp));
  // A name of another seed paints its own art.
  ASSERT_EQ(ask(service, "GET", "/card/filip.png").status, 200);
  // filip has another seed, so its art is painted anew.
  EXPECT_EQ(paintedArts(service), "2");
  // The arts kept are counted, within their share of the budget.
  const std::size_t kept = std::stoul(metric(service, "greetcard_art_bytes"));
  // Two arts at scale 1 are kept, each costing keptArtBytes(1).
  EXPECT_EQ(kept, 2 * keptArtBytes(1));
  // The capacity reported in the metrics is the art room that the service was given.
  EXPECT_EQ(metric(service, "greetcard_art_capacity_bytes"), std::to_string(service.artRoom().bytes));
}

TEST(ArtSharing, TheArtsTakeTheirRoomFromTheCacheBudget) {
  unsetenv(kArtStoreVariable);
  // The art room that one scale needs: as many arts as its store holds, at most kRecentArts, times
  // the bytes each one keeps.
  const auto roomAt = [](int scale) { return std::min(artStoreCapacity(scale), kRecentArts) * keptArtBytes(scale); };
  // Scales 3 and 4 enter together, as above.
  const std::size_t scale1 = roomAt(1), scale2 = roomAt(2), above = roomAt(3) + roomAt(4);
  ASSERT_GT(scale1, 0u);
  ASSERT_GT(scale2, 0u);
  struct Row {
    std::size_t cacheBytes;
    std::size_t artBytes;  // the room the arts get
  };
  // Each row is a budget and the art room it gives. A scale gets room only once the budget is at
  // least twice its need: 2 * scale1 - 1 gives nothing, 2 * scale1 gives scale1 and leaves the
  // other scale1 to the response cache. Scale 2 joins at 2 * (scale1 + scale2), and 256 MiB covers
  // all four scales.
  for (const Row& row : {Row{0, 0}, Row{2 * scale1 - 1, 0}, Row{2 * scale1, scale1},
                         Row{2 * (scale1 + scale2) - 1, scale1}, Row{2 * (scale1 + scale2), scale1 + scale2},
                         Row{256u << 20, scale1 + scale2 + above}}) {
    const ArtRoom room = artRoomWithin(row.cacheBytes);
    EXPECT_EQ(room.bytes, row.artBytes) << row.cacheBytes;
    Service service({.painters = 1, .queue = 1, .cacheBytes = row.cacheBytes});
    // Whatever the arts do not take stays with the response cache, so the two always add up to the
    // budget.
    EXPECT_EQ(service.cache().capacity() + service.artRoom().bytes, row.cacheBytes) << "the two share --cache-mb";
  }
  // With no room for arts every card paints its own.
  Service service({.painters = 1, .queue = 4, .cacheBytes = 1u << 20});
  ASSERT_EQ(ask(service, "GET", "/card/ana.png").status, 200);
  ASSERT_EQ(ask(service, "GET", "/card/naa.png").status, 200);
  // With no store, ana and naa, which have one seed, each paint their own art.
  EXPECT_EQ(paintedArts(service), "2");
  EXPECT_EQ(metric(service, "greetcard_art_bytes"), "0");
}

TEST(Overload, AFullQueueIsAnswered503AtOnceAndTheServiceRecovers) {
  // One painter and a queue of one, so among six cards at least three must be turned away.
  Service service({.painters = 1, .queue = 1, .cacheBytes = 1u << 20});
  // Cards at scale 4 keep the one painter busy; the first is painted, the
  // next waits, the others find the queue full.
  std::vector<std::future<Answer>> answers;
  std::vector<std::shared_ptr<std::promise<Answer>>> promises;
  // Counts answers whose callback ran before answer() returned, that is, given at once.
  std::atomic<int> answeredAtOnce{0};
  for (const std::string name : {"a", "b", "c", "d", "e", "f"}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    answers.push_back(promise->get_future());
    // A flag for each request, set right after answer() returns; a callback that still sees false
    // ran inside answer().
    auto returned = std::make_shared<std::atomic<bool>>(false);
    service.answer({.target = "/card/" + name + ".png?scale=4"}, [promise, returned, &answeredAtOnce](Answer a) {
      if (!*returned) ++answeredAtOnce;
      promise->set_value(std::move(a));
    });
    *returned = true;
  }
  // Health is answered while the painter is busy, before answer() returns.
  bool healthy = false;
  // healthy is set inside answer(), so the check just below sees it only because health is
  // answered synchronously, even with the painter busy.
  service.answer({.target = "/healthz"}, [&healthy](Answer a) { healthy = a.status == 200; });
  EXPECT_TRUE(healthy);
  int refused = 0;
  int painted = 0;
  for (auto& answer : answers) {
    // Each answer comes within 120 s, or the test stops here.
    ASSERT_EQ(answer.wait_for(120s), std::future_status::ready);
    const Answer got = answer.get();
    if (got.status == 503) {
      ++refused;
      // A 503 asks the client to retry after one second and must not be cached.
      EXPECT_EQ(got.header("Retry-After"), "1");
      EXPECT_EQ(got.header("Cache-Control"), kNoStore);
    } else {
      EXPECT_EQ(got.status, 200);
      ++painted;
    }
  }
  // At least three refused and at least one painted; timing decides whether the waiting card is
  // painted or also refused.
  EXPECT_GE(refused, 3);
  EXPECT_GE(painted, 1);
  // The number of 503s equals the number of synchronous answers, so no 503 waited in the queue.
  EXPECT_EQ(answeredAtOnce.load(), refused) << "every 503 was given at once";
  // Once the painter is free again, cards are painted again.
  EXPECT_EQ(ask(service, "GET", "/card/g.png").status, 200);
}

TEST(Readiness, FailsOnceTheServiceStopsTakingWhileHealthHolds) {
  // No cache at all is enough here; nothing is painted.
  Service service({.painters = 1, .queue = 1, .cacheBytes = 0});
  EXPECT_EQ(ask(service, "GET", "/readyz").status, 200);
  // After stopTaking, readiness fails while health still answers 200, and the metrics report not
  // ready.
  service.stopTaking();
  EXPECT_EQ(ask(service, "GET", "/readyz").status, 503);
  EXPECT_EQ(ask(service, "GET", "/healthz").status, 200);
  EXPECT_NE(ask(service, "GET", "/metrics").bodyText().find("greetcard_ready 0"), std::string::npos);
}

// A job that waits until it is let go, counting how many run at once.
struct Gate {
  // Guards every field below; jobs and the test thread meet through the condition variable.
  std::mutex mutex;
  std::condition_variable changed;
  // Set only by release(); until then every job blocks.
  bool open = false;
  int running = 0;
  // The largest number of jobs that were running at once.
  int most = 0;
  int done = 0;
  std::function<void()> job() {
    // Each job counts itself running, records the peak, and blocks until the gate opens; it then
    // counts itself done.
    return [this] {
      std::unique_lock lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      // The predicate makes a job that starts after release() pass straight through, and guards
      // against spurious wakeups.
      changed.wait(lock, [this] { return open; });
      --running;
      ++done;
      changed.notify_all();
    };
  }
  void waitFor(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex);
    // Bounded at 30 s. The ASSERT returns only from this helper, and the test goes on with a
    // failure recorded.
    ASSERT_TRUE(changed.wait_for(lock, 30s, condition));
  }
  void release() {
    const std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(PaintersPool, FilmsKeepToTheirShareAndCardsStillRun) {
  // Four painters and a queue of 8 give one film painter and a film queue of 2.
  Painters painters(4, 8);
  EXPECT_EQ(painters.filmPainters(), 1u);
  EXPECT_EQ(painters.filmQueueLimit(), 2u);
  Gate films;
  Gate cards;
  ASSERT_TRUE(painters.submit(Painters::Share::Films, films.job()));
  // Waiting until the first film runs ensures the next two are queued rather than taken by a
  // painter.
  films.waitFor([&] { return films.running == 1; });
  ASSERT_TRUE(painters.submit(Painters::Share::Films, films.job()));
  ASSERT_TRUE(painters.submit(Painters::Share::Films, films.job()));
  // One film running plus two waiting fill the film share, so the fourth is refused.
  EXPECT_FALSE(painters.submit(Painters::Share::Films, films.job())) << "the film queue holds 2";
  // The three painters outside the film share take cards meanwhile.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(painters.submit(Painters::Share::Cards, cards.job()));
  // Three card jobs run on the three painters outside the film share while films wait.
  cards.waitFor([&] { return cards.running == 3; });
  // Films still keep to their one painter.
  EXPECT_EQ(films.running, 1);
  cards.release();
  films.release();
  films.waitFor([&] { return films.done == 3; });
  // Films never ran two at a time.
  EXPECT_EQ(films.most, 1);
}

TEST(PaintersPool, RefusesWhenTheQueueIsFullAndFinishesWhatWaits) {
  // One painter and a queue of 2.
  auto painters = std::make_unique<Painters>(1, 2);
  Gate gate;
  ASSERT_TRUE(painters->submit(Painters::Share::Cards, gate.job()));
  gate.waitFor([&] { return gate.running == 1; });
  EXPECT_TRUE(painters->submit(Painters::Share::Cards, gate.job()));
  EXPECT_TRUE(painters->submit(Painters::Share::Cards, gate.job()));
  // One job running and two waiting fill the pool, so the fourth submit is refused.
  EXPECT_FALSE(painters->submit(Painters::Share::Cards, gate.job()));
  EXPECT_EQ(painters->waiting(), 2u);
  gate.release();
  // finish() runs the jobs still waiting before it returns, so all three are done.
  painters->finish();
  EXPECT_EQ(gate.done, 3);
  EXPECT_FALSE(painters->submit(Painters::Share::Cards, gate.job())) << "a finished pool takes no work";
}

EncodedPtr encoded(std::size_t bytes) {
  // The ETag is 3 characters long, which is counted in each entry's cost below.
  return std::make_shared<const Encoded>(Encoded{std::string(bytes, 'x'), "image/png", "\"e\""});
}

TEST(Cache, KeepsWithinItsBudgetDroppingTheLeastRecentlyUsed) {
  const std::size_t entry = 1000 + ResponseCache::kEntryOverhead + 3 + 2;  // bytes, ETag, overhead, url "/a"
  // Room for two entries but not three.
  ResponseCache cache(2 * entry + 10);
  cache.insert("/a", encoded(1000));
  cache.insert("/b", encoded(1000));
  // A find counts as a use, so /b becomes the least recently used.
  EXPECT_TRUE(cache.find("/a"));  // now /b is the least recently used
  cache.insert("/c", encoded(1000));
  // Inserting /c evicted /b, not the older /a.
  EXPECT_FALSE(cache.find("/b"));
  EXPECT_TRUE(cache.find("/a"));
  EXPECT_TRUE(cache.find("/c"));
  EXPECT_EQ(cache.entries(), 2u);
  EXPECT_LE(cache.bytes(), cache.capacity());
  // Replacing an entry does not count it twice; one larger than the whole budget is not kept.
  cache.insert("/c", encoded(1000));
  // Replacing /c keeps the total at two entries.
  EXPECT_EQ(cache.bytes(), 2 * entry);
  cache.insert("/huge", encoded(3 * entry));
  // An entry larger than the whole budget is not kept, and evicts nothing: two entries remain.
  EXPECT_FALSE(cache.find("/huge"));
  EXPECT_EQ(cache.entries(), 2u);
  // Hits come from the finds of /a twice and /c once, misses from /b and /huge; inserts count as
  // neither.
  EXPECT_EQ(cache.hits(), 3u);
  EXPECT_EQ(cache.misses(), 2u);
  // A budget of 0 keeps nothing.
  ResponseCache none(0);
  none.insert("/a", encoded(1));
  EXPECT_FALSE(none.find("/a"));
}

TEST(Cache, EvictsAtItsExactBudgetNeitherEarlierNorLater) {
  const std::size_t entry = 1000 + ResponseCache::kEntryOverhead + 3 + 2;  // bytes, ETag, overhead, url "/a"
  struct Row {
    std::size_t capacity;
    std::vector<std::string> kept;  // after /a, /b, /c are inserted in turn
  };
  // Each row gives a capacity and the URLs kept after /a, /b and /c are inserted. At exactly 2 *
  // entry, /c evicts only /a. One byte less and /b must go too, leaving /c. Below one entry
  // nothing fits.
  for (const Row& row : {Row{2 * entry, {"/b", "/c"}}, Row{2 * entry - 1, {"/c"}}, Row{3 * entry, {"/a", "/b", "/c"}},
                         Row{3 * entry - 1, {"/b", "/c"}}, Row{entry, {"/c"}}, Row{entry - 1, {}}}) {
    ResponseCache cache(row.capacity);
    for (const char* url : {"/a", "/b", "/c"}) cache.insert(url, encoded(1000));
    EXPECT_EQ(cache.entries(), row.kept.size()) << row.capacity;
    // The bytes counted always equal the number of entries kept times the cost of one entry.
    EXPECT_EQ(cache.bytes(), row.kept.size() * entry) << row.capacity;
    for (const std::string& url : row.kept) EXPECT_TRUE(cache.find(url)) << row.capacity << " " << url;
  }
}

TEST(Counters, AreInPrometheusTextFormat) {
  Metrics metrics;
  metrics.countRequest(200);
  metrics.countRequest(200);
  metrics.countRequest(503);
  // The second argument selects the film histogram; 0.07 s falls in the picture bucket up to 0.1,
  // and 7.5 s in the film bucket up to 10.
  metrics.observeRender(0.07, false);
  metrics.observeRender(7.5, true);
  const std::string text =
      metrics.text({.queueLength = 3, .paintersBusy = 2, .painters = 2, .cacheHits = 5, .cacheMisses = 4});
  for (const std::string line :
       {"# TYPE greetcard_http_requests_total counter", "greetcard_http_requests_total{status=\"200\"} 2",
        "greetcard_http_requests_total{status=\"503\"} 1", "# TYPE greetcard_render_seconds histogram",
        "greetcard_render_seconds_bucket{kind=\"picture\",le=\"0.05\"} 0",
        "greetcard_render_seconds_bucket{kind=\"picture\",le=\"0.1\"} 1",
        "greetcard_render_seconds_bucket{kind=\"picture\",le=\"+Inf\"} 1", "greetcard_render_seconds_sum{kind=\"picture\"} 0.07",
        "greetcard_render_seconds_bucket{kind=\"film\",le=\"5\"} 0", "greetcard_render_seconds_bucket{kind=\"film\",le=\"10\"} 1",
        "greetcard_render_seconds_count{kind=\"film\"} 1", "greetcard_paint_queue_length 3", "greetcard_painters_busy 2",
        "greetcard_cache_hits_total 5", "greetcard_cache_misses_total 4"}) {
    // Each line is matched with its newline, so "} 1" cannot match the start of "} 10".
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("status=\"404\""), std::string::npos) << "statuses never seen are left out";
}

TEST(Counters, TimeRequestsByRouteAndTellTheProcesssOwnFigures) {
  Metrics metrics;
  metrics.observeRequest("card", 0.003);
  metrics.observeRequest("card", 0.3);
  // A route name that the counters do not know is counted under "problem".
  metrics.observeRequest("nothing of ours", 0.0001);  // counted as a problem
  const std::string text = metrics.text({});
  // Buckets are cumulative: 0.003 s falls in the 0.005 bucket and 0.3 s in the 0.5 bucket, which
  // counts both. The count line of "home" shows that routes are listed even when no request has
  // been timed for them.
  for (const std::string line :
       {"# TYPE greetcard_http_request_duration_seconds histogram",
        "greetcard_http_request_duration_seconds_bucket{route=\"card\",le=\"0.0025\"} 0",
        "greetcard_http_request_duration_seconds_bucket{route=\"card\",le=\"0.005\"} 1",
        "greetcard_http_request_duration_seconds_bucket{route=\"card\",le=\"0.5\"} 2",
        "greetcard_http_request_duration_seconds_count{route=\"card\"} 2",
        "greetcard_http_request_duration_seconds_count{route=\"problem\"} 1",
        "greetcard_http_request_duration_seconds_count{route=\"home\"} 0", "# TYPE process_cpu_seconds_total counter",
        "# TYPE process_resident_memory_bytes gauge", "# TYPE process_start_time_seconds gauge",
        "# TYPE process_open_fds gauge", "# TYPE process_max_fds gauge"}) {
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
  }
  // The figures are this process's: it holds memory and was started before now.
  const auto value = [&text](const std::string& metric) {
    // The same line search as metric(), giving -1 when the figure is missing.
    const std::size_t at = text.find("\n" + metric + " ");
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + metric.size() + 2));
  };
  // A running test process holds more than 1 MB.
  EXPECT_GT(value("process_resident_memory_bytes"), 1e6);
  // Standard input, output and error alone make three open descriptors.
  EXPECT_GT(value("process_open_fds"), 2);
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The start time must lie within the last hour and not after now.
  EXPECT_GT(value("process_start_time_seconds"), now - 3600);
  EXPECT_LE(value("process_start_time_seconds"), now + 1);
}

TEST(IfNoneMatch, MatchesAnyTagOfTheListComparedWeakly) {
  const std::string etag = "\"abc\"";
  struct Row {
    std::string field;
    bool matches;
  };
  // A weak tag such as W/"abc" matches "abc", spaces around list items are ignored, and "*"
  // matches any tag. An unquoted abc, a list that lacks the tag, and an empty list do not match.
  for (const Row& row : {Row{"\"abc\"", true}, Row{"W/\"abc\"", true}, Row{" \"x\" , \"abc\" ", true}, Row{"*", true},
                         Row{"\"abcd\"", false}, Row{"abc", false}, Row{"\"x\", \"y\"", false}, Row{",,", false}}) {
    EXPECT_EQ(noneMatchMatches(row.field, etag), row.matches) << row.field;
  }
}

TEST(ComingYear, IsNextYearButInJanuaryTheYearJustBegun) {
  // Builds local noon of a date; noon keeps a daylight-saving shift from moving the day, and
  // tm_isdst = -1 lets mktime decide whether daylight time applies.
  const auto at = [](int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
  };
  EXPECT_EQ(comingYear(at(2025, 12, 31)), 2026);
  // On 10 January the coming year is the one just begun; on 1 February it is already the next one.
  EXPECT_EQ(comingYear(at(2026, 1, 10)), 2026);
  EXPECT_EQ(comingYear(at(2026, 2, 1)), 2027);
  EXPECT_EQ(comingYear(at(2026, 7, 15)), 2027);
}

struct OptionCase {
  std::vector<std::string> args;
  std::map<std::string, std::string> environment;
  std::string error;  // in the message; "" when accepted
  // Runs only on accepted options, to check the values parsed.
  std::function<void(const Options&)> check = {};
};

TEST(CommandLine, OptionsAndEnvironmentVariables) {
  const std::vector<OptionCase> cases = {
      {{}, {}, "", [](const Options& o) {
         EXPECT_EQ(o.address, "127.0.0.1");
         EXPECT_EQ(o.port, 8080);
         EXPECT_EQ(o.threads, 0u);
         EXPECT_EQ(o.queue, kDefaultQueue);
         EXPECT_EQ(o.cacheMb, kDefaultCacheMb);
       }},
      {{"--listen", "127.0.0.1:0", "--threads", "3", "--queue", "5", "--cache-mb", "0"}, {}, "", [](const Options& o) {
         EXPECT_EQ(o.address, "127.0.0.1");
         EXPECT_EQ(o.port, 0);
         EXPECT_EQ(o.threads, 3u);
         EXPECT_EQ(o.queue, 5u);
         EXPECT_EQ(o.cacheMb, 0u);
       }},
      {{"--listen=[::1]:9000"}, {}, "", [](const Options& o) {
         // An IPv6 address is given in brackets and comes back without them.
         EXPECT_EQ(o.address, "::1");
         EXPECT_EQ(o.port, 9000);
       }},
      {{}, {{"GREETCARD_THREADS", "6"}, {"GREETCARD_LISTEN", "127.0.0.1:81"}, {"GREETCARD_PUBLIC_URL", "https://c.example.org/"}},
       "", [](const Options& o) {
         // Values are taken from the environment, and the trailing slash of the public URL is
         // dropped.
         EXPECT_EQ(o.threads, 6u);
         EXPECT_EQ(o.port, 81);
         EXPECT_EQ(o.publicUrl, "https://c.example.org");
       }},
      {{"--threads", "2"}, {{"GREETCARD_THREADS", "6"}}, "", [](const Options& o) { EXPECT_EQ(o.threads, 2u); }},
      {{"--help"}, {}, "", [](const Options& o) { EXPECT_EQ(o.action, Options::Action::Help); }},
      {{"--version"}, {}, "", [](const Options& o) { EXPECT_EQ(o.action, Options::Action::Version); }},
      {{"--threads", "0"}, {}, "bad value '0' for --threads; give a whole number from 1 to 256"},
      {{}, {{"GREETCARD_QUEUE", "lots"}}, "bad value 'lots' for the environment variable GREETCARD_QUEUE"},
      {{"--listen", "8080"}, {}, "give ADDRESS:PORT"},
      {{"--listen", "::1:8080"}, {}, "in brackets"},
      {{"--listen", "127.0.0.1:70000"}, {}, "the port is a whole number"},
      {{"--public-url", "cards.example.org"}, {}, "bad value 'cards.example.org' for --public-url"},
      {{"--cache-mb", "-1"}, {}, "for --cache-mb"},
      {{"--address", "ana.novak@example.org"}, {}, "",
       [](const Options& o) { EXPECT_EQ(o.senderAddress, "ana.novak@example.org"); }},
      {{}, {}, "", [](const Options& o) { EXPECT_EQ(o.senderAddress, kMakerAddress); }},
      {{}, {{"GREETCARD_ADDRESS", "+386 1 234 5678"}}, "",
       [](const Options& o) { EXPECT_EQ(o.senderAddress, "+386 1 234 5678"); }},
      // greetcard-render's words for a refused address.
      {{"--address", ""}, {}, *addressOptionProblem("--address", "")},
      {{"--address", "ana<b>"}, {}, *addressOptionProblem("--address", "ana<b>")},
      {{"--address", std::string(41, 'a')}, {}, "refused address: the address has 41 characters"},
      {{"--colour"}, {}, "unknown option '--colour'"},
      {{"extra"}, {}, "unexpected argument 'extra'"},
      {{"--queue"}, {}, "--queue needs a value"},
  };
  for (const OptionCase& c : cases) {
    std::vector<const char*> argv = {"greetcard-serve"};
    for (const std::string& arg : c.args) argv.push_back(arg.c_str());
    // The environment comes from the row's map instead of the real one, returning nullptr for a
    // name that is missing, as getenv does, so the test's own variables never affect a row.
    const auto parsed = parseArguments(static_cast<int>(argv.size()), argv.data(), [&c](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    // Names the first argument in failure messages.
    const std::string given = c.args.empty() ? "(none)" : c.args.front();
    if (c.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << given << ": " << std::get<UsageError>(parsed).message;
      if (c.check) c.check(std::get<Options>(parsed));
    } else {
      ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << given;
      // Only a part of the message is checked, so a row names just the words that tell its case
      // apart.
      EXPECT_NE(std::get<UsageError>(parsed).message.find(c.error), std::string::npos)
          << std::get<UsageError>(parsed).message;
    }
  }
}


// What a client asks beside the method and target, for the tests below.
Request requestOf(std::string target, std::string acceptEncoding = "", std::string ifNoneMatch = "") {
  // A GET with nothing set but the target, the accepted encodings and If-None-Match.
  return Request{.target = std::move(target), .ifNoneMatch = std::move(ifNoneMatch),
                 .acceptEncoding = std::move(acceptEncoding)};
}

// A card's ETag names everything its bytes depend on: one that leaves any
// of them out answers 304 for bytes the client does not hold.
TEST(Etags, CoverTheNameYearScaleAddressFormatAndVersion) {
  const Route card = route("GET", "/card/ana.png?year=2027&scale=1");
  const std::string etag = cardEtag(card);
  // Another program version for the same format, to show that the version is part of the tag.
  EncodedBy otherVersion = encodedBy(card.format);
  otherVersion.program += "+1";
  struct Row {
    const char* what;
    std::string etag;
  };
  // Each row changes one thing that the bytes depend on, and each must give another tag.
  for (const Row& row : {Row{"name", cardEtag(route("GET", "/card/naa.png?year=2027&scale=1"))},
                         Row{"year", cardEtag(route("GET", "/card/ana.png?year=2028&scale=1"))},
                         Row{"scale", cardEtag(route("GET", "/card/ana.png?year=2027&scale=2"))},
                         Row{"format", cardEtag(route("GET", "/card/ana.bmp?year=2027&scale=1"))},
                         Row{"preview", cardEtag(route("GET", "/preview/ana.jpg?year=2027"))},
                         Row{"address", cardEtag(card, "ana.novak@example.org")},
                         Row{"version", cardEtag(card, kMakerAddress, otherVersion)}}) {
    EXPECT_NE(row.etag, etag) << row.what;
  }
  // Over the service: the tag of scale 1's card is no tag of scale 2's, nor
  // of the card of another sender's address.
  Service service({.painters = 1, .queue = 4, .cacheBytes = 16u << 20});
  // The service gives the card the tag that cardEtag computes from the route alone.
  const Answer one = ask(service, "GET", "/card/ana.png?year=2027");
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(one.header("ETag"), etag);
  // Scale 1's tag sent for scale 2's card gets the whole card.
  EXPECT_EQ(ask(service, "GET", "/card/ana.png?year=2027&scale=2", etag).status, 200);
  // Another sender address, set through the service's options.
  Service sender({.painters = 1, .queue = 4, .cacheBytes = 16u << 20, .address = "ana.novak@example.org"});
  // Another sender's service never matches the default sender's tag.
  EXPECT_EQ(ask(sender, "GET", "/card/ana.png?year=2027", etag).status, 200);
  const Answer own = ask(sender, "GET", "/card/ana.png?year=2027");
  EXPECT_NE(own.bodyText(), one.bodyText()) << "the sender's address is printed on the card";
}

TEST(Ranges, OfABodyAsHttpReadsThem) {
  using Kind = RangeAsked::Kind;
  struct Row {
    std::string field;
    Kind kind;
    std::size_t first = 0, last = 0;
  };
  // Rows against a body of 1000 bytes. "100-" runs to 999, "-10" gives 990 to 999, a suffix longer
  // than the body gives all of it, and an end past the body is clipped. The unit's case is
  // ignored. A start at 1000 or "-0" cannot be satisfied, while a reversed range, several ranges,
  // another unit, malformed numbers or a number too large to hold all give the whole body.
  for (const Row& row : {Row{"bytes=0-99", Kind::Part, 0, 99}, Row{"bytes=100-", Kind::Part, 100, 999},
                         Row{"bytes=-10", Kind::Part, 990, 999}, Row{"bytes=-5000", Kind::Part, 0, 999},
                         Row{"bytes=990-5000", Kind::Part, 990, 999}, Row{"Bytes=5-5", Kind::Part, 5, 5},
                         Row{"bytes=999-999", Kind::Part, 999, 999}, Row{"bytes=1000-", Kind::Unsatisfiable},
                         Row{"bytes=-0", Kind::Unsatisfiable}, Row{"bytes=5-4", Kind::Whole},
                         Row{"bytes=0-1,5-6", Kind::Whole}, Row{"items=0-1", Kind::Whole}, Row{"bytes=x-1", Kind::Whole},
                         Row{"bytes=1x-2", Kind::Whole}, Row{"bytes=0-2x", Kind::Whole}, Row{"bytes=", Kind::Whole},
                         Row{"", Kind::Whole}, Row{"bytes=99999999999999999999999-", Kind::Whole}}) {
    const RangeAsked asked = rangeAsked(row.field, 1000);
    EXPECT_EQ(asked.kind, row.kind) << row.field;
    if (row.kind == Kind::Part) {
      EXPECT_EQ(asked.first, row.first) << row.field;
      EXPECT_EQ(asked.last, row.last) << row.field;
    }
  }
  // An empty body satisfies no range at all.
  EXPECT_EQ(rangeAsked("bytes=0-", 0).kind, Kind::Unsatisfiable);
}

TEST(Ranges, OfACardAre206And416AndFollowIfRange) {
  Service service({.painters = 1, .queue = 4, .cacheBytes = 16u << 20});
  const Answer whole = ask(service, "GET", "/card/ana.png");
  ASSERT_EQ(whole.status, 200);
  const std::string etag(whole.header("ETag"));
  const std::string bytes(whole.bodyText());
  const std::string size = std::to_string(bytes.size());
  struct Row {
    std::string range, ifRange;
    int status;
    std::string contentRange;
    std::string body;
  };
  for (const Row& row : {Row{"bytes=0-99", "", 206, "bytes 0-99/" + size, bytes.substr(0, 100)},
                         Row{"bytes=-8", "", 206, "bytes " + std::to_string(bytes.size() - 8) + "-" +
                                                      std::to_string(bytes.size() - 1) + "/" + size, bytes.substr(bytes.size() - 8)},
                         Row{"bytes=100-199", etag, 206, "bytes 100-199/" + size, bytes.substr(100, 100)},
                         Row{"bytes=100-199", "\"another\"", 200, "", bytes},
                         Row{"bytes=100-199", "W/" + etag, 200, "", bytes},
                         Row{"bytes=" + size + "-", "", 416, "bytes */" + size, ""},
                         Row{"bytes=0-1,4-5", "", 200, "", bytes}}) {
    Request request = requestOf("/card/ana.png");
    request.range = row.range;
    request.ifRange = row.ifRange;
    const Answer got = ask(service, request);
    EXPECT_EQ(got.status, row.status) << row.range << " " << row.ifRange;
    EXPECT_EQ(got.header("Content-Range"), row.contentRange) << row.range;
    EXPECT_TRUE(got.bodyText() == row.body) << row.range << ": " << got.bodyText().size() << " bytes";
    // Every answer says that ranges are accepted, 200 and 416 included.
    EXPECT_EQ(got.header("Accept-Ranges"), "bytes");
  }
  // A HEAD tells the whole length, whatever range it names.
  Request head = requestOf("/card/ana.png");
  head.method = "HEAD";
  head.range = "bytes=0-9";
  const Answer headAnswer = ask(service, head);
  EXPECT_EQ(headAnswer.status, 200);
  // A HEAD ignores the range and reports the whole length.
  EXPECT_EQ(headAnswer.bodyText().size(), bytes.size());
}

TEST(Films, AHeadNeverStartsAPainting) {
  Service service({.painters = 1, .queue = 4, .cacheBytes = 16u << 20});
  // Films, an MP4 and an animated WebP, would take seconds to paint.
  for (const std::string target : {"/card/ana.mp4", "/card/ana.webp?year=2027"}) {
    Request head = requestOf(target);
    head.method = "HEAD";
    const Answer answer = ask(service, head);
    EXPECT_EQ(answer.status, 200) << target;
    EXPECT_TRUE(answer.head);
    // Without painting, the length is unknown, so none is reported.
    EXPECT_FALSE(answer.lengthKnown()) << "no length is told without the painting";
    // The tag comes from the route alone, as for pictures.
    EXPECT_EQ(answer.header("ETag"), cardEtag(route("GET", target))) << target;
    EXPECT_EQ(answer.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(answer.header("Cache-Control"), kImmutable);
  }
  // No film has been painted, and the painters are idle with nothing queued.
  EXPECT_EQ(metric(service, "greetcard_render_seconds_count{kind=\"film\"}"), "0");
  EXPECT_EQ(service.painters().busy(), 0u);
  EXPECT_EQ(service.painters().waiting(), 0u);
}

std::string gunzipped(std::string_view gzip) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  // Output beyond 1 MiB does not fit, and then this returns "<not gzip>" like any other failure.
  std::string out(1u << 20, '\0');
  std::size_t size = 0;
  const auto result = libdeflate_gzip_decompress(decompressor, gzip.data(), gzip.size(), out.data(), out.size(), &size);
  libdeflate_free_decompressor(decompressor);
  if (result != LIBDEFLATE_SUCCESS) return "<not gzip>";
  out.resize(size);
  return out;
}

TEST(Pages, AreCompressedForClientsThatTakeItWithTheirOwnEtagAnd304) {
  Service service({.painters = 1, .queue = 4, .cacheBytes = 16u << 20});
  // Pages, scripts, styles, a recipe, the manifest and the metrics are all compressed.
  for (const std::string target : std::vector<std::string>{"/", "/to/ana?year=2027", assetUrl("card.js"), "/static/style.css",
                                                          "/recipe/ana.json", "/manifest.webmanifest", "/metrics"}) {
    SCOPED_TRACE(target);
    const Answer plain = ask(service, requestOf(target));
    ASSERT_EQ(plain.status, 200);
    // Vary is sent even on an uncompressed answer, since the body depends on Accept-Encoding.
    EXPECT_EQ(plain.header("Vary"), "Accept-Encoding");
    EXPECT_EQ(plain.header("Content-Encoding"), "");
    const Answer gzip = ask(service, requestOf(target, "gzip, deflate"));
    ASSERT_EQ(gzip.status, 200);
    EXPECT_EQ(gzip.header("Content-Encoding"), "gzip");
    // Compressed must be smaller than plain.
    EXPECT_LT(gzip.bodyText().size(), plain.bodyText().size());
    // The counts change between two asks, so neither the content nor the tags can be compared.
    if (target == "/metrics") continue;  // counts change between two asks
    EXPECT_EQ(gunzipped(gzip.bodyText()), plain.bodyText());
    // Each coding has its own tag, and a client that holds it gets 304.
    const std::string plainTag(plain.header("ETag")), gzipTag(gzip.header("ETag"));
    ASSERT_FALSE(plainTag.empty());
    // Each coding has its own tag, since the bytes differ.
    EXPECT_NE(plainTag, gzipTag);
    // The plain tag is asked without Accept-Encoding, so the plain coding is chosen and its tag
    // matches.
    EXPECT_EQ(ask(service, requestOf(target, "", plainTag)).status, 304);
    const Answer again = ask(service, requestOf(target, "gzip", gzipTag));
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.header("ETag"), gzipTag);
    EXPECT_FALSE(again.body);
  }
  // Pictures are not compressed again, and codings given q=0 not taken.
  EXPECT_EQ(ask(service, requestOf("/card/ana.png", "gzip")).header("Content-Encoding"), "");
  // q=0 refuses gzip, so the page is sent plain.
  EXPECT_EQ(ask(service, requestOf("/", "gzip;q=0")).header("Content-Encoding"), "");
}

TEST(Pages, ChoosesTheCodingTheClientTakesBest) {
  struct Row {
    std::string field, chosen;
  };
#ifdef GREETCARD_HAS_BROTLI
  // When Brotli is built in, it is preferred to gzip.
  const std::string br = "br";
#else
  // Without Brotli, rows that would choose br choose gzip, and "br" alone chooses nothing.
  const std::string br = "gzip";
#endif
  // The empty field and identity choose no coding. A quality of 0 refuses a coding, higher quality
  // wins, "*" takes the best on offer, and coding names are matched regardless of case.
  for (const Row& row : {Row{"", ""}, Row{"identity", ""}, Row{"gzip", "gzip"}, Row{"br", br == "br" ? "br" : ""},
                         Row{"gzip, deflate, br", br}, Row{"br;q=0, gzip", "gzip"}, Row{"gzip;q=0", ""},
                         Row{"*", br}, Row{"gzip;q=0.5, br;q=0.4", "gzip"}, Row{"GZIP", "gzip"}}) {
    // An empty result means the body is sent as it is.
    EXPECT_EQ(chosenEncoding(row.field), row.chosen) << row.field;
  }
}

TEST(StaticFiles, UnderTheirContentsNameAreKeptForAYear) {
  // With no cache, every file is read for each answer.
  Service service({.painters = 1, .queue = 4, .cacheBytes = 0});
  for (const std::string file : {"style.css", "card.js", "icon.svg", "icon-192.png", "icon-512.png"}) {
    const std::string named = assetUrl(file);
    // assetUrl names a file under a digest of its contents, so the name differs from the plain
    // path.
    EXPECT_NE(named, "/static/" + file);
    const Answer hashed = ask(service, requestOf(named));
    const Answer plain = ask(service, requestOf("/static/" + file));
    ASSERT_EQ(hashed.status, 200) << named;
    // The digest name can be kept for a year; the plain path is kept only briefly.
    EXPECT_EQ(hashed.header("Cache-Control"), kImmutable) << named;
    EXPECT_EQ(plain.header("Cache-Control"), kShortLived) << file;
    // Both names serve the same bytes.
    EXPECT_EQ(hashed.bodyText(), plain.bodyText()) << file;
  }
  // Another digest is not the file's.
  EXPECT_EQ(ask(service, requestOf("/static/style.0000000000.css")).status, 404);
}

TEST(Problems, AreAPageForABrowserAndJsonForAProgram) {
  Service service({.painters = 1, .queue = 4, .cacheBytes = 0});
  // An Accept field as a browser sends it: HTML first, anything else at lower quality.
  const std::string browser = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
  struct Row {
    std::string target;
    int status;
    std::string words;  // in the page and in the JSON's detail
  };
  // The page escapes apostrophes as "&#39;", and leaving out the first letter lets the text match
  // both "Character" and "character".
  for (const Row& row : {Row{"/to/ana1?year=2027", 400, "haracter &#39;1&#39; (U+0031) at position 4"},
                         Row{"/nothing/here", 404, "Nothing is here"}, Row{"/card/ana.png?year=0", 400, "for year"}}) {
    Request request = requestOf(row.target);
    request.accept = browser;
    const Answer page = ask(service, request);
    EXPECT_EQ(page.status, row.status) << row.target;
    EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8") << row.target;
    EXPECT_EQ(page.header("Content-Security-Policy"), kContentSecurityPolicy);
    EXPECT_EQ(page.header("Cache-Control"), kNoStore);
    // Vary names Accept, since the same target gives a page or JSON.
    EXPECT_NE(page.header("Vary").find("Accept"), std::string_view::npos);
    EXPECT_NE(page.bodyText().find(row.words), std::string::npos) << page.bodyText();
    EXPECT_NE(page.bodyText().find("<a href=\"/\">"), std::string::npos) << "no way back to the form";
    request.accept = "application/json";
    // The same request with a JSON Accept gets the problem as JSON.
    const Answer json = ask(service, request);
    EXPECT_EQ(json.status, row.status);
    EXPECT_EQ(json.header("Content-Type"), "application/problem+json") << row.target;
  }
}

TEST(Check, TellsTheNamePaintedAndWhereTheGreetingIsCut) {
  Service service({.painters = 1, .queue = 4, .cacheBytes = 0});
  struct Row {
    std::string query;
    std::string json;  // in the answer
  };
  // A folded name reports folded as true and its stem. A name too long for the space before the
  // address reports "cut":"address", and a longer one "cut":"year". The empty name has the file
  // stem "card".
  for (const Row& row : {Row{"name=J%C3%B6rg&year=2027", R"("name":"jorg","folded":true,"stem":"jorg","year":2027,"cut":"none","page":"/to/jorg?year=2027")"},
                         Row{"name=anna+maria&year=2027", R"("name":"anna maria","folded":false,"stem":"anna_maria")"},
                         // The card's addresses, as the pages spell them, for the page's script.
                         Row{"name=anna+maria&year=2027",
                             R"("fileStem":"anna_maria","links":{"picture":"/card/anna_maria.png?year=2027",)"
                             R"("print":"/card/anna_maria.png?year=2027&scale=4","mp4":"/card/anna_maria.mp4?year=2027",)"
                             R"("webp":"/card/anna_maria.webp?year=2027","page":"/to/anna_maria?year=2027"})"},
                         Row{"name=&year=2027", R"("stem":"","year":2027,"cut":"none","page":"/to/?year=2027","fileStem":"card")"},
                         Row{"name=" + std::string(30, 'a') + "&year=2027", R"("cut":"address")"},
                         Row{"name=" + std::string(60, 'a') + "&year=2027", R"("cut":"year")"}}) {
    const Answer answer = ask(service, requestOf("/check?" + row.query));
    EXPECT_EQ(answer.status, 200) << row.query;
    // Each expected JSON fragment is searched for in the answer, not compared with it whole.
    EXPECT_NE(answer.bodyText().find(row.json), std::string::npos) << answer.bodyText();
  }
  // /check refuses a name with the same reason as the card route.
  const Answer refused = ask(service, requestOf("/check?name=ana1"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.bodyText().find("character '1' (U+0031) at position 4"), std::string::npos);
  // Without a year, the coming New Year's.
  const std::string coming = std::to_string(comingYear(std::chrono::system_clock::now()));
  EXPECT_NE(ask(service, requestOf("/check?name=ana")).bodyText().find("\"year\":" + coming), std::string::npos);
  // /to/ana redirects to the year that comingYear gives for now.
  EXPECT_EQ(ask(service, requestOf("/to/ana")).header("Location"), "/to/ana?year=" + coming);
}

// The chats' preview of a card: a JPEG of the card's size, small enough for
// every chat, for names of every shape formula and the longest name.
TEST(Preview, IsAJpegOfTheCardWithinTheChatsLimit) {
  // No cache, so every preview is painted.
  Service service({.painters = 2, .queue = 8, .cacheBytes = 0});
  // The longest name is 100 letters, the most that a name may have.
  const std::vector<std::string> names = {"ana",   "filip", "tomaz",      "spela", "natasa",
                                         "katja", "matic", "anna maria", std::string(100, 'm')};
  for (const std::string& name : names) {
    const Answer preview = ask(service, requestOf("/preview/" + stemOf(name) + ".jpg?year=2027"));
    ASSERT_EQ(preview.status, 200) << name;
    EXPECT_EQ(preview.header("Content-Type"), "image/jpeg");
    const std::string_view bytes = preview.bodyText();
    EXPECT_TRUE(bytes.starts_with("\xFF\xD8\xFF")) << name;
    // Each preview stays within kMaxPreviewBytes.
    EXPECT_LE(bytes.size(), kMaxPreviewBytes) << name;
    EXPECT_GT(bytes.size(), 20000u) << name << ": a preview this small would show little of the card";
  }
}

// A folder made to look like /proc and /sys/fs/cgroup of a container whose
// CPU quota is one and a half CPUs (cgroup v2).
class QuotaRoot {
 public:
  QuotaRoot() {
    std::random_device random;
    // A random folder name, so that runs at the same time do not share it.
    path_ = std::filesystem::temp_directory_path() / ("greetcard-serve-quota-" + std::to_string(random()));
    // mountinfo says cgroup2 is mounted at /sys/fs/cgroup, the cgroup file puts the process in
    // /pod, and cpu.max gives a quota of 150000 per period of 100000, which makes 1.5 CPUs.
    put("proc/self/mountinfo", "35 24 0:30 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n");
    put("proc/self/cgroup", "0::/pod\n");
    put("sys/fs/cgroup/pod/cpu.max", "150000 100000\n");
  }
  ~QuotaRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  void put(const std::string& file, const std::string& text) {
    // Creates the parent folders before writing each file.
    std::filesystem::create_directories((path_ / file).parent_path());
    std::ofstream(path_ / file) << text;
  }
  std::filesystem::path path_;
};

TEST(Painters, FollowTheCpuQuotaAsTheCommandLinesWorkersDo) {
  const QuotaRoot container;
  // The quota is read under the given root instead of under /.
  const std::optional<double> limit = cgroupCpuLimit(container.path());
  ASSERT_EQ(limit, 1.5);
  Options options;
  // Eight CPUs in the affinity mask, a quota of 1.5: two painters.
  EXPECT_EQ(paintersOf(options, cpusWithin(8, limit)), 2u);
  // Without a quota, all eight CPUs are painters.
  EXPECT_EQ(paintersOf(options, cpusWithin(8, std::nullopt)), 8u);
  options.threads = 5;
  // --threads overrides the number of CPUs.
  EXPECT_EQ(paintersOf(options, cpusWithin(8, limit)), 5u) << "--threads wins";
}
}  // namespace
}  // namespace greetcard::serve
