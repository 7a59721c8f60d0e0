// Each distinct picture of a list painted once, in one process: the first
// pass over a list finds the names that share a seed and where they stand;
// the store then gives every name exactly paintCard's picture, painting as
// few arts as its size allows (with a survey: the art used again latest makes
// way; without one: the least recently used one), on one worker or several.
// Every card's PNG file is the one its picture gives alone, whether its top
// rows were compressed for it or for another card of a kept painting.
#include "card/art_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include "core/seeding/seed.h"
#include "form/canvas_image.h"
#include "test_files.h"

namespace greetcard {
namespace {

// Same seed: {abc, cba, bca}, {ad, bc, da, cb}, {ana, naa, aan}; zz and yy
// alone. "Bad" is refused and the second "cba" repeats a name: neither takes a
// place among the distinct names.
constexpr const char* kList = "abc\nad\nzz\ncba\nbc\nana\nBad\nbca\nda\ncba\nnaa\ncb\nyy\naan\n";
const std::vector<std::string> kDistinctNames = {"abc", "ad", "zz", "cba", "bc", "ana",
                                                 "bca", "da", "naa", "cb", "yy", "aan"};
constexpr std::size_t kDistinctSeeds = 5;

ListSurvey survey() {
  std::istringstream list(kList);
  return surveyList(list);
}

TEST(ListSurvey, FindsWhereTheNamesThatShareASeedStand) {
  const ListSurvey found = survey();
  EXPECT_EQ(found.entries, 14u);
  EXPECT_EQ(found.distinctNames, kDistinctNames.size());
  EXPECT_EQ(found.distinctSeeds, kDistinctSeeds);
  using Positions = std::map<std::int32_t, std::vector<std::uint32_t>>;
  const Positions expected = {{seedOf("abc"), {0, 3, 6}}, {seedOf("ad"), {1, 4, 7, 9}}, {seedOf("ana"), {5, 8, 11}}};
  EXPECT_EQ(Positions(found.sharedSeeds.begin(), found.sharedSeeds.end()), expected);
}

struct StoreCase {
  const char* label;
  bool listFile;                          // uses known ahead (a survey), or a stream
  std::size_t capacity;                   // arts kept at most
  unsigned workers;                       // threads asking at once, each taking the next name
  std::optional<std::size_t> paintings;   // arts painted, when one worker makes it certain
};

// One test for the whole table, so that paintCard paints every name once.
TEST(ArtStore, EveryPictureIsPaintCardsAndArtsArePaintedOnce) {
  std::vector<Canvas> alone;
  for (const std::string& name : kDistinctNames) {
    Outcome<Card> card = paintCard(name);
    ASSERT_TRUE(card.ok()) << name << ": " << card.failure().message();
    alone.push_back(std::move(card->picture));
  }

  const StoreCase cases[] = {
      // Room for every shared art: each distinct picture once.
      {"list_file_room_for_all", true, 16, 1, kDistinctSeeds},
      // One art at a time: abc's art is kept for cba; ad's, needed later than
      // abc's, is not kept; da's is kept for cb.
      {"list_file_one_art", true, 1, 1, 9},
      {"sharing_off", true, 0, 1, kDistinctNames.size()},
      // Four most recently used arts hold every shared seed of this list.
      {"stream_four_arts", false, 4, 1, kDistinctSeeds},
      // Two arts: the seeds take turns, so most arts are gone when needed again.
      {"stream_two_arts", false, 2, 1, 11},
      {"list_file_one_art_two_workers", true, 1, 2, std::nullopt},
      {"list_file_room_for_all_three_workers", true, 16, 3, std::nullopt},
      {"stream_four_arts_two_workers", false, 4, 2, std::nullopt},
  };
  const ListSurvey ahead = survey();
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.label);
    ArtStore store(c.capacity, c.listFile ? &ahead : nullptr);
    std::vector<std::optional<Canvas>> pictures(kDistinctNames.size());
    std::vector<bool> withTop(kDistinctNames.size());
    QTemporaryDir folder;
    const auto pathOf = [&folder](std::size_t k) { return folder.filePath(QString::number(k) + ".png").toStdString(); };
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t k = next++; k < kDistinctNames.size(); k = next++) {
        const Outcome<Card> card = store.paint(kDistinctNames[k], CardOptions{}, static_cast<std::uint32_t>(k));
        if (!card) {
          ADD_FAILURE() << kDistinctNames[k] << ": " << card.failure().message();
          continue;
        }
        EXPECT_TRUE(writeCard(*card, pathOf(k), Format::Png).ok()) << kDistinctNames[k];
        pictures[k] = card->picture;
        withTop[k] = card->pngTop != nullptr;
        // A kept art's top is the card's own first rows: its file takes the top as it is.
        if (card->pngTop) {
          const Canvas& picture = card->picture;
          EXPECT_TRUE(threadPngEncoder().fits(*card->pngTop, picture.data(), picture.width(), picture.height(),
                                              picture.width()))
              << kDistinctNames[k];
        }
      }
    };
    {
      std::vector<std::jthread> workers;
      for (unsigned w = 0; w < c.workers; ++w) workers.emplace_back(work);
    }
    for (std::size_t k = 0; k < kDistinctNames.size(); ++k) {
      const std::string& name = kDistinctNames[k];
      ASSERT_TRUE(pictures[k]);
      EXPECT_TRUE(*pictures[k] == alone[k]) << name;
      const std::string file = test_support::readBytes(pathOf(k));
      EXPECT_EQ(file, *encodeCardPicture(alone[k], Format::Png)) << name;
      const QImage read = QImage::fromData(reinterpret_cast<const uchar*>(file.data()), static_cast<int>(file.size()));
      EXPECT_TRUE(toImage(alone[k]) == read.convertToFormat(QImage::Format_RGB32)) << name << ": file's pixels";
      // With room for every art, every name of a shared seed takes its file's top from the kept art.
      if (c.paintings == kDistinctSeeds && ahead.sharedSeeds.contains(seedOf(name))) {
        EXPECT_TRUE(withTop[k]) << name;
      }
    }
    if (c.paintings) {
      EXPECT_EQ(store.paintings(), *c.paintings);
    } else {
      EXPECT_GE(store.paintings(), kDistinctSeeds);
      EXPECT_LE(store.paintings(), kDistinctNames.size());
    }
  }
}

