// LargeAllocator, which holds a canvas' pixels: below kLargeBytes the
// ordinary heap, from it on memory aligned for huge pages, and each given
// back the way it came (under AddressSanitizer a free of the wrong kind is
// reported). Canvases that move between the two kinds by copying keep their
// pixels.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/canvas.h"
#include "core/platform/large_buffer.h"

namespace greetcard {
namespace {

using Pixels = std::vector<std::uint32_t, LargeAllocator<std::uint32_t>>;
constexpr std::size_t kPixelsAtThreshold = kLargeBytes / sizeof(std::uint32_t);
constexpr int kCardWidth = 700, kCardHeight = 525;
#ifdef __linux__
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
#endif

struct SizeCase {
  const char* label;
  std::size_t pixels;
  bool large;
};

class LargeAllocatorSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(LargeAllocatorSizes, EveryPixelIsKeptAndLargeOnesLieOnHugePageBounds) {
  const SizeCase& c = GetParam();
  Pixels pixels(c.pixels);
  for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<std::uint32_t>(k * 2654435761u);
  const Pixels copy = pixels;
  EXPECT_EQ(copy, pixels);
  if (!pixels.empty()) {
    EXPECT_EQ(pixels.back(), static_cast<std::uint32_t>((c.pixels - 1) * 2654435761u));
  }
#ifdef __linux__
  if (c.large) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels.data()) % kHugePage, 0u) << "not aligned for huge pages";
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeAllocatorSizes,
    ::testing::Values(SizeCase{"empty", 0, false}, SizeCase{"one_pixel", 1, false},
                      SizeCase{"just_below", kPixelsAtThreshold - 1, false},
                      SizeCase{"at_the_threshold", kPixelsAtThreshold, true},
                      SizeCase{"a_card", static_cast<std::size_t>(kCardWidth) * kCardHeight, true},
                      SizeCase{"a_card_at_scale_3", static_cast<std::size_t>(kCardWidth) * kCardHeight * 9, true}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.label); });

TEST(LargeAllocatorTest, CanvasesCopiedAcrossBothKindsOfMemoryKeepTheirPixels) {
  // A small canvas takes a card's pixels and gives them back: each copy
  // frees memory of one kind and takes the other.
  Canvas card(kCardWidth, kCardHeight, kWhite);
  card.setPixel(kCardWidth - 1, kCardHeight - 1, kBlack);
  const Canvas cardBefore = card;
  Canvas small(2, 2, kWhite);
  small.setPixel(1, 1, kBlack);
  const Canvas smallBefore = small;
  small = card;
  EXPECT_EQ(small, cardBefore);
  small = smallBefore;
  EXPECT_EQ(small, smallBefore);
  card = small;
  EXPECT_EQ(card, smallBefore);
}

}  // namespace
}  // namespace greetcard
