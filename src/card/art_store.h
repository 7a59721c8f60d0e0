// Paintings shared by the cards of names with the same seed. A card's art
// depends on its seed alone (seedOf: the name's length and letter sum), so
// names often share it: "ana" and "naa", or "ad" and "bc". An ArtStore paints
// the art of such a seed once, keeps it while names still to come use it,
// and prints each name's greeting on a copy: the card is the one paintCard
// gives, since paintCard is that art with that greeting printed on it (and
// an empty ArtStore's paint is paintCard).
//
// Memory stays bounded: at most `capacity` arts are kept at a time (plus the
// ones being painted or printed on). With a survey of the list (surveyList:
// which names share a seed and where they stand) an art is kept exactly while
// uses remain and, when the store is full, the art used again latest makes
// way (or the new one is not kept). Without one (a list on stdin, which
// cannot be read twice; a server's requests) the most recently used arts are
// kept.
//
// A kept art is held small: its rows above the greeting as the PNG top its
// cards' files start with (compressed once, by the name that painted it),
// the rows below as they are. A later name of the seed reads the art back
// from them, prints its greeting on a copy and writes a file that only
// compresses the rows the greeting is on (Card::pngTop, writeCard): the file
// it would write alone.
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
#include "core/seeding/list_walk.h"

namespace greetcard {

// What a first pass over a list found.
struct ListSurvey {
  std::size_t entries = 0;         // non-empty lines (that the walk keeps)
  std::size_t distinctNames = 0;   // accepted names, each counted once
  std::size_t distinctSeeds = 0;   // distinct pictures among them
  // For every seed two or more distinct accepted names use: their positions,
  // in list order, among the distinct accepted names (counted from 0).
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> sharedSeeds;
};

// Walks the whole list (the entries `keep` keeps, all when it is empty) to
// find the seeds its names share.
ListSurvey surveyList(std::istream& list, const ListWalk::Keep& keep = {});

// An art kept for the names of one seed (art_store.cpp).
class SharedPainting;

// Arts kept at most by default: as many as fit into kArtStoreBytes at the
// scale, reckoning a kept art at kKeptArtShare of the art's pixels (their
// compressed top and the rows below it: measured on cards, a fifth to a half
// of them), fewer the larger the scale, and none at the largest scales. Each
// kept art spares a painting for the next name of its seed.
// The environment variable GREETCARD_ART_CACHE_ARTS (a whole number, 0 turns
// sharing off) overrides it; the tests use it to try small stores.
inline constexpr std::size_t kArtStoreBytes = 12u * 1024u * 1024u;
inline constexpr std::size_t kKeptArtShare = 3;  // a kept art is reckoned at 1/kKeptArtShare of its pixels
inline constexpr const char* kArtStoreVariable = "GREETCARD_ART_CACHE_ARTS";
// What a kept art is reckoned at, at the scale: 1/kKeptArtShare of its pixels.
std::size_t keptArtBytes(int scale);
std::size_t artStoreCapacity(int scale);

// Bytes of the pixels of one art at the scale.
std::size_t artBytes(int scale);

// Arts kept without a survey, at most: a few, most recently used.
inline constexpr std::size_t kRecentArts = 4;

class ArtStore {
 public:
  // A store that keeps nothing: every card is painted alone.
  ArtStore() : ArtStore(0, nullptr) {}
  // `survey` (which must outlive the store) tells the uses ahead in a list;
  // without it the store keeps the most recently used arts.
  ArtStore(std::size_t capacity, const ListSurvey* survey);
  ArtStore(const ArtStore&) = delete;
  ArtStore& operator=(const ArtStore&) = delete;

  // The card of a name, exactly paintCard(name, options): refused or failed
  // as paintCard is. With a survey, `position` is the name's place among the
  // distinct accepted names of the list. Safe to call from several threads.
  Outcome<Card> paint(std::string_view name, const CardOptions& options, std::uint32_t position = 0);

  // A name of the list whose card is not painted (its file is there already)
  // passes its turn: an art kept for it is let go when no later name uses it.
  void pass(std::string_view acceptedName, std::uint32_t position);

  // Arts painted so far.
  std::size_t paintings() const { return paintings_; }
  // Arts kept now (those being painted for the store among them), at most
  // the capacity.
  std::size_t kept() const;
  std::size_t capacity() const { return capacity_; }
  // The memory the kept arts hold (those being painted not counted).
  std::size_t heldBytes() const;

 private:
  using SharedArt = std::shared_future<std::shared_ptr<const SharedPainting>>;
  struct Held {
    SharedArt art;
    std::uint64_t lastUse = 0;
  };
  static constexpr std::uint32_t kNoMoreUse = UINT32_MAX;

  // The card of an accepted name with options that can be painted.
  Card paintAccepted(std::string_view name, const CardOptions& options, std::uint32_t position);
  // The position of the next use of `seed` after `position` (advancing past
  // it), or kNoMoreUse. Under mutex_.
  std::uint32_t nextUseAfter(std::int32_t seed, std::uint32_t position);
  // The next use of a held seed. Under mutex_.
  std::uint32_t nextUse(std::int32_t seed) const;
  // Whether an art not held, next used at `next`, is to be kept, making room
  // when the store is full. Under mutex_.
  bool makeRoom(std::uint32_t next);

  const std::size_t capacity_;
  const ListSurvey* survey_;
  mutable std::mutex mutex_;
  std::unordered_map<std::int32_t, Held> held_;
  std::unordered_map<std::int32_t, std::size_t> cursor_;  // per shared seed: its first use not yet passed
  std::uint64_t clock_ = 0;
  std::atomic<std::size_t> paintings_{0};
};

}  // namespace greetcard
