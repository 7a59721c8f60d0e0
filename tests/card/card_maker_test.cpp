// The card maker: every order, picture or film, in memory or as a file, gives
// the bytes of the card made alone (a picture also in two steps, painted then
// encoded); its identity is the card's encoding key; names of one seed share
// one painting at their scale and the kept arts stay small; refusals are the
// card library's.
#include "card/card_maker.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "card/identity.h"
#include "test_files.h"

namespace greetcard {
namespace {

struct OrderCase {
  const char* label;
  CardOrder order;
};

// The bytes of the order's card made alone: painted by paintCard and encoded,
// or the film painted row by row.
Outcome<Bytes> alone(const CardOrder& order) {
  if (isFilm(order.format)) return encodeCardFilm(order.name, order.options, order.film, order.format);
  const Outcome<Card> card = paintCard(order.name, order.options);
  if (!card) return card.failure();
  return encodeCard(*card, order.format);
}

TEST(CardMaker, EveryOrderGivesTheBytesOfItsCardMadeAlone) {
  const OrderCase cases[] = {
      {"png", {.name = "ana", .options = {.threads = 2}, .format = Format::Png}},
      {"png_twice_the_size", {.name = "ana", .options = {.threads = 2, .year = 2031, .scale = 2}, .format = Format::Png}},
      {"bmp_without_caption", {.name = "bob", .options = {.threads = 2, .caption = false}, .format = Format::Bmp}},
      {"jpeg_with_address", {.name = "ana", .options = {.threads = 2, .address = "cards.example.net"}, .format = Format::Jpeg}},
      {"webp_film", {.name = "ana", .options = {.threads = 2}, .format = Format::WebP, .film = {.seconds = 2.5, .fps = 4}}},
  };
  CardMaker maker([](int scale) { return scale <= 2 ? std::size_t{2} : std::size_t{0}; }, nullptr);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome<Bytes> want = alone(c.order);
    ASSERT_TRUE(want.ok()) << want.failure().message();
    const Outcome<Bytes> made = maker.encode(c.order);
    ASSERT_TRUE(made.ok()) << made.failure().message();
    EXPECT_TRUE(*made == *want);
    const std::string path = folder.filePath(QString::fromLatin1(c.label)).toStdString();
    ASSERT_TRUE(maker.write(c.order, path).ok());
    EXPECT_TRUE(test_support::readBytes(path) == *want);
    EXPECT_EQ(CardMaker::identity(c.order), encodingKey(c.order.name, c.order.options, c.order.format, c.order.film));

    // In two steps, painting then encoding: the same bytes; a film is not
    // painted apart from its encoding.
    const Outcome<Card> painted = maker.paint(c.order);
    if (isFilm(c.order.format)) {
      ASSERT_FALSE(painted.ok());
      EXPECT_EQ(painted.failure().kind, FailureKind::Refused);
      continue;
    }
    ASSERT_TRUE(painted.ok()) << painted.failure().message();
    const Outcome<Bytes> encoded = CardMaker::encode(c.order, *painted);
    ASSERT_TRUE(encoded.ok()) << encoded.failure().message();
    EXPECT_TRUE(*encoded == *want);
    const std::string twoStepPath = path + "-in-two-steps";
    ASSERT_TRUE(CardMaker::write(c.order, *painted, twoStepPath).ok());
    EXPECT_TRUE(test_support::readBytes(twoStepPath) == *want);
  }
}

// "ana", "naa" and "aan" share an art: at a scale where the maker keeps arts
// it is painted once, and what is kept is held compressed; where it keeps
// none, every card paints its own.
TEST(CardMaker, NamesOfOneSeedShareOnePaintingWhereArtsAreKept) {
  CardMaker maker([](int scale) { return scale == 1 ? std::size_t{4} : std::size_t{0}; }, nullptr);
  for (const int scale : {1, 2}) {
    for (const char* name : {"ana", "naa", "aan"}) {
      const CardOrder order{.name = name, .options = {.threads = 2, .scale = scale}, .format = Format::Png};
      const Outcome<Bytes> made = maker.encode(order);
      ASSERT_TRUE(made.ok()) << made.failure().message();
      EXPECT_TRUE(*made == *alone(order)) << name << " at scale " << scale;
    }
  }
  EXPECT_EQ(maker.paintings(), 1u + 3u);
  EXPECT_EQ(maker.kept(1), 1u);
  EXPECT_EQ(maker.kept(2), 0u);
  EXPECT_GT(maker.heldBytes(), 0u);
  EXPECT_LE(maker.heldBytes(), artBytes(1) / 2);
}

TEST(CardMaker, RefusesWhatTheCardLibraryRefusesAndWritesNothing) {
  const OrderCase cases[] = {
      {"refused_name", {.name = "Ana", .options = {}, .format = Format::Png}},
      {"scale_out_of_range", {.name = "ana", .options = {.scale = kMaxScale + 1}, .format = Format::Png}},
      {"refused_name_of_a_film", {.name = "Ana", .options = {}, .format = Format::WebP, .film = {.seconds = 2.5, .fps = 4}}},
  };
  CardMaker maker;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome<Bytes> made = maker.encode(c.order);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.failure().kind, FailureKind::Refused);
    EXPECT_EQ(made.failure().message(), alone(c.order).failure().message());
    const std::string path = folder.filePath(QString::fromLatin1(c.label)).toStdString();
    EXPECT_FALSE(maker.write(c.order, path).ok());
    EXPECT_TRUE(test_support::entriesOf(folder.path().toStdString()).empty());
  }
}

}  // namespace
}  // namespace greetcard
