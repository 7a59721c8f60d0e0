/*
 * Shapes an HTTP answer just before it is sent. deliver either serves a byte range of a body that
 * offers Accept-Ranges, or compresses a text-like body with gzip or brotli, chosen from
 * Accept-Encoding. A compressed variant gets its own ETag, and If-None-Match is answered with a
 * 304. itemsOf splits header lists into values with q weights for chosenEncoding and wantsPage.
 * Built-in bodies are compressed once at the best level and kept in a process-wide map under a
 * mutex; other bodies are compressed on each call at a cheaper level.
 */
#include "delivery.h"

#include <libdeflate.h>
#ifdef GREETCARD_HAS_BROTLI
#include <brotli/encode.h>
#endif

#include <boost/beast/core/string.hpp>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <vector>
#include <mutex>
#include <utility>

#include "core/platform/whole_number.h"

namespace greetcard::serve {
namespace {

// Bodies smaller than this are sent as they are: compressing them saves less
// than the header it adds.
constexpr std::size_t kLeastCompressed = 256;
// Levels: the built-in files once at the best; pages and other answers made
// on the spot at a level that costs well under a millisecond for them.
constexpr int kGzipLevelOnce = 12;
constexpr int kGzipLevel = 6;
constexpr int kBrotliQualityOnce = 11;
constexpr int kBrotliQuality = 5;

// Only spaces and tabs are stripped, the blanks allowed around the items of a header list.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A whole number of decimal digits alone, that fits, as every program reads one.
std::optional<std::size_t> digits(std::string_view text) {
  const auto value = wholeNumber(text, 0, SIZE_MAX);
  if (!value) return std::nullopt;
  return static_cast<std::size_t>(*value);
}

// The items of a comma-separated field, each with its q value (1 unless given).
struct Item {
  std::string_view value;
  double q = 1;
};
// Splits on commas, then on semicolons: "gzip;q=0.5, br" gives gzip at 0.5 and br at 1.
std::vector<Item> itemsOf(std::string_view field) {
  std::vector<Item> items;
  while (!field.empty()) {
    const std::size_t comma = std::min(field.find(','), field.size());
    std::string_view item = field.substr(0, comma);
    field.remove_prefix(std::min(comma + 1, field.size()));
    Item parsed;
    const std::size_t semicolon = std::min(item.find(';'), item.size());
    parsed.value = trimmed(item.substr(0, semicolon));
    for (std::string_view rest = item.substr(std::min(semicolon + 1, item.size())); !rest.empty();) {
      const std::size_t next = std::min(rest.find(';'), rest.size());
      const std::string_view parameter = trimmed(rest.substr(0, next));
      rest.remove_prefix(std::min(next + 1, rest.size()));
      if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
        double q = 0;
        const auto [end, error] = std::from_chars(parameter.data() + 2, parameter.data() + parameter.size(), q);
        // A q value that does not parse in full, such as "q=0.5x", becomes 0, which both callers
        // treat as not accepted.
        parsed.q = error == std::errc{} && end == parameter.data() + parameter.size() ? q : 0;
      }
    }
    // Empty items, such as the one between two adjacent commas, are dropped.
    if (!parsed.value.empty()) items.push_back(parsed);
  }
  return items;
}

std::shared_ptr<const std::string> gzipped(std::string_view body, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (compressor == nullptr) return nullptr;
  // The output is sized to libdeflate's worst-case bound; a result of 0 means no compressed body
  // is offered.
  std::string out(libdeflate_gzip_compress_bound(compressor, body.size()), '\0');
  const std::size_t size = libdeflate_gzip_compress(compressor, body.data(), body.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  if (size == 0) return nullptr;
  out.resize(size);
  return std::make_shared<const std::string>(std::move(out));
}

std::shared_ptr<const std::string> brotli(std::string_view body, int quality) {
#ifdef GREETCARD_HAS_BROTLI
  std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
  if (size == 0) return nullptr;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                             reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return nullptr;
  }
  out.resize(size);
  return std::make_shared<const std::string>(std::move(out));
#else
  (void)body;
  (void)quality;
  return nullptr;
#endif
}

std::shared_ptr<const std::string> compressedAt(std::string_view body, std::string_view encoding, bool once) {
  // Any coding other than "br" or "gzip", and any failed compression, gives null; the caller then
  // sends the plain body.
  if (encoding == "br") return brotli(body, once ? kBrotliQualityOnce : kBrotliQuality);
  if (encoding == "gzip") return gzipped(body, once ? kGzipLevelOnce : kGzipLevel);
  return nullptr;
}

// The built-in files compressed, by their body and coding: made on the first
// request that takes the coding, kept for the process's life (so are the
// bodies they are keyed by).
std::shared_ptr<const std::string> compressedOnce(const std::shared_ptr<const std::string>& body,
                                                  std::string_view encoding) {
  static std::mutex mutex;
  static std::map<std::pair<const std::string*, std::string>, std::shared_ptr<const std::string>> kept;
  const std::lock_guard lock(mutex);
  // Keyed by the body's address, which stays unique because built-in bodies live as long as the
  // process. A null result is kept too, so a failed compression is not tried again.
  auto [entry, made] = kept.try_emplace({body.get(), std::string(encoding)});
  // Compressing while holding the lock makes a second request for the same entry wait instead of
  // compressing again.
  if (made) entry->second = compressedAt(*body, encoding, true);
  return entry->second;
}

// Replaces the first header with exactly this name, or appends one when there is none.
void setHeader(Answer& answer, std::string_view name, std::string value) {
  for (auto& [field, existing] : answer.headers) {
    if (field == name) {
      existing = std::move(value);
      return;
    }
  }
  answer.headers.emplace_back(std::string(name), std::move(value));
}

void addVary(Answer& answer, std::string_view field) {
  for (auto& [name, value] : answer.headers) {
    if (name == "Vary") {
      // A field already named in Vary is not added a second time.
      if (value.find(field) == std::string::npos) value += ", " + std::string(field);
      return;
    }
  }
  answer.headers.emplace_back("Vary", std::string(field));
}

// The ETag of a compressed variant: its own, as its bytes are other bytes.
std::string variantEtag(std::string_view etag, std::string_view encoding) {
  if (encoding.empty() || etag.size() < 2) return std::string(etag);
  // The coding goes inside the closing quote: "abc" with br becomes "abc-br", and W/"abc" stays
  // weak as W/"abc-br".
  return std::string(etag.substr(0, etag.size() - 1)) + "-" + std::string(encoding) + "\"";
}

// A 304 has no body; it keeps only the caching and handling headers listed here, plus the ETag
// that matched.
Answer notModifiedOf(const Answer& answer, std::string etag) {
  Answer out;
  out.status = 304;
  out.head = answer.head;
  out.route = answer.route;
  for (const auto& [name, value] : answer.headers) {
    if (name == "Cache-Control" || name == "Vary" || name == "Content-Security-Policy" ||
        name == "X-Content-Type-Options") {
      out.headers.emplace_back(name, value);
    }
  }
  out.headers.emplace_back("ETag", std::move(etag));
  return out;
}

// A 206 of bytes first..last, or a 416.
void applyRange(Answer& answer, const Request& request) {
  const std::size_t size = answer.body->size();
  const std::string_view etag = answer.header("ETag");
  // If-Range: the range only of the bytes the client holds a part of (an
  // ETag compared strongly); otherwise the whole, new bytes.
  if (!request.ifRange.empty() && (request.ifRange.starts_with("W/") || request.ifRange != etag)) return;
  const RangeAsked asked = rangeAsked(request.range, size);
  if (asked.kind == RangeAsked::Kind::Whole) return;
  if (asked.kind == RangeAsked::Kind::Unsatisfiable) {
    answer.status = 416;
    answer.bodyOffset = 0;
    answer.bodyLength = 0;
    setHeader(answer, "Content-Range", "bytes */" + std::to_string(size));
    // A 416 sends no body bytes and is marked no-store so that it is not cached.
    setHeader(answer, "Cache-Control", std::string(kNoStore));
    return;
  }
  answer.status = 206;
  answer.bodyOffset = asked.first;
  answer.bodyLength = asked.last - asked.first + 1;
  setHeader(answer, "Content-Range",
            "bytes " + std::to_string(asked.first) + "-" + std::to_string(asked.last) + "/" + std::to_string(size));
}

}  // namespace

