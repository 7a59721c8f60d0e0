// Cards made by an independent implementation of the same rules: for each
// name, its recipe must match textually and every pixel of its caption-less
// art must match, on one thread and on several. Together the names use shape
// formulas 2, 3, 4, 5, 9, 11 and 12, channel sets 2 and 3 and every blend
// formula.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "card/card.h"
#include "card/recipe_json.h"
#include "picture_space.h"
#include "reference_file.h"

namespace greetcard {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string goldenPath(const std::string& name, const char* suffix) {
  return std::string(GREETCARD_GOLDEN_DIR) + "/" + name + suffix;
}

class Golden : public ::testing::TestWithParam<const char*> {};

TEST_P(Golden, RecipeMatchesTextually) {
  const std::string name = GetParam();
  std::string expected = readFile(goldenPath(name, "-recipe.json"));
  ASSERT_FALSE(expected.empty());
  while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
  EXPECT_EQ(recipeJson(makeRecipe(name)), expected);
}

// The known art of `name`, as 32-bit pixels of the card's size.
void readKnownArt(const std::string& name, QImage& art) {
  art = QImage(QString::fromStdString(goldenPath(name, "-art.png")));
  ASSERT_FALSE(art.isNull()) << name;
  art = art.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(art.width(), kWidth) << name;
  ASSERT_EQ(art.height(), kHeight) << name;
}

TEST_P(Golden, ArtMatchesEveryPixel) {
  const std::string name = GetParam();
  QImage golden;
  ASSERT_NO_FATAL_FAILURE(readKnownArt(name, golden));
  const Recipe recipe = makeRecipe(name);
  for (unsigned threads : {1u, 2u, 3u}) {
    const Canvas art = paintArt(recipe, {.threads = threads});
    int mismatches = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < kHeight; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(golden.constScanLine(y));
      for (int x = 0; x < kWidth; ++x) {
        if ((row[x] | kBlack) != static_cast<std::uint32_t>(art.pixel(x, y))) {
          if (mismatches++ == 0) firstX = x, firstY = y;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << name << " on " << threads << " threads, first at (" << firstX << ", " << firstY
                             << ")";
  }
}

// The reference of every picture's digest starts from these pictures: the
// digest it keeps for each name's fold is the digest of the known art, so the
// whole-space check compares against pictures known to be right.
TEST_P(Golden, ReferenceKeepsTheDigestOfTheKnownArt) {
  const std::string name = GetParam();
  QImage golden;
  ASSERT_NO_FATAL_FAILURE(readKnownArt(name, golden));
  Canvas known(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(golden.constScanLine(y));
    for (int x = 0; x < kWidth; ++x) known.setPixel(x, y, static_cast<std::int64_t>(row[x] | kBlack));
  }
  static const pictures::Reference reference = pictures::readReference(GREETCARD_PICTURE_REFERENCE);
  const std::uint16_t fold = pictures::foldOf(makeRecipe(name).seed);
  const auto at = std::lower_bound(reference.folds.begin(), reference.folds.end(), fold);
  ASSERT_TRUE(at != reference.folds.end() && *at == fold) << name << "'s fold " << fold << " is not in the reference";
  EXPECT_EQ(reference.digests[at - reference.folds.begin()], pictures::digestOf(known)) << name;
}

INSTANTIATE_TEST_SUITE_P(Names, Golden,
                         ::testing::Values("ana", "filip", "tomaz", "spela", "natasa", "katja", "matic"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace greetcard
