// A walk through a mailing list: hands out its entries one at a time (to
// several workers at once), recognises a name met before, numbers the
// distinct accepted names in list order and counts what it handed out.
// Whatever walks a list for a list run (the run itself, the first pass that
// finds shared pictures, the count of a progress total or of the names left
// after a stop) walks it through here, so that an entry left out by a filter
// is left out of every one of them alike. Its lines are read by
// NameListReader, as are those of a check of manifests, which takes every
// line of the list, whatever shard it is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/seeding/name_list.h"

namespace greetcard {

// One entry of a list as a walk hands it out.
struct ListItem {
  NameListEntry entry;                    // the line number, and the name or why the line is refused
  std::optional<std::size_t> firstLine;   // a name met before: the line it was first on
  std::uint32_t position = 0;             // a distinct accepted name: its place among them, from 0

  bool refused() const { return entry.problem.has_value(); }
  bool repeated() const { return firstLine.has_value(); }
};

class ListWalk {
 public:
  // Which entries of the list the walk hands out; the others are passed over
  // as if the list did not hold them. Every entry is kept when none is given.
  using Keep = std::function<bool(const NameListEntry& entry)>;

  // Walks the list in `in`, which must outlive the walk.
  explicit ListWalk(std::istream& in, Keep keep = {});
  ListWalk(const ListWalk&) = delete;
  ListWalk& operator=(const ListWalk&) = delete;

  // Whether the list holds no entry to hand out (the first one is read ahead
  // to know).
  bool empty();

  // The next entry kept, or nullopt at the end of the list (or after a read
  // error). Safe to call from several threads.
  std::optional<ListItem> take();

  // Records that an entry taken was begun (a refused line or a name met
  // before counts as such once it is begun, that is reported).
  void started(const ListItem& item);

  // The entries kept that were taken but not begun, and those still unread:
  // the rest of the list is read to know, so the input must be one that
  // cannot keep the caller waiting (a file, not a pipe or a terminal).
  std::size_t notStarted();

  // Reads the rest of the list and gives the number of entries it would
  // still hand out.
  std::size_t countRest();

  struct Counts {
    std::size_t taken = 0;       // entries handed out
    std::size_t distinct = 0;    // of them, distinct accepted names
    std::size_t started = 0;     // entries begun
    std::size_t refused = 0;     // of them, refused lines
    std::size_t duplicates = 0;  // of them, names met before
  };
  Counts counts() const;

  // Whether the whole list has been read.
  bool ended() const;
  // Whether the input stopped with a read error rather than at its end.
  bool readFailed() const;

 private:
  // The next entry kept, read from the list. Under mutex_.
  std::optional<NameListEntry> read();

  NameListReader reader_;
  Keep keep_;
  mutable std::mutex mutex_;
  std::optional<NameListEntry> pending_;                      // read ahead by empty()
  std::unordered_map<std::string, std::size_t> firstLineOf_;  // the distinct accepted names met so far
  Counts counts_;
  bool ended_ = false;
};

}  // namespace greetcard
