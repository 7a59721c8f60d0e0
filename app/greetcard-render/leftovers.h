// The temporary files of a run that was killed outright (SIGKILL, a node
// lost, an out-of-memory kill). Every card and manifest is written by the
// card library's atomic writer, which on file systems that cannot make
// unnamed files (NFS, for one, as cluster nodes often share their output)
// leaves a temporary file named after the card when killed; which files are
// such leftovers the writer knows (card/atomic_file.h), which of them are
// cards of a shard the list renderer knows.
#pragma once

#include <cstddef>
#include <filesystem>

#include "card/formats.h"
#include "core/seeding/shard.h"

namespace greetcard::cli {

// Removes from `folder` the temporary files of the cards of `shard` in
// `format` (the cards of other shards may be being written by their runs);
// gives how many were removed.
std::size_t removeTemporaryCards(const std::filesystem::path& folder, Format format, const Shard& shard);

}  // namespace greetcard::cli
