// The walk through a list: entries handed out once each, in list order, a
// name met before told by the line it was first on, distinct accepted names
// numbered in order, the counts; a filter leaves an entry out of all of them
// alike; several workers taking at once get every entry once.
#include "core/seeding/list_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace greetcard {
namespace {

// Lines 1..8 (line 3 empty): two repeats, one refused line.
constexpr const char* kList = "ana\nbob\n\nana\nAbc\nbob\ncarl\ndan\n";

// What the walk said of an entry: its line, its name ("!" for a refused
// line), the line of its first use (0 for a first use) and its position.
struct Seen {
  std::size_t line;
  std::string name;
  std::size_t firstLine;
  std::uint32_t position;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "line " << s.line << " '" << s.name << "' first " << s.firstLine << " position " << s.position;
}

std::vector<Seen> walkAll(ListWalk& walk) {
  std::vector<Seen> seen;
  while (const auto item = walk.take()) {
    walk.started(*item);
    seen.push_back({item->entry.line, item->refused() ? "!" : item->entry.name, item->firstLine.value_or(0),
                    item->refused() || item->repeated() ? 0u : item->position});
  }
  return seen;
}

TEST(ListWalk, HandsOutEachEntryOnceWithRepeatsAndPositions) {
  struct Case {
    const char* label;
    ListWalk::Keep keep;
    std::vector<Seen> expected;
    ListWalk::Counts counts;  // after every entry was begun
  };
  const Case cases[] = {
      {"every entry", {},
       {{1, "ana", 0, 0}, {2, "bob", 0, 1}, {4, "ana", 1, 0}, {5, "!", 0, 0}, {6, "bob", 2, 0}, {7, "carl", 0, 2},
        {8, "dan", 0, 3}},
       {.taken = 7, .distinct = 4, .started = 7, .refused = 1, .duplicates = 2}},
      // A filter that passes over the even lines: line 2's bob is never met,
      // so line 6's is a first use.
      {"odd lines", [](const NameListEntry& e) { return e.line % 2 == 1; },
       {{1, "ana", 0, 0}, {5, "!", 0, 0}, {7, "carl", 0, 1}},
       {.taken = 3, .distinct = 2, .started = 3, .refused = 1, .duplicates = 0}},
      // A refused line has no name, so no b either.
      {"names without b", [](const NameListEntry& e) { return e.name.find('b') == std::string::npos; },
       {{1, "ana", 0, 0}, {4, "ana", 1, 0}, {5, "!", 0, 0}, {7, "carl", 0, 1}, {8, "dan", 0, 2}},
       {.taken = 5, .distinct = 3, .started = 5, .refused = 1, .duplicates = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::istringstream list(kList);
    ListWalk walk(list, c.keep);
    EXPECT_FALSE(walk.empty());
    EXPECT_EQ(walkAll(walk), c.expected);
    const ListWalk::Counts counts = walk.counts();
    EXPECT_EQ(counts.taken, c.counts.taken);
    EXPECT_EQ(counts.distinct, c.counts.distinct);
    EXPECT_EQ(counts.started, c.counts.started);
    EXPECT_EQ(counts.refused, c.counts.refused);
    EXPECT_EQ(counts.duplicates, c.counts.duplicates);
    EXPECT_TRUE(walk.ended());
    std::istringstream again(kList);
    EXPECT_EQ(ListWalk(again, c.keep).countRest(), c.expected.size());
  }
}

TEST(ListWalk, CountsWhatWasNotStartedAndWhatIsLeft) {
  std::istringstream list(kList);
  ListWalk walk(list);
  ASSERT_FALSE(walk.empty());  // reads the first entry ahead; it is still handed out
  const auto first = walk.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->entry.name, "ana");
  walk.started(*first);
  ASSERT_TRUE(walk.take());  // taken, never begun
  // One taken and not begun, five unread.
  EXPECT_EQ(walk.notStarted(), 6u);
  EXPECT_FALSE(walk.take());
}

TEST(ListWalk, AListWithoutEntriesToHandOutIsEmpty) {
  struct Case {
    const char* label;
    std::string text;
    ListWalk::Keep keep;
  };
  const Case cases[] = {
      {"no bytes", "", {}},
      {"empty lines and a byte-order mark", "\xEF\xBB\xBF\r\n\n\r\n", {}},
      {"every entry left out", "ana\nbob\n", [](const NameListEntry&) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::istringstream list(c.text);
    ListWalk walk(list, c.keep);
    EXPECT_TRUE(walk.empty());
    EXPECT_FALSE(walk.take());
    EXPECT_EQ(walk.countRest(), 0u);
  }
}

TEST(ListWalk, WorkersTakingAtOnceGetEveryEntryOnce) {
  constexpr int kNames = 2000;
  std::string text;
  for (int n = 0; n < kNames; ++n) text += std::string(1 + n % 7, static_cast<char>('a' + n % 26)) + "\n";
  std::istringstream list(text);
  ListWalk walk(list);
  std::mutex mutex;
  std::vector<std::size_t> lines;
  std::vector<std::uint32_t> positions;
  {
    std::vector<std::jthread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&] {
        while (const auto item = walk.take()) {
          walk.started(*item);
          const std::lock_guard lock(mutex);
          lines.push_back(item->entry.line);
          if (!item->repeated()) positions.push_back(item->position);
        }
      });
    }
  }
  std::sort(lines.begin(), lines.end());
  std::sort(positions.begin(), positions.end());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kNames));
  for (int n = 0; n < kNames; ++n) EXPECT_EQ(lines[n], static_cast<std::size_t>(n + 1));
  const ListWalk::Counts counts = walk.counts();
  ASSERT_EQ(positions.size(), counts.distinct);
  for (std::size_t k = 0; k < positions.size(); ++k) EXPECT_EQ(positions[k], k);
  EXPECT_EQ(counts.distinct + counts.duplicates, static_cast<std::size_t>(kNames));
  EXPECT_EQ(counts.started, static_cast<std::size_t>(kNames));
}

}  // namespace
}  // namespace greetcard
