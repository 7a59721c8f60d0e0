/*
 * Keeps answers in a list ordered from most to least recently used, with a map from URL to list
 * node. find moves a hit to the front, and insert first drops any entry for the same URL, then
 * evicts from the back until the new cost fits. bytes_ always equals the sum of costOf over the
 * kept entries.
 */
#include "response_cache.h"

namespace greetcard::serve {

ResponseCache::ResponseCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

// For example, a 1000-byte answer with a 10-byte ETag at a 20-byte URL costs 1000 + 10 + 20 + 256
// = 1286.
std::size_t ResponseCache::costOf(const std::string& url, const Encoded& answer) {
  return answer.bytes.size() + answer.etag.size() + url.size() + kEntryOverhead;
}

EncodedPtr ResponseCache::find(const std::string& url) {
  const std::lock_guard lock(mutex_);
  const auto found = index_.find(url);
  if (found == index_.end()) {
    ++misses_;
    return nullptr;
  }
  ++hits_;
  // splice relinks the node without invalidating iterators, so the index stays valid.
  order_.splice(order_.begin(), order_, found->second);
  return found->second->answer;
}

void ResponseCache::insert(const std::string& url, EncodedPtr answer) {
  if (!answer) return;
  const std::size_t cost = costOf(url, *answer);
  const std::lock_guard lock(mutex_);
  if (const auto found = index_.find(url); found != index_.end()) {
    bytes_ -= costOf(found->second->url, *found->second->answer);
    order_.erase(found->second);
    index_.erase(found);
  }
  // The earlier entry for this URL is already gone, so an oversized answer leaves nothing kept for
  // it.
  if (cost > capacity_) return;
  while (bytes_ + cost > capacity_ && !order_.empty()) {
    const Entry& last = order_.back();
    bytes_ -= costOf(last.url, *last.answer);
    // The map's key views last.url, so it is erased before the node is popped.
    index_.erase(last.url);
    order_.pop_back();
  }
  order_.push_front(Entry{url, std::move(answer)});
  // The key views the URL inside the list node, not the caller's string.
  index_.emplace(order_.front().url, order_.begin());
  bytes_ += cost;
}

std::size_t ResponseCache::bytes() const {
  const std::lock_guard lock(mutex_);
  return bytes_;
}

std::size_t ResponseCache::entries() const {
  const std::lock_guard lock(mutex_);
  return order_.size();
}

}  // namespace greetcard::serve