// Paints the names of `list` (distinct names, one a line) in list order
// through a store of `capacity` arts that knows the list; gives the arts
// painted.
std::size_t paintingsOf(const std::string& list, std::size_t capacity, int scale = 1) {
  std::istringstream ahead(list);
  const ListSurvey survey = surveyList(ahead);
  ArtStore store(capacity, &survey);
  std::istringstream names(list);
  std::uint32_t position = 0;
  for (std::string name; std::getline(names, name); ++position) {
    EXPECT_TRUE(store.paint(name, {.threads = 2, .caption = false, .scale = scale}, position).ok()) << name;
  }
  return store.paintings();
}

// A full store of two arts: the art used again latest makes way. Worked out
// by hand: abc paints A (kept for bca), ad paints B (kept for da), ana paints
// C, which is used again at naa, before A's next use (bca) and B's (da): of
// the two kept, B, used again latest, makes way. bca, naa and cab take what is
// kept, da paints B again, aan takes C: 4 arts painted. Were the art used
// again soonest picked instead (A, at bca, before C's next use at naa), C
// would not be kept, and naa and aan would paint it again: 5.
TEST(ArtStore, WhenFullTheArtUsedAgainLatestMakesWay) {
  const std::string list = "abc\nad\nana\nbca\nnaa\ncab\nda\naan\n";
  ASSERT_EQ(seedOf("abc"), seedOf("cab"));
  ASSERT_EQ(seedOf("ad"), seedOf("da"));
  ASSERT_EQ(seedOf("ana"), seedOf("aan"));
  ASSERT_EQ((std::set<std::int32_t>{seedOf("abc"), seedOf("ad"), seedOf("ana")}).size(), 3u);
  EXPECT_EQ(paintingsOf(list, 2), 4u);
}

