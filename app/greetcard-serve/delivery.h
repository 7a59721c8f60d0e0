// An answer shaped for the request that asked it, after the service has
// made it: a part of a card or film (Range, If-Range: 206, 416), a page the
// client holds already (If-None-Match: 304), and the body compressed as the
// client takes it (Accept-Encoding: Brotli or gzip, with Vary).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "service.h"

namespace greetcard::serve {

// What a Range field asks of a body of `size` bytes. Only one range of bytes
// is served; a field that is not one (another unit, several ranges, a
// malformed one) is ignored and the whole body sent, as HTTP allows.
struct RangeAsked {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::size_t first = 0;  // Part: the first byte sent
  std::size_t last = 0;   // ... and the last, inclusive
};
RangeAsked rangeAsked(std::string_view field, std::size_t size);

// The content coding a client takes best of those the service writes:
// "br" (where the build has Brotli), then "gzip"; "" for none. A coding the
// client gives q=0 is not taken.
std::string_view chosenEncoding(std::string_view acceptEncoding);

// Whether the answer of a media type is worth compressing (text, JSON, SVG).
bool compressible(std::string_view mediaType);

// Whether a browser asks: the Accept field names text/html.
bool wantsPage(std::string_view accept);

// The answer for `request`: an answer with Accept-Ranges gets its range
// (GET only); a 200 page, script, style or other text gets an ETag from
// its bytes (when it has none) and 304 for a matching If-None-Match, and is
// compressed. Answers kept for good (the built-in files, marked by
// `compressOnce`) are compressed once and the result kept.
Answer deliver(Answer answer, const Request& request);

// The body compressed by `encoding` ("br" or "gzip"), or nullptr when it
// cannot be.
std::shared_ptr<const std::string> compressedBody(std::string_view body, std::string_view encoding);

}  // namespace greetcard::serve
