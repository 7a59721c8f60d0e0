#include "card/art_store.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "card/guarded.h"
#include "core/platform/in_quotes.h"
#include "core/platform/whole_number.h"
#include "core/seeding/seed.h"

namespace greetcard {
namespace {

// Most arts the environment variable may ask for.
constexpr std::size_t kMaxStoredArts = 4096;
constexpr std::size_t kBytesPerPixel = sizeof(std::uint32_t);

}  // namespace

// An art painted once for the names of one seed, held small: its top rows
// (cardPngTopRows) as a compressed PNG top, the rows below them as pixels.
class SharedPainting {
 public:
  // `top` holds the art's top rows (PngEncoder::makeTop).
  SharedPainting(const Canvas& art, const PngTop& top)
      : top_(top.withoutPixels()),
        below_(art.data() + static_cast<std::size_t>(top.rows()) * static_cast<std::size_t>(art.width()),
               art.data() + static_cast<std::size_t>(art.height()) * static_cast<std::size_t>(art.width())) {}
  SharedPainting(const SharedPainting&) = delete;
  SharedPainting& operator=(const SharedPainting&) = delete;

  // The art read back into a new canvas, and the PNG top told by its pixels,
  // which fits every card printed on a copy of it. Throws what
  // PngEncoder::readTop throws.
  std::pair<std::shared_ptr<const Canvas>, std::shared_ptr<const PngTop>> read() const {
    const int width = top_.width();
    const auto belowRows = static_cast<int>(below_.size() / static_cast<std::size_t>(width));
    auto art = std::make_shared<Canvas>(width, top_.rows() + belowRows);
    std::copy(below_.begin(), below_.end(),
              art->data() + static_cast<std::size_t>(top_.rows()) * static_cast<std::size_t>(width));
    auto top = std::make_shared<const PngTop>(
        threadPngEncoder().readTop(top_, std::shared_ptr<std::uint32_t>(art, art->data()), width));
    return {std::move(art), std::move(top)};
  }

  // The memory it holds: the compressed top and the rows below.
  std::size_t bytes() const { return top_.bytes() + below_.size() * sizeof(std::uint32_t); }

