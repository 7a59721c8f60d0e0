// Fuzzes greetcard-serve's routing: a request's method and target to what it
// asks for. The first byte picks the method, the rest is the target.
//
// Invariants checked on every input:
// - HEAD is told apart, and only GET and HEAD reach anything but a refusal;
// - a refusal is 400, 404, 405 or 414, with a reason;
// - a card, recipe or recipient's page names a name the card library
//   accepts, with a year and scale in their ranges (a film at scale 1);
// - a card's one URL routes back to the same card;
// - a redirect (the form's, a name folded, a page without a year) leads to
//   what it names: a card, a recipe or a recipient's page, in one step.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/seeding/name.h"
#include "routing.h"
#include "serve_limits.h"

namespace {

using greetcard::serve::Route;

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr std::string_view kMethods[] = {"GET", "HEAD", "POST", "OPTIONS"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view method = kMethods[data[0] % 4];
  const std::string_view target(reinterpret_cast<const char*>(data + 1), size - 1);
  const Route found = greetcard::serve::route(method, target);
  require(found.head == (method == "HEAD"));
  if (found.kind == Route::Kind::Problem) {
    require(found.status == 400 || found.status == 404 || found.status == 405 || found.status == 414);
    require(!found.detail.empty());
    return 0;
  }
  require(method == "GET" || method == "HEAD");
  require(target.size() <= greetcard::serve::kMaxTargetBytes);
  switch (found.kind) {
    case Route::Kind::Card: {
      require(!greetcard::checkName(found.name));
      require(found.year >= greetcard::kMinYear && found.year <= greetcard::kMaxYear);
      const int maxScale = greetcard::isFilm(found.format) ? 1 : greetcard::serve::kMaxServedScale;
      require(found.scale >= 1 && found.scale <= maxScale);
      const Route again = greetcard::serve::route("GET", greetcard::serve::cardUrl(found));
      require(again.kind == Route::Kind::Card && again.name == found.name && again.format == found.format &&
              again.year == found.year && again.scale == found.scale);
      break;
    }
    case Route::Kind::Recipe:
    case Route::Kind::Recipient:
    case Route::Kind::Check:
      require(!greetcard::checkName(found.name));
      break;
    case Route::Kind::Redirect: {
      require(found.status == 302 || found.status == 303 || found.status == 308);
      const std::string location = found.location + (found.toComingYear ? "?year=2027" : "");
      const Route page = greetcard::serve::route("GET", location);
      require(page.kind == Route::Kind::Recipient || page.kind == Route::Kind::Card ||
              page.kind == Route::Kind::Recipe);
      break;
    }
    default:
      break;
  }
  return 0;
}
