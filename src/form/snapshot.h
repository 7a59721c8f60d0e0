// `saveimage` of the main window, kept apart from the widget: the column by
// column copy of the visible canvas into the hidden one, the progress tick
// that moves below the picture while it runs, and the snapshot file.
#pragma once

#include <filesystem>
#include <string_view>

#include "card/failure.h"
#include "card/formats.h"
#include "core/platform/canvas.h"

namespace greetcard {

// A snapshot is a bitmap, named with its format's extension.
inline constexpr Format kSnapshotFormat = Format::Bmp;
inline constexpr std::string_view kSnapshotExtension = extensionOf(kSnapshotFormat);

// The folder snapshots go to: "C:\wimgx" on Windows, ~/wimgx elsewhere.
std::filesystem::path defaultSnapshotFolder();

// Copies `picture1` into `picture2` column by column, columns 0..lastColumn and
// in each rows 0..lastRow; a read outside `picture1` gives a value that the
// write ignores. After each column it draws the progress tick on `surface`.
// The loop counters are its own.
void copyColumns(const Canvas& picture1, Canvas& picture2, Canvas& surface, int lastColumn, int lastRow);

// Path of the snapshot file: the folder, the snapshot name, ".bmp".
std::filesystem::path snapshotPath(const std::filesystem::path& folder, std::string_view imeslike);

// The first snapshot path of `imeslike` that no file takes yet: imeslike.bmp,
// then imeslike-2.bmp, imeslike-3.bmp, ... A picture whose name is already
// taken by another picture's snapshot is saved beside it, never over it.
std::filesystem::path freeSnapshotPath(const std::filesystem::path& folder, std::string_view imeslike);

// Writes `picture2` as the snapshot file `path`, creating its folder when it
// is missing and replacing a file of the same name atomically.
Outcome<> writeSnapshot(const Canvas& picture2, const std::filesystem::path& path);

}  // namespace greetcard