RangeAsked rangeAsked(std::string_view field, std::size_t size) {
  RangeAsked whole;
  field = trimmed(field);
  constexpr std::string_view kUnit = "bytes=";
  // The unit is matched without regard to case; any other unit, or none, gets the whole body.
  if (field.size() < kUnit.size() || !boost::beast::iequals(field.substr(0, kUnit.size()), kUnit)) return whole;
  const std::string_view asked = trimmed(field.substr(kUnit.size()));
  if (asked.find(',') != std::string_view::npos) return whole;  // several ranges: the whole body
  const std::size_t dash = asked.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view from = asked.substr(0, dash), to = asked.substr(dash + 1);
  RangeAsked part{RangeAsked::Kind::Part};
  if (from.empty()) {
    // The last N bytes.
    const auto suffix = digits(to);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeAsked::Kind::Unsatisfiable};
    // A suffix longer than the body takes all of it: for a 1000-byte body, "-5000" gives 0..999
    // and "-200" gives 800..999.
    part.first = size - std::min(*suffix, size);
    part.last = size - 1;
    return part;
  }
  const auto first = digits(from);
  if (!first) return whole;
  std::optional<std::size_t> last = to.empty() ? std::optional<std::size_t>(SIZE_MAX) : digits(to);
  // An open end such as "500-" runs to the last byte; a reversed range such as "5-2" is ignored
  // and gets the whole body, not a 416.
  if (!last || *last < *first) return whole;
  // A start at or past the end is unsatisfiable, for example "1000-" of a 1000-byte body.
  if (*first >= size) return {RangeAsked::Kind::Unsatisfiable};
  part.first = *first;
  part.last = std::min(*last, size - 1);
  return part;
}

