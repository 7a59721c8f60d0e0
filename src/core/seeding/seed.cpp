/*
 * Derives a name's seed, the generator reset and then seeded from it, and that generator's state,
 * which serves as the picture key.
 */
#include "core/seeding/seed.h"

namespace greetcard {

std::int32_t seedOf(std::string_view acceptedName) {
  const auto dolz = static_cast<std::int32_t>(acceptedName.size());
  std::int32_t sum = 0;
  // Each byte adds its code plus n, so "ab" gives 97+2=99, then 99+98+2=199.
  for (const char ch : acceptedName) sum = (sum + static_cast<unsigned char>(ch)) + dolz;
  return kSeedBase + dolz * sum;
}

Generator seededGenerator(std::int32_t seed) {
  Generator rnd;
  rnd.reset(kResetArgument);
  rnd.randomize(seed);
  return rnd;
}

std::uint32_t pictureKey(std::int32_t seed) { return seededGenerator(seed).state(); }

}  // namespace greetcard
