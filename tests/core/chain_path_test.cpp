// The ways of computing the chain: each one this processor can take gives
// the strokes of the plain pixel-by-pixel chain and the same pictures, at any
// thread count, in either stroke order and at a larger scale; the warm-up of
// a piece of the scan takes the sines and cosines of the rows' path.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/synth/art.h"
#include "core/synth/chain_simd.h"
#include "core/synth/row_engine.h"

namespace greetcard {
namespace {

TEST(ChainPathNames, NameEachPathAndNothingElse) {
  for (const ChainPath path : kChainPaths) EXPECT_EQ(chainPathNamed(chainPathName(path)), path);
  EXPECT_EQ(chainPathName(ChainPath::Scalar), "scalar");
  EXPECT_EQ(chainPathName(ChainPath::Avx2), "avx2");
  for (const char* name : {"", "auto", "AVX2", "sse", "scalar "}) EXPECT_FALSE(chainPathNamed(name)) << name;
}

TEST(Rounding, TheCoreRoundsAProductBeforeAddingToIt) { EXPECT_TRUE(multiplyAddRoundsTwice()); }

TEST(ChainPathChoice, TakesOnlyWhatThisProcessorCan) {
  const ChainPath before = chainPath();
  EXPECT_TRUE(chainPathAvailable(ChainPath::Scalar));
  for (const ChainPath path : kChainPaths) {
    ASSERT_EQ(useChainPath(path), chainPathAvailable(path)) << chainPathName(path);
    if (chainPathAvailable(path)) {
      EXPECT_EQ(chainPath(), path);
    }
  }
  useChainPath(before);
}

bool sameStrokes(const PixelStrokes& a, const PixelStrokes& b) {
  const auto same = [](const Stroke& s, const Stroke& t) {
    return s.x0 == t.x0 && s.y0 == t.y0 && s.x1 == t.x1 && s.y1 == t.y1;
  };
  return a.colour == b.colour && same(a.first, b.first) && same(a.second, b.second);
}

// The reference: runPixel at every position, in scan order.
std::vector<PixelStrokes> pixelByPixel(const Recipe& recipe) {
  std::vector<PixelStrokes> out;
  out.reserve(kScanPositions);
  PixelFields f = startFields(recipe.palette);
  for (int j = 0; j < kScanRows; ++j) {
    for (int i = 0; i < kScanColumns; ++i) out.push_back(runPixel(f, recipe.params, recipe.palette, i, j));
  }
  return out;
}

// Each path this processor can take, made the chain's path for one test.
class EveryPath : public ::testing::TestWithParam<ChainPath> {
 protected:
  void SetUp() override {
    before_ = chainPath();
    if (!useChainPath(GetParam())) GTEST_SKIP() << "this processor cannot take " << chainPathName(GetParam());
  }
  void TearDown() override { useChainPath(before_); }
  ChainPath before_ = ChainPath::Scalar;
};

// Shape formulas 1, 6, 7, 11, 14 and 15 (11 and 15 fail and carry their
// value on), every channel set, blend formulas 1, 3 and 4.
const char* const kNames[] = {"ava", "ula", "maja", "ana", "petra", "alja"};

TEST_P(EveryPath, GivesTheStrokesOfThePixelByPixelChain) {
  for (const char* name : kNames) {
    const Recipe recipe = makeRecipe(name);
    const std::vector<PixelStrokes> expected = pixelByPixel(recipe);
    for (unsigned threads : {1u, 3u}) {
      const std::vector<PixelStrokes> got = scanStrokes(recipe, threads);
      ASSERT_EQ(got.size(), expected.size());
      std::size_t n = 0;
      while (n < got.size() && sameStrokes(got[n], expected[n])) ++n;
      EXPECT_EQ(n, got.size()) << name << " on " << threads << " threads differs at position " << n;
    }
  }
}

TEST_P(EveryPath, PaintsTheScalarPicturesInEveryOrderAndScale) {
  struct Case {
    const char* name;
    int scale;
  };
  for (const Case c : {Case{"ana", 1}, Case{"alja", 1}, Case{"petra", 2}}) {
    const Recipe recipe = makeRecipe(c.name);
    useChainPath(ChainPath::Scalar);
    const Canvas expected = paintArt(recipe, {.threads = 1, .scale = c.scale, .order = StrokeOrder::Forward});
    useChainPath(GetParam());
    EXPECT_TRUE(paintArt(recipe, {.threads = 1, .scale = c.scale}) == expected) << c.name;
    EXPECT_TRUE(paintArt(recipe, {.threads = 2, .scale = c.scale}) == expected) << c.name << " on 2 threads";
    EXPECT_TRUE(paintArt(recipe, {.threads = 1, .scale = c.scale, .order = StrokeOrder::Forward}) == expected)
        << c.name << " forward";
  }
}

// A piece of the scan warms up position by position with polarStep; its
// fields must be those of the path's rows, or the piece would start from
// other carried values than the whole scan has.
TEST_P(EveryPath, WarmUpStepMeetsTheRowsFields) {
  const Recipe recipe = makeRecipe("alja");
  const ScanGeometry card;
  RowChain rows(recipe.params, recipe.palette, card);
  PixelFields byRows = startFields(recipe.palette);
  std::vector<PixelStrokes> out(static_cast<std::size_t>(card.columns));
  PixelFields byStep = byRows;
  for (int j = 0; j < 3; ++j) {
    rows.runRow(byRows, j, 0, card.columns, out.data());
    for (int i = 0; i < card.columns; ++i) {
      byStep.x = card.planeX(i);
      byStep.y = card.planeY(j);
      PixelTrig t;
      polarStep(GetParam(), byStep, recipe.params, card.orbitStep(recipe.params.korakfi1), t);
      const Formulas formulas = formulasOf(recipe.params);
      shapeval(byStep, formulas.shape, t);
      channels(byStep, recipe.params, formulas.channelSet, t);
      mixcolor(byStep, formulas.blend, t);
      limitBarva(byStep);
    }
    // Bit for bit: the same doubles, not merely close ones.
    for (const auto& [what, a, b] : {std::tuple{"fi1", byStep.fi1, byRows.fi1}, std::tuple{"fit", byStep.fit, byRows.fit},
                                     std::tuple{"r", byStep.r, byRows.r}, std::tuple{"fi", byStep.fi, byRows.fi},
                                     std::tuple{"ba", byStep.ba, byRows.ba}, std::tuple{"barva", byStep.barva, byRows.barva},
                                     std::tuple{"re", byStep.re, byRows.re}, std::tuple{"bl", byStep.bl, byRows.bl}}) {
      EXPECT_EQ(a, b) << what << " after row " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, EveryPath, ::testing::ValuesIn(kChainPaths),
                         [](const auto& info) { return std::string(chainPathName(info.param)); });

}  // namespace
}  // namespace greetcard
