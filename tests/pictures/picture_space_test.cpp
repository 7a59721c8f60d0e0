// The space of distinct pictures: the names that stand for them, the fold
// that decides a picture, and samples spread over the space.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "core/seeding/name.h"
#include "core/seeding/seed.h"
#include "core/synth/art.h"
#include "picture_space.h"

namespace greetcard::pictures {
namespace {

// The number of distinct folds that accepted names reach.
constexpr std::size_t kDistinctPictures = 65427;

const std::vector<Picture>& space() {
  static const std::vector<Picture> all = pictureSpace();
  return all;
}

// Position of a fold in the space.
std::size_t indexOf(std::uint16_t fold) {
  const auto at = std::lower_bound(space().begin(), space().end(), fold,
                                   [](const Picture& p, std::uint16_t f) { return p.fold < f; });
  return static_cast<std::size_t>(at - space().begin());
}

int letterSum(const std::string& name) {
  return std::accumulate(name.begin(), name.end(), 0, [](int sum, char c) { return sum + c; });
}

struct NameCase {
  int length, sum;
  const char* name;  // "" where no name has that length and sum (besides length 0)
};

TEST(FirstName, IsTheLexicographicallyFirstOfItsLengthAndSum) {
  const NameCase cases[] = {
      {0, 0, ""},       {1, 32, " "},      {1, 97, "a"},    {1, 98, "b"},      {1, 122, "z"},
      {2, 64, "  "},    {2, 129, " a"},    {2, 131, " c"},  {2, 200, "ag"},    {2, 244, "zz"},
      {3, 186, "  z"},  {3, 226, " aa"},   {3, 366, "zzz"}, {1, 50, ""},       {1, 123, ""},
      {2, 65, ""},      {2, 155, ""},      {2, 245, ""},    {3, 95, ""},       {3, 195, ""},
      {3, 161, "  a"},
  };
  for (const NameCase& c : cases) {
    const std::string name = firstNameWith(c.length, c.sum);
    EXPECT_EQ(name, c.name) << "length " << c.length << ", sum " << c.sum;
    if (!name.empty()) {
      EXPECT_EQ(static_cast<int>(name.size()), c.length);
      EXPECT_EQ(letterSum(name), c.sum);
    }
  }
}

TEST(Space, HoldsEveryDistinctPictureOnceWithAnAcceptedNameOfItsFold) {
  ASSERT_EQ(space().size(), kDistinctPictures);
  for (std::size_t k = 0; k < space().size(); ++k) {
    const Picture& p = space()[k];
    if (k > 0) {
      ASSERT_LT(space()[k - 1].fold, p.fold);
    }
    ASSERT_FALSE(checkName(p.name).has_value()) << '"' << p.name << '"';
    ASSERT_EQ(foldOf(seedOf(p.name)), p.fold) << '"' << p.name << '"';
  }
}

// The whole check rests on this: names of different seeds but one fold paint
// the same art, and another fold paints another.
TEST(Space, NamesOfOneFoldPaintTheSameArt) {
  std::map<std::uint16_t, std::string> firstOfFold;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int length = 1; length <= 40 && pairs.size() < 2; ++length) {
    for (int sum = 32 * length; sum <= 122 * length && pairs.size() < 2; ++sum) {
      const std::string name = firstNameWith(length, sum);
      if (name.empty()) continue;
      const auto [at, inserted] = firstOfFold.try_emplace(foldOf(seedOf(name)), name);
      if (!inserted && seedOf(at->second) != seedOf(name)) pairs.emplace_back(at->second, name);
    }
  }
  ASSERT_EQ(pairs.size(), 2u);
  for (const auto& [a, b] : pairs) {
    EXPECT_TRUE(paintArt(makeRecipe(a)) == paintArt(makeRecipe(b))) << '"' << a << "\" and \"" << b << '"';
  }
  EXPECT_FALSE(paintArt(makeRecipe(pairs[0].first)) == paintArt(makeRecipe(pairs[1].first)));
}

TEST(Sample, IsSpreadOverTheSpaceInFoldOrder) {
  const std::size_t size = space().size();
  struct Case {
    std::size_t count, offset;
  };
  for (const Case c : {Case{1, 0}, Case{7, 0}, Case{300, 0}, Case{300, 1}, Case{300, 217}, Case{size - 1, 5},
                       Case{size, 0}, Case{size + 5, 3}}) {
    const std::vector<Picture> sample = spreadSample(space(), c.count, c.offset);
    ASSERT_EQ(sample.size(), std::min(c.count, size)) << c.count;
    std::set<std::uint16_t> folds;
    std::size_t widestGap = 0;
    for (std::size_t k = 0; k < sample.size(); ++k) {
      if (k > 0) {
        EXPECT_LT(sample[k - 1].fold, sample[k].fold) << c.count << " from " << c.offset;
        widestGap = std::max(widestGap, indexOf(sample[k].fold) - indexOf(sample[k - 1].fold));
      }
      folds.insert(sample[k].fold);
    }
    if (c.count < size) {
      // The offset's picture is in it, and neighbours stand about size / count apart.
      EXPECT_TRUE(folds.count(space()[c.offset % size].fold)) << c.count << " from " << c.offset;
      EXPECT_LE(widestGap, size / c.count + 1) << c.count << " from " << c.offset;
    }
  }
  // Other offsets, other pictures.
  const std::vector<Picture> a = spreadSample(space(), 300, 0), b = spreadSample(space(), 300, 1);
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NE(a[k].fold, b[k].fold);
}

}  // namespace
}  // namespace greetcard::pictures