std::string_view chosenEncoding(std::string_view acceptEncoding) {
  double brQ = 0, gzipQ = 0, anyQ = -1;
  for (const Item& item : itemsOf(acceptEncoding)) {
    if (boost::beast::iequals(item.value, "br")) brQ = item.q;
    if (boost::beast::iequals(item.value, "gzip") || boost::beast::iequals(item.value, "x-gzip")) gzipQ = item.q;
    if (item.value == "*") anyQ = item.q;
  }
  if (anyQ > 0) {
    // "*" names the codings not named otherwise.
    if (acceptEncoding.find("br") == std::string_view::npos) brQ = anyQ;
    if (acceptEncoding.find("gzip") == std::string_view::npos) gzipQ = anyQ;
  }
#ifdef GREETCARD_HAS_BROTLI
  // Brotli wins ties: "gzip, br" gives br, while "gzip;q=1, br;q=0.5" gives gzip.
  if (brQ > 0 && brQ >= gzipQ) return "br";
#else
  (void)brQ;
#endif
  if (gzipQ > 0) return "gzip";
  return {};
}

bool compressible(std::string_view mediaType) {
  return mediaType.starts_with("text/") || mediaType.starts_with("application/json") ||
         mediaType.starts_with("application/problem+json") || mediaType.starts_with("application/manifest+json") ||
         mediaType.starts_with("image/svg+xml");
}

bool wantsPage(std::string_view accept) {
  for (const Item& item : itemsOf(accept)) {
    if (boost::beast::iequals(item.value, "text/html") && item.q > 0) return true;
  }
  return false;
}

std::shared_ptr<const std::string> compressedBody(std::string_view body, std::string_view encoding) {
  return compressedAt(body, encoding, false);
}

Answer deliver(Answer answer, const Request& request) {
  if (!answer.body) return answer;
  // Bodies that offer byte ranges are not compressed, so ranges refer to the plain bytes.
  if (!answer.header("Accept-Ranges").empty()) {
    if (answer.status == 200 && !answer.head && request.method == "GET" && !request.range.empty()) {
      applyRange(answer, request);
    }
    return answer;
  }
  if (!compressible(answer.header("Content-Type"))) return answer;
  // Vary is set even when this answer goes out plain, because another Accept-Encoding could get it
  // compressed.
  addVary(answer, "Accept-Encoding");
  const std::string_view encoding = answer.body->size() >= kLeastCompressed ? chosenEncoding(request.acceptEncoding)
                                                                            : std::string_view();
  const bool cacheable = answer.status == 200 && answer.header("Cache-Control") != kNoStore;
  std::string plainEtag;
  if (cacheable) {
    // When the answer has no ETag, one is made from the plain bytes; it is kept so it can be
    // restored if compression is given up.
    if (answer.header("ETag").empty()) answer.headers.emplace_back("ETag", bytesEtag(*answer.body));
    plainEtag = answer.header("ETag");
    const std::string etag = variantEtag(answer.header("ETag"), encoding);
    // If-None-Match is compared with the variant's ETag, so a client holding gzip bytes is not
    // told that they match the br ones.
    if (!request.ifNoneMatch.empty() && noneMatchMatches(request.ifNoneMatch, etag)) {
      return notModifiedOf(answer, etag);
    }
    setHeader(answer, "ETag", etag);
  }
  if (encoding.empty()) return answer;
  auto compressed = answer.builtIn ? compressedOnce(answer.body, encoding) : compressedBody(*answer.body, encoding);
  // A compressed body that is no smaller than the plain one is dropped, just as a failed
  // compression is.
  if (!compressed || compressed->size() >= answer.body->size()) {
    // Sent as it is after all: its ETag is the plain one.
    if (cacheable) setHeader(answer, "ETag", plainEtag);
    return answer;
  }
  answer.body = std::move(compressed);
  answer.headers.emplace_back("Content-Encoding", std::string(encoding));
  return answer;
}

}  // namespace greetcard::serve
