// The one way a program makes a card's bytes: a card maker answers an order
// (a name, the card's options, the format, a film's length) with the bytes
// of its picture or film, in memory or as a file written atomically, and
// names what those bytes are made of (identity). It decides between a
// picture and a film, and holds the paintings that names of one seed share,
// an ArtStore for every scale, within the number of arts it is given for
// each: the list renderer and the web service make their cards through it,
// and every card it makes is the file greetcard-render writes of it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "card/art_store.h"
#include "card/card.h"
#include "card/identity.h"

namespace greetcard {

// A card to make.
struct CardOrder {
  std::string_view name;  // refused as paintCard refuses it
  CardOptions options;
  Format format = Format::Png;
  FilmOptions film{};  // for a film format
  // With a list's survey: the name's place among the list's distinct
  // accepted names (ArtStore::paint).
  std::uint32_t position = 0;
};

class CardMaker {
 public:
  // The arts kept at a scale, at most (0: none, every card painted alone).
  using ArtsAtScale = std::function<std::size_t(int scale)>;

  // A maker that keeps nothing.
  CardMaker();
  // `survey` (which must outlive the maker) tells the uses ahead in a list;
  // without it the most recently used arts are kept.
  CardMaker(const ArtsAtScale& arts, const ListSurvey* survey);
  CardMaker(const CardMaker&) = delete;
  CardMaker& operator=(const CardMaker&) = delete;

  // The card's bytes. Safe to call from several threads.
  Outcome<Bytes> encode(const CardOrder& order);
  // The card written to `path` atomically. Safe to call from several threads.
  Outcome<> write(const CardOrder& order, const std::string& path);

  // The same in two steps, for a program that tells something of the card
  // (its recipe) or may be stopped between painting and writing: the
  // painting of a picture order (a film order is refused: a film paints as
  // it encodes), then its bytes or its file. The bytes are those of
  // encode(order) and write(order, path).
  Outcome<Card> paint(const CardOrder& order);
  static Outcome<Bytes> encode(const CardOrder& order, const Card& painted);
  static Outcome<> write(const CardOrder& order, const Card& painted, const std::string& path);
  // A name of the list whose card is not made (its file is there already):
  // an art kept for it is let go when no later name uses it.
  void pass(std::string_view acceptedName, int scale, std::uint32_t position);

  // What the card's bytes are made of (encodingKey): equal for equal bytes.
  static std::string identity(const CardOrder& order);
  // The same, as if the bytes were encoded by `by` (another build's encoders).
  static std::string identity(const CardOrder& order, const EncodedBy& by);

  // Arts painted for pictures so far, at every scale.
  std::size_t paintings() const;
  // Arts kept now at the scale, and the memory all kept arts hold.
  std::size_t kept(int scale) const;
  std::size_t heldBytes() const;

 private:
  ArtStore* storeOf(int scale) const;

  std::array<std::unique_ptr<ArtStore>, kMaxScale> stores_;  // by scale - 1
};

}  // namespace greetcard
