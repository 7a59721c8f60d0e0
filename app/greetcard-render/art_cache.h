// Painting each distinct picture of a list once. A card's art depends on its
// seed alone (seedOf: the name's length and letter sum), so names of a list
// often share it: "ana" and "naa", or "ad" and "bc". The art of such a seed
// is painted once, kept while names still to come use it, and each name's
// greeting is printed on a copy: the card is the one paintCard gives, since
// paintCard is that art with that greeting printed on it.
//
// Memory stays bounded: at most `capacity` arts are kept at a time (plus the
// ones the workers are painting or printing on). For a list file a first pass
// (surveyList) finds which names share a seed and where they stand, so an art
// is kept exactly while uses remain and, when the cache is full, the art used
// again latest makes way (or the new one is not kept). For a list on stdin,
// which cannot be read twice, the most recently used arts are kept.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <istream>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "card/card.h"

namespace greetcard::cli {

// What a first pass over a list file found.
struct ListSurvey {
  std::size_t entries = 0;         // non-empty lines
  std::size_t distinctNames = 0;   // accepted names, each counted once
  std::size_t distinctSeeds = 0;   // distinct pictures among them
  // For every seed two or more distinct accepted names use: their positions,
  // in list order, among the distinct accepted names (counted from 0).
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> sharedSeeds;
};

// Reads the whole list (judging names as the list reader does) to find the
// seeds its names share.
ListSurvey surveyList(std::istream& list);

// Arts kept at most by default: as many as fit into kArtCacheBytes at the
// scale, so 4 at scale 1, 1 at scale 2 and none above (one art there is
// larger than the room). Measured on a list at -j 2: without kept arts the
// program peaks at about 83 MB (two cards being painted at once); each kept
// art adds 2 to 2.5 MB (the art, and the copy a worker prints a greeting on).
// The environment variable GREETCARD_ART_CACHE_ARTS (a whole number, 0 turns
// sharing off) overrides it; the tests use it to try small caches.
inline constexpr std::size_t kArtCacheBytes = 6u * 1024u * 1024u;
inline constexpr const char* kArtCacheVariable = "GREETCARD_ART_CACHE_ARTS";
std::size_t artCacheCapacity(int scale);

// Arts kept for a list on stdin, at most: a few, most recently used.
inline constexpr std::size_t kStreamCacheArts = 4;

class ArtCache {
 public:
  // `survey` (which must outlive the cache) tells the uses ahead for a list
  // file; without it the cache keeps the most recently used arts.
  ArtCache(std::size_t capacity, const ListSurvey* survey);
  ArtCache(const ArtCache&) = delete;
  ArtCache& operator=(const ArtCache&) = delete;

  // The finished picture of the card of an accepted name, the distinct
  // accepted name at `position` of the list: equal to
  // paintCard(name, options)->picture, or the failure paintCard gives.
  Outcome<Canvas> picture(std::string_view acceptedName, std::uint32_t position, const CardOptions& options);

  // Arts painted so far.
  std::size_t paintings() const { return paintings_; }

 private:
  using SharedArt = std::shared_future<std::shared_ptr<const Outcome<Canvas>>>;
  struct Held {
    SharedArt art;
    std::uint64_t lastUse = 0;
  };
  static constexpr std::uint32_t kNoMoreUse = UINT32_MAX;

  // The position of the next use of `seed` after `position` (advancing past
  // it), or kNoMoreUse. Under mutex_.
  std::uint32_t nextUseAfter(std::int32_t seed, std::uint32_t position);
  // The next use of a held seed. Under mutex_.
  std::uint32_t nextUse(std::int32_t seed) const;
  // Whether an art not held, next used at `next`, is to be kept, making room
  // when the cache is full. Under mutex_.
  bool makeRoom(std::uint32_t next);

  const std::size_t capacity_;
  const ListSurvey* survey_;
  std::mutex mutex_;
  std::unordered_map<std::int32_t, Held> held_;
  std::unordered_map<std::int32_t, std::size_t> cursor_;  // per shared seed: its first use not yet passed
  std::uint64_t clock_ = 0;
  std::atomic<std::size_t> paintings_{0};
};

}  // namespace greetcard::cli