// How many arts a list shares by default: 25 at the card's own size, 6 at
// twice it, 2 at three times, 1 at four and five times and none above. Seen
// in what is painted: 26 seeds (ab .. az and bz), each used again after the
// other 25 (ba .. za and zb); 25 arts are kept, so bz's alone is not, and is
// painted again for zb: 27 of 52 names painted (with 24 kept 28, with 26 26).
TEST(ArtStoreCapacity, KeepsTwentyFiveArtsAtTheCardsSizeAndFewerLarger) {
  unsetenv(kArtStoreVariable);
  const std::size_t expected[kMaxScale + 1] = {0, 25, 6, 2, 1, 1, 0, 0, 0};
  for (int scale = 1; scale <= kMaxScale; ++scale) EXPECT_EQ(artStoreCapacity(scale), expected[scale]) << scale;
  std::vector<std::string> firsts;
  for (char letter = 'b'; letter <= 'z'; ++letter) firsts.push_back(std::string{'a', letter});
  firsts.push_back("bz");
  std::string list;
  std::set<std::int32_t> seeds;
  for (const std::string& name : firsts) {
    list += name + "\n";
    seeds.insert(seedOf(name));
  }
  for (const std::string& name : firsts) list += std::string{name[1], name[0]} + "\n";
  ASSERT_EQ(seeds.size(), 26u);
  EXPECT_EQ(paintingsOf(list, artStoreCapacity(1)), 27u);
}

TEST(ArtStoreCapacity, FitsTheBudgetAtEveryScaleAndTheEnvironmentOverridesIt) {
  unsetenv(kArtStoreVariable);
  constexpr std::size_t kArtBytes = 700u * 525u * 4u;
  EXPECT_GT(artStoreCapacity(1), 0u) << "cards at their own size share arts";
  for (int scale = 1; scale <= kMaxScale; ++scale) {
    EXPECT_LE(artStoreCapacity(scale) * (kArtBytes * scale * scale / kKeptArtShare), kArtStoreBytes) << scale;
  }
  setenv(kArtStoreVariable, "1", 1);
  EXPECT_EQ(artStoreCapacity(4), 1u);
  setenv(kArtStoreVariable, "0", 1);
  EXPECT_EQ(artStoreCapacity(1), 0u);
  setenv(kArtStoreVariable, "many", 1);
  const std::size_t ignored = artStoreCapacity(1);
  unsetenv(kArtStoreVariable);
  EXPECT_EQ(ignored, artStoreCapacity(1)) << "a value that is no number is ignored";
  unsetenv(kArtStoreVariable);
}

// A kept art is held small: its rows above the greeting as the compressed top
// its cards' files start with, only the rows below as pixels. Measured on
// cards that is a fifth to a half of the art's pixels; an art kept whole
// would double what a list's store holds.
TEST(ArtStore, KeptArtsAreHeldCompressed) {
  const ListSurvey found = survey();
  ArtStore store(16, &found);
  for (std::uint32_t k = 0; k < 3; ++k) ASSERT_TRUE(store.paint(kDistinctNames[k], {}, k).ok()) << kDistinctNames[k];
  ASSERT_EQ(store.kept(), 2u) << "abc's and ad's arts are kept for the names of their seeds; zz's is not";
  EXPECT_GT(store.heldBytes(), 0u);
  EXPECT_LE(store.heldBytes(), store.kept() * artBytes(1) / 2);
}

// Names whose cards are not painted (their files are there) pass their turn:
// an art kept only for them makes way. In a store of one art, "abc" is kept
// for "cba" and "bca"; once they pass, "ad" takes its place and "bc" uses it.
TEST(ArtStore, NamesThatPassLetTheirArtGo) {
  const ListSurvey found = survey();
  const auto paintings = [&found](bool passing) {
    ArtStore store(1, &found);
    EXPECT_TRUE(store.paint("abc", {}, 0).ok());
    if (passing) {
      store.pass("cba", 3);
      store.pass("bca", 6);
    }
    EXPECT_TRUE(store.paint("ad", {}, 1).ok());
    EXPECT_TRUE(store.paint("bc", {}, 4).ok());
    return store.paintings();
  };
  EXPECT_EQ(paintings(true), 2u);
  EXPECT_EQ(paintings(false), 3u);
}

}  // namespace
}  // namespace greetcard
