// Encoded answers kept by URL, within a budget of bytes: the least recently
// used make way. Safe to use from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "card/bytes.h"

namespace greetcard::serve {

// An encoded answer: its bytes, their media type and their ETag.
struct Encoded {
  Bytes bytes;
  std::string_view mediaType;
  std::string etag;
};
using EncodedPtr = std::shared_ptr<const Encoded>;

class ResponseCache {
 public:
  // What an entry costs besides its bytes and its URL (the list and map
  // nodes, the strings' heads), so a budget holds for many small entries too.
  static constexpr std::size_t kEntryOverhead = 256;

  explicit ResponseCache(std::size_t capacityBytes);
  ResponseCache(const ResponseCache&) = delete;
  ResponseCache& operator=(const ResponseCache&) = delete;

  // The answer kept for `url`, now the most recently used; nullptr when none
  // is. Counted as a hit or a miss.
  EncodedPtr find(const std::string& url);
  // Keeps `answer` for `url` (replacing what was kept), making room by
  // dropping the least recently used. An answer larger than the whole budget
  // is not kept.
  void insert(const std::string& url, EncodedPtr answer);

  std::size_t capacity() const { return capacity_; }
  std::size_t bytes() const;
  std::size_t entries() const;
  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }

 private:
  static std::size_t costOf(const std::string& url, const Encoded& answer);

  struct Entry {
    std::string url;
    EncodedPtr answer;
  };
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views into order_'s urls
  std::size_t bytes_ = 0;
  std::atomic<std::uint64_t> hits_{0};
  std::atomic<std::uint64_t> misses_{0};
};

}  // namespace greetcard::serve
