#include "picture_space.h"

#include <algorithm>
#include <unordered_map>

#include "core/seeding/name.h"
#include "core/seeding/seed.h"

namespace greetcard::pictures {
namespace {

constexpr int kBlankCode = ' ';
constexpr int kFirstLetterCode = 'a';
constexpr int kLastLetterCode = 'z';
// The generator's state after the re-seed keeps its low 8 bits; the fold
// stands in the 16 bits above them.
constexpr int kFoldShift = 8;
constexpr std::uint32_t kFoldMask = 0xFFFFu;

int floorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int ceilDiv(int a, int b) { return -floorDiv(-a, b); }

// Whether some accepted name of `length` characters has codes summing to
// `letterSum`. With b blanks the letters give any sum from a x (length - b) to
// z x (length - b), so the sum is reachable when some whole b in 0..length has
// a (length - b) + blank x b <= letterSum <= z (length - b) + blank x b.
bool reachable(int length, int letterSum) {
  if (length < 0) return false;
  const int fewest = std::max(0, ceilDiv(kFirstLetterCode * length - letterSum, kFirstLetterCode - kBlankCode));
  const int most = std::min(length, floorDiv(kLastLetterCode * length - letterSum, kLastLetterCode - kBlankCode));
  return fewest <= most;
}

}  // namespace

std::uint16_t foldOf(std::int32_t seed) {
  return static_cast<std::uint16_t>((seededGenerator(seed).state() >> kFoldShift) & kFoldMask);
}

std::string firstNameWith(int length, int letterSum) {
  if (length < 0 || !reachable(length, letterSum)) return {};
  std::string name;
  int rest = letterSum;
  for (int left = length; left > 0; --left) {
    // The smallest character that leaves a sum the other characters can reach.
    int pick = kBlankCode;
    if (!reachable(left - 1, rest - kBlankCode)) {
      pick = kFirstLetterCode;
      while (!reachable(left - 1, rest - pick)) ++pick;
    }
    name += static_cast<char>(pick);
    rest -= pick;
  }
  return name;
}

std::vector<Picture> pictureSpace() {
  std::unordered_map<std::uint16_t, std::string> first;
  const int maxLength = static_cast<int>(kMaxNameLength);
  for (int length = 0; length <= maxLength; ++length) {
    for (int letterSum = kBlankCode * length; letterSum <= kLastLetterCode * length; ++letterSum) {
      if (!reachable(length, letterSum)) continue;
      const std::string name = firstNameWith(length, letterSum);
      first.try_emplace(foldOf(seedOf(name)), name);
    }
  }
  std::vector<Picture> space;
  space.reserve(first.size());
  for (auto& [fold, name] : first) space.push_back({fold, std::move(name)});
  std::sort(space.begin(), space.end(), [](const Picture& a, const Picture& b) { return a.fold < b.fold; });
  return space;
}

std::vector<Picture> spreadSample(const std::vector<Picture>& space, std::size_t count, std::size_t offset) {
  if (count >= space.size()) return space;
  std::vector<Picture> sample;
  sample.reserve(count);
  for (std::size_t k = 0; k < count; ++k) sample.push_back(space[(k * space.size() / count + offset) % space.size()]);
  std::sort(sample.begin(), sample.end(), [](const Picture& a, const Picture& b) { return a.fold < b.fold; });
  return sample;
}

}  // namespace greetcard::pictures
