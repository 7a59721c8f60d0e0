/*
 * Answers card orders by their format. Film orders go straight to encodeCardFilm or writeCardFilm.
 * Picture orders are painted through the ArtStore of their scale, or through paintCard when the
 * scale is out of range, and then encoded or written. The counts of paintings and held bytes are
 * sums over the stores of every scale.
 */
#include "card/card_maker.h"

namespace greetcard {

// Keeps zero arts at every scale and has no survey.
CardMaker::CardMaker() : CardMaker([](int) { return std::size_t{0}; }, nullptr) {}

// One store is made for each scale from 1 to kMaxScale, with arts(scale) as its limit, so no entry
// of stores_ is null after construction.
CardMaker::CardMaker(const ArtsAtScale& arts, const ListSurvey* survey) {
  for (int scale = 1; scale <= kMaxScale; ++scale) {
    stores_[static_cast<std::size_t>(scale - 1)] = std::make_unique<ArtStore>(arts(scale), survey);
  }
}

// A scale outside 1..kMaxScale gives null: paint then leaves it to paintCard, which refuses it,
// and pass and kept do nothing with it.
ArtStore* CardMaker::storeOf(int scale) const {
  if (scale < 1 || scale > kMaxScale) return nullptr;
  return stores_[static_cast<std::size_t>(scale - 1)].get();
}

Outcome<Card> CardMaker::paint(const CardOrder& order) {
  if (isFilm(order.format)) {
    return refusal(std::string(formatRow(order.format).name) + " is a film, painted as it is encoded, not a picture");
  }
  // A scale out of range is refused by paintCard.
  ArtStore* store = storeOf(order.options.scale);
  return store ? store->paint(order.name, order.options, order.position) : paintCard(order.name, order.options);
}

Outcome<Bytes> CardMaker::encode(const CardOrder& order) {
  // Films are painted as they are encoded, so they never go through paint or an ArtStore.
  if (isFilm(order.format)) return encodeCardFilm(order.name, order.options, order.film, order.format);
  const Outcome<Card> card = paint(order);
  if (!card) return card.failure();
  return encode(order, *card);
}

Outcome<Bytes> CardMaker::encode(const CardOrder& order, const Card& painted) {
  return encodeCard(painted, order.format);
}

Outcome<> CardMaker::write(const CardOrder& order, const Card& painted, const std::string& path) {
  return writeCard(painted, path, order.format);
}

Outcome<> CardMaker::write(const CardOrder& order, const std::string& path) {
  if (isFilm(order.format)) return writeCardFilm(order.name, order.options, order.film, order.format, path);
  const Outcome<Card> card = paint(order);
  if (!card) return card.failure();
  return write(order, *card, path);
}

void CardMaker::pass(std::string_view acceptedName, int scale, std::uint32_t position) {
  if (ArtStore* store = storeOf(scale)) store->pass(acceptedName, position);
}

std::string CardMaker::identity(const CardOrder& order) {
  return encodingKey(order.name, order.options, order.format, order.film);
}

std::string CardMaker::identity(const CardOrder& order, const EncodedBy& by) {
  return encodingKey(order.name, order.options, order.format, order.film, by);
}

// Relies on the constructor having filled every entry of stores_.
std::size_t CardMaker::paintings() const {
  std::size_t paintings = 0;
  for (const auto& store : stores_) paintings += store->paintings();
  return paintings;
}

std::size_t CardMaker::kept(int scale) const {
  const ArtStore* store = storeOf(scale);
  return store ? store->kept() : 0;
}

std::size_t CardMaker::heldBytes() const {
  std::size_t bytes = 0;
  for (const auto& store : stores_) bytes += store->heldBytes();
  return bytes;
}

}  // namespace greetcard
