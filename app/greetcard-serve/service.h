// The service without its transport: from a request (its method, target and
// the header fields that shape the answer) to the answer, with the cache, the
// painters, coalescing of requests for one card, readiness and the counters.
// The HTTP server hands every request here and writes what comes back; the
// tests drive it in process.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "card/card_maker.h"
#include "card/identity.h"
#include "metrics.h"
#include "painters.h"
#include "response_cache.h"
#include "routing.h"
#include "serve_limits.h"

namespace greetcard::serve {

// A request as the service reads it: the method, the target, and the header
// fields that shape the answer (each "" when not sent).
struct Request {
  std::string method = "GET";
  std::string target;
  std::string ifNoneMatch;
  std::string accept;          // a browser's (text/html) gets its problems as a page
  std::string acceptEncoding;  // gzip, br
  std::string range;           // bytes=FIRST-LAST of a card or film
  std::string ifRange;         // the ETag a range is asked of
};

// An answer: status, header fields (Content-Length is the transport's) and
// body. For HEAD the body is kept, so the transport can tell its length, but
// not sent; a HEAD of a film not painted yet has no body and no length.
struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<const std::string> body;  // null: no body
  // The part of the body sent: all of it, or the range a 206 answers.
  std::size_t bodyOffset = 0;
  std::size_t bodyLength = std::string::npos;
  bool head = false;
  bool builtIn = false;  // the body is a built-in file's, the same for the process's life
  std::string_view route = "problem";  // routeLabel: the counters' label of the request

  // The value of a header field (names compared as written here), or "".
  std::string_view header(std::string_view name) const;
  // The bytes sent (for HEAD: those GET would send).
  std::string_view bodyText() const {
    return body ? std::string_view(*body).substr(bodyOffset, bodyLength) : std::string_view();
  }
  // Whether the transport can tell the length of a body it does not send.
  bool lengthKnown() const { return body != nullptr || status == 304; }
};

// Cache-Control of the cards and recipes: a URL's bytes never change.
inline constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";
// Cache-Control of the pages and their assets.
inline constexpr std::string_view kShortLived = "public, max-age=300";
// Cache-Control of health, metrics, redirects and problems.
inline constexpr std::string_view kNoStore = "no-store";

struct ServiceSettings {
  unsigned painters = 1;
  std::size_t queue = 16;
  std::size_t cacheBytes = 256u << 20;  // --cache-mb: the arts kept and the encoded answers together
  std::string publicUrl;  // "" when not configured
  std::string address = std::string(kMakerAddress);  // --address: the end of every card's greeting
};

// The room for the arts that names sharing a seed paint once, taken from the
// cache's budget: at each scale served, from 1 up, the arts the card library
// keeps at that scale (artStoreCapacity, at most kRecentArts: 4 at scale 1,
// 4 at scale 2, 2 at scale 3, 1 at scale 4), each reckoned at keptArtBytes,
// as long as all of them together take at most half the budget. The default
// 256 MB keeps all 11, reckoned at 26.5 MB.
struct ArtRoom {
  std::array<std::size_t, kMaxServedScale> arts{};  // arts kept at scale k + 1
  std::size_t bytes = 0;                            // their pixels, all kept at once
};
ArtRoom artRoomWithin(std::size_t cacheBytes);

class Service {
 public:
  explicit Service(const ServiceSettings& settings);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service();

  // Answers a request. `done` is called exactly once: at once, or from a
  // painter once the card is painted. Never blocks on painting.
  using Done = std::function<void(Answer)>;
  void answer(const Request& request, Done done);

  // From now on /readyz fails; what is asked and painting still finishes.
  void stopTaking();
  bool ready() const { return ready_; }
  // Paints what waits and ends the painters (after stopTaking, with no
  // request coming any more).
  void finish();

  Metrics& metrics() { return metrics_; }
  const ResponseCache& cache() const { return cache_; }
  const Painters& painters() const { return painters_; }
  const ArtRoom& artRoom() const { return artRoom_; }
  // Arts painted so far (cards painted minus those whose art was shared),
  // and the bytes of the arts kept now.
  std::size_t artPaintings() const;
  std::size_t artBytesKept() const;

 private:
  struct Waiter {
    bool head;
    Done done;
  };
  // The answer of the route, before it is shaped for the request (deliver).
  void answerRoute(const Route& asked, const Request& request, Done done);
  void answerCard(const Route& card, std::string_view ifNoneMatch, Done done);
  Answer checkAnswer(const Route& asked) const;
  Answer metricsAnswer() const;
  static Answer recipeAnswer(const Route& asked, const Request& request);
  void paint(const Route& card, const std::string& url, const std::string& etag);

  const std::string publicUrl_;
  const std::string address_;
  Metrics metrics_;
  const ArtRoom artRoom_;
  CardMaker maker_;  // with the arts of artRoom_
  ResponseCache cache_;
  std::atomic<bool> ready_{true};
  std::mutex paintingMutex_;
  std::unordered_map<std::string, std::vector<Waiter>> painting_;  // by URL: who waits for a card being painted
  Painters painters_;  // last: its threads end first, while the rest is still there
};

// An answer of the problem `status` with `detail`, as application/problem+json.
Answer problemAnswer(int status, std::string_view detail);
// The same problem for `request`: a page in the site's style for a browser
// (one that takes text/html), application/problem+json for a program.
Answer problemAnswer(int status, std::string_view detail, const Request& request);

// The reason phrase of a status ("Not Found").
std::string_view reasonOf(int status);

// The strong ETag of a card, from what its bytes are made of (nothing is
// painted): a quoted hex digest of the card maker's identity of the card, which
// names the program's version and the encoder libraries' as this process
// runs them, so a copy with another encoder never answers 304 for other
// bytes. `by`: those of this process unless told.
std::string cardEtag(const Route& card, std::string_view address = kMakerAddress);
std::string cardEtag(const Route& card, std::string_view address, const EncodedBy& by);

// A quoted hex digest of `bytes`: the ETag of an answer made on the spot.
std::string bytesEtag(std::string_view bytes);

// Whether an If-None-Match field value matches `etag` ("*", or a list of
// tags compared weakly, as RFC 9110 says for If-None-Match).
bool noneMatchMatches(std::string_view ifNoneMatch, std::string_view etag);

// The year the home page's form starts at: the coming New Year's, but in
// January the year just begun (greetings are still sent then).
int comingYear(std::chrono::system_clock::time_point now);

}  // namespace greetcard::serve
