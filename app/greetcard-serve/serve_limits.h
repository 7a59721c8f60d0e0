// The limits of greetcard-serve, each stated once: what a request may be,
// how long a client may take, and what a card may cost.
#pragma once

#include <chrono>
#include <cstddef>

namespace greetcard::serve {

// A request target (path and query) longer than this is answered 414. The
// longest useful one is a refused name of 101 four-byte characters, all
// percent-escaped: some 1,230 bytes.
inline constexpr std::size_t kMaxTargetBytes = 2048;
// The header fields of a request, all together; more is answered 431.
inline constexpr std::size_t kMaxHeaderBytes = 8192;
// A request body is read and dropped (no route takes one); a longer one is
// answered 413 and the connection closed.
inline constexpr std::size_t kMaxBodyBytes = 8192;

// A connection that has sent nothing of its next request for this long is
// closed; one that has started a request must send its whole header (and
// body) within the header timeout, or is answered 408 and closed; a client
// that does not take a response within the write timeout is dropped.
inline constexpr std::chrono::seconds kIdleTimeout{30};
inline constexpr std::chrono::seconds kHeaderTimeout{10};
inline constexpr std::chrono::seconds kWriteTimeout{30};

// Pictures are served at a scale of 1 to kMaxServedScale (4: 2800 x 2100,
// A5 at 300 dpi, some 1.6 s of one painter and 24 MB); greetcard-render
// goes to 8, which costs four times that.
inline constexpr int kMaxServedScale = 4;
// Films are served at scale 1, of the default length and frame rate only:
// a film is some 60 times a card's work, and longer or larger ones would let
// one request hold a painter for minutes.

// The chats' preview of a card (og:image) is at most this large: some chat
// apps show no preview of a larger picture. The card's PNG is 330 to 540 KB.
inline constexpr std::size_t kMaxPreviewBytes = 300 * 1000;

// Seconds a client is asked to wait (Retry-After) when the painters' queue
// is full.
inline constexpr int kRetryAfterSeconds = 1;

}  // namespace greetcard::serve
