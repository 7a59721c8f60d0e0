// The space of distinct pictures. A card's art depends on its seed only
// through the generator's state after the re-seed, and that re-seed keeps 16
// bits of the seed (the fold of the high half of the seed as a double): every
// name whose seed has the same fold has the same art. The seed depends only on
// the name's length and letter sum, so the whole space is found by walking
// every accepted length and every letter sum a name of that length can have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace greetcard::pictures {

// One distinct picture: the fold that decides it and a name that paints it.
struct Picture {
  std::uint16_t fold;
  std::string name;  // the shortest name with this fold, of the smallest letter sum, lexicographically first
};

// The 16 bits of `seed` the art depends on (read from the seeded generator).
std::uint16_t foldOf(std::int32_t seed);

// Every distinct picture, ordered by fold.
std::vector<Picture> pictureSpace();

// The lexicographically first accepted name of `length` characters whose
// character codes sum to `letterSum`; empty when there is none.
std::string firstNameWith(int length, int letterSum);

// `count` pictures spread evenly over the space (all of it when count is at
// least its size), in fold order: pictures k x size / count + offset (modulo
// the size) for k = 0..count-1, so that samples of other offsets hold other
// pictures.
std::vector<Picture> spreadSample(const std::vector<Picture>& space, std::size_t count, std::size_t offset = 0);

}  // namespace greetcard::pictures