 private:
  PngTop top_;                        // without pixels
  std::vector<std::uint32_t> below_;  // the rows from top_.rows() down, as many as the art's width a row
};

std::size_t artBytes(int scale) {
  const ScanGeometry geometry(scale);
  return static_cast<std::size_t>(geometry.width) * static_cast<std::size_t>(geometry.height) * kBytesPerPixel;
}

std::size_t keptArtBytes(int scale) { return artBytes(scale) / kKeptArtShare; }

ListSurvey surveyList(std::istream& list, const ListWalk::Keep& keep) {
  ListSurvey survey;
  ListWalk walk(list, keep);
  std::unordered_map<std::int32_t, std::vector<std::uint32_t>> uses;
  while (const auto item = walk.take()) {
    if (item->refused() || item->repeated()) continue;
    uses[seedOf(item->entry.name)].push_back(item->position);
  }
  const ListWalk::Counts counts = walk.counts();
  survey.entries = counts.taken;
  survey.distinctNames = counts.distinct;
  survey.distinctSeeds = uses.size();
  for (auto& [seed, positions] : uses) {
    if (positions.size() > 1) survey.sharedSeeds.emplace(seed, std::move(positions));
  }
  return survey;
}

std::size_t artStoreCapacity(int scale) {
  if (const char* asked = std::getenv(kArtStoreVariable)) {
    if (const auto value = wholeNumber(asked, 0, kMaxStoredArts)) return static_cast<std::size_t>(*value);
  }
  return kArtStoreBytes / keptArtBytes(scale);
}

ArtStore::ArtStore(std::size_t capacity, const ListSurvey* survey)
    : capacity_(survey ? capacity : std::min(capacity, kRecentArts)), survey_(survey) {}

std::size_t ArtStore::kept() const {
  const std::lock_guard lock(mutex_);
  return held_.size();
}

std::size_t ArtStore::heldBytes() const {
  const std::lock_guard lock(mutex_);
  std::size_t bytes = 0;
  for (const auto& [seed, held] : held_) {
    if (held.art.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;  // being painted
    try {
      bytes += held.art.get()->bytes();
    } catch (...) {
      // A painting that failed holds nothing; it is let go by its painter.
    }
  }
  return bytes;
}

std::uint32_t ArtStore::nextUseAfter(std::int32_t seed, std::uint32_t position) {
  if (!survey_) return position;  // unknown: any art may be used again
  const auto shared = survey_->sharedSeeds.find(seed);
  if (shared == survey_->sharedSeeds.end()) return kNoMoreUse;
  const std::vector<std::uint32_t>& positions = shared->second;
  std::size_t& cursor = cursor_[seed];
  // Two workers may ask a little out of list order; a use already passed
  // only costs a painting, never a wrong picture.
  while (cursor < positions.size() && positions[cursor] <= position) ++cursor;
  return cursor < positions.size() ? positions[cursor] : kNoMoreUse;
}

std::uint32_t ArtStore::nextUse(std::int32_t seed) const {
  const auto shared = survey_->sharedSeeds.find(seed);
  const auto cursor = cursor_.find(seed);
  if (shared == survey_->sharedSeeds.end() || cursor == cursor_.end() || cursor->second >= shared->second.size()) {
    return kNoMoreUse;
  }
  return shared->second[cursor->second];
}

bool ArtStore::makeRoom(std::uint32_t next) {
  if (capacity_ == 0 || next == kNoMoreUse) return false;
  if (held_.size() < capacity_) return true;
  // Full: the art whose next use is latest makes way (Belady's rule, which
  // paints least), or, for a stream, the least recently used one.
  auto victim = held_.begin();
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (survey_ ? nextUse(it->first) > nextUse(victim->first) : it->second.lastUse < victim->second.lastUse) {
      victim = it;
    }
  }
  if (survey_ && nextUse(victim->first) <= next) return false;  // the new art is the one needed latest
  held_.erase(victim);
  return true;
}

void ArtStore::pass(std::string_view acceptedName, std::uint32_t position) {
  if (capacity_ == 0 || !survey_) return;
  const std::int32_t seed = seedOf(acceptedName);
  const std::lock_guard lock(mutex_);
  if (nextUseAfter(seed, position) == kNoMoreUse) held_.erase(seed);
}

Outcome<Card> ArtStore::paint(std::string_view name, const CardOptions& options, std::uint32_t position) {
  if (capacity_ == 0) {
    // Nothing is kept: the card painted alone.
    Outcome<Card> card = paintCard(name, options);
    if (card) ++paintings_;
    return card;
  }
  if (auto accepted = acceptName(name); !accepted) return accepted.failure();
  if (auto checked = checkCardOptions(options); !checked) return checked.failure();
  return guarded("paint", "the card of " + inQuotes(name),
                 [&]() -> Outcome<Card> { return paintAccepted(name, options, position); });
}

Card ArtStore::paintAccepted(std::string_view name, const CardOptions& options, std::uint32_t position) {
  Card card{makeRecipe(name), Canvas(0, 0)};
  const ArtOptions art{.threads = options.threads, .scale = options.scale, .progress = options.progress};
  const std::int32_t seed = card.recipe.seed;
  SharedArt shared;
  std::promise<std::shared_ptr<const SharedPainting>> painting;
  bool painter = false;
  {
    const std::lock_guard lock(mutex_);
    const std::uint32_t next = nextUseAfter(seed, position);
    if (const auto held = held_.find(seed); held != held_.end()) {
      shared = held->second.art;
      held->second.lastUse = ++clock_;
      if (next == kNoMoreUse) held_.erase(held);
    } else if (makeRoom(next)) {
      shared = painting.get_future().share();
      held_.emplace(seed, Held{shared, ++clock_});
      painter = true;
    }
  }
  if (!shared.valid()) {
    // Not kept: painted for this card alone.
    ++paintings_;
    card.picture = paintArt(card.recipe, art);
  } else if (painter) {
    // The painter compresses the art's top rows, which its own file starts with, and keeps them with the rows
    // below for the names to come.
    std::shared_ptr<const Canvas> painted;
    std::shared_ptr<const PngTop> top;
    try {
      painted = std::make_shared<const Canvas>(paintArt(card.recipe, art));
      ++paintings_;
      const auto topRows = cardPngTopRows(painted->width(), painted->height());
      if (!topRows) {
        throw std::logic_error("an art of " + std::to_string(painted->width()) + " x " +
                               std::to_string(painted->height()) + " pixels has no top rows");
      }
      top = std::make_shared<const PngTop>(threadPngEncoder().makeTop(
          std::shared_ptr<const std::uint32_t>(painted, painted->data()), painted->width(), *topRows,
          painted->width()));
      painting.set_value(std::make_shared<const SharedPainting>(*painted, *top));
    } catch (...) {
      {
        const std::lock_guard lock(mutex_);
        held_.erase(seed);  // the next name of this seed paints it again
      }
      painting.set_exception(std::current_exception());
      throw;
    }
    card.picture = *painted;
    card.pngTop = std::move(top);
  } else {
    auto [read, top] = shared.get()->read();  // shared.get() throws what the painting threw
    card.picture = *read;
    card.pngTop = std::move(top);
  }
  printCardGreeting(card.picture, name, options);
  return card;
}

}  // namespace greetcard
