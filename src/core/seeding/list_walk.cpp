/*
 * Hands out entries of a name list to threads one at a time under one mutex, skipping those the
 * optional keep test rejects and numbering each distinct name by its first appearance. empty reads
 * one entry ahead into pending_, which the next read returns first; notStarted adds the entries
 * taken but not started to those still unread.
 */
#include "core/seeding/list_walk.h"

namespace greetcard {

ListWalk::ListWalk(std::istream& in, Keep keep) : reader_(in), keep_(std::move(keep)) {}

std::optional<NameListEntry> ListWalk::read() {
  if (pending_) {
    std::optional<NameListEntry> entry = std::move(pending_);
    pending_.reset();
    return entry;
  }
  while (!ended_) {
    std::optional<NameListEntry> entry = reader_.next();
    if (!entry) {
      ended_ = true;
      break;
    }
    if (!keep_ || keep_(*entry)) return entry;
  }
  return std::nullopt;
}

bool ListWalk::empty() {
  const std::lock_guard lock(mutex_);
  // The peeked entry is held, not dropped, so take still returns it.
  if (!pending_) pending_ = read();
  return !pending_;
}

std::optional<ListItem> ListWalk::take() {
  const std::lock_guard lock(mutex_);
  std::optional<NameListEntry> entry = read();
  if (!entry) return std::nullopt;
  ++counts_.taken;
  ListItem item{std::move(*entry), std::nullopt, 0};
  // Entries with a problem are not entered in the name table.
  if (item.entry.problem) return item;
  // A repeated name gets its first line instead of a new position.
  if (const auto [first, isNew] = firstLineOf_.try_emplace(item.entry.name, item.entry.line); isNew) {
    item.position = static_cast<std::uint32_t>(counts_.distinct++);
  } else {
    item.firstLine = first->second;
  }
  return item;
}

void ListWalk::started(const ListItem& item) {
  const std::lock_guard lock(mutex_);
  ++counts_.started;
  if (item.refused()) ++counts_.refused;
  if (item.repeated()) ++counts_.duplicates;
}

std::size_t ListWalk::countRest() {
  const std::lock_guard lock(mutex_);
  std::size_t rest = pending_ ? 1 : 0;
  pending_.reset();
  if (!keep_) {
    // Every line counts: no name needs to be judged.
    if (!ended_) rest += reader_.countRest();
  } else {
    while (read()) ++rest;
  }
  ended_ = true;
  return rest;
}

std::size_t ListWalk::notStarted() {
  // countRest takes the lock itself, so it runs before this lock is taken.
  const std::size_t unread = countRest();
  const std::lock_guard lock(mutex_);
  return counts_.taken - counts_.started + unread;
}

ListWalk::Counts ListWalk::counts() const {
  const std::lock_guard lock(mutex_);
  return counts_;
}

bool ListWalk::ended() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

bool ListWalk::readFailed() const {
  const std::lock_guard lock(mutex_);
  return reader_.readFailed();
}

}  // namespace greetcard
