// Temporary files of a run that was killed outright (SIGKILL, a node lost,
// an out-of-memory kill). Every card and manifest is written to a temporary
// file beside it and renamed into place once whole. On Linux file systems
// that can make unnamed files (ext4, XFS, Btrfs, tmpfs) the temporary file
// has no name until it is renamed, and a kill leaves nothing; where they
// cannot (NFS, for one, as cluster nodes often share their output) it is
// named after the file, "ana.png.Ab3dE9" for "ana.png", and a kill leaves it
// behind. It never has the card's name, so a run never takes it for a card;
// a later run of the same shard removes those of its own cards.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "card/formats.h"
#include "core/seeding/shard.h"

namespace greetcard::cli {

// Whether `entry` is a temporary file of `file`: the file's name, a dot and
// six letters or digits.
bool isTemporaryOf(std::string_view entry, std::string_view file);

// Removes from `folder` the temporary files of the cards of `shard` in
// `format` (the cards of other shards may be being written by their runs);
// gives how many were removed.
std::size_t removeTemporaryCards(const std::filesystem::path& folder, Format format, const Shard& shard);

// Removes the temporary files of `file` beside it; gives how many.
std::size_t removeTemporariesOf(const std::filesystem::path& file);

}  // namespace greetcard::cli
