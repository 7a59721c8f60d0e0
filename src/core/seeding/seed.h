// The seed of a name and the generator seeded from it: everything random in
// a card is drawn after this reset and seeding, so a card depends on its
// seed alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/platform/generator.h"

namespace greetcard {

// Seed of the empty name; every name adds to it.
inline constexpr std::int32_t kSeedBase = 234567;
// Argument of the generator reset that precedes every seeding.
inline constexpr float kResetArgument = -1.0f;

// Seed of an accepted name: 234567 + n x (sum of the codes + n x n), where n is
// the length. The order of the letters plays no part, so anagrams share it.
std::int32_t seedOf(std::string_view acceptedName);

// A generator reset and then re-seeded from `seed`: the one the palette and
// the picture's parameters are drawn from.
Generator seededGenerator(std::int32_t seed);

// The picture of a seed: the state of seededGenerator(seed), which is all of
// the seed that the art depends on (the seeding folds the seed's bits into
// 16 of the state's; 65,427 values in all). Names whose keys are equal have
// the same art, even when their seeds differ.
std::uint32_t pictureKey(std::int32_t seed);

}  // namespace greetcard
