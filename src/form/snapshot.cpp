/*
 * Saves the painted picture as a bitmap snapshot. copyColumns copies the visible canvas into the
 * hidden one while drawing a moving tick. freeSnapshotPath picks an unused name in the folder, and
 * writeSnapshot creates that folder and writes through the card library.
 */
#include "form/snapshot.h"

#include <QDir>
#include <string>
#include <system_error>

#include "card/card.h"
#include "card/image_file.h"
#include "form/window_geometry.h"

namespace greetcard {
namespace {

// Drive C: stands for the home folder.
constexpr std::string_view kFolderName = "wimgx";

}  // namespace

std::filesystem::path defaultSnapshotFolder() {
  return std::filesystem::path(QDir::homePath().toStdString()) / kFolderName;
}

void copyColumns(const Canvas& picture1, Canvas& picture2, Canvas& surface, int lastColumn, int lastRow) {
  using namespace window;
  for (int column = 0; column <= lastColumn; ++column) {
    for (int row = 0; row <= lastRow; ++row) picture2.setPixel(column, row, picture1.pixel(column, row));
    // The black line covers the white one from two columns earlier, so a two-pixel white tick
    // moves right: after column 10, white at x 40 and 41, black at 39, rows 560 to 566.
    surface.line({column + kTickLeadOffset, kTickTop, column + kTickLeadOffset, kTickBottom}, kWhite);
    surface.line({column + kTickTrailOffset, kTickTop, column + kTickTrailOffset, kTickBottom}, kBlack);
  }
}

std::filesystem::path snapshotPath(const std::filesystem::path& folder, std::string_view imeslike) {
  std::string fileName(imeslike);
  fileName += kSnapshotExtension;
  return folder / fileName;
}

std::filesystem::path freeSnapshotPath(const std::filesystem::path& folder, std::string_view imeslike) {
  std::filesystem::path path = snapshotPath(folder, imeslike);
  std::error_code error;
  // The error_code overload does not throw. symlink_status makes a dangling link count as taken.
  for (int number = 2; std::filesystem::exists(std::filesystem::symlink_status(path, error)); ++number) {
    path = snapshotPath(folder, std::string(imeslike) + "-" + std::to_string(number));
  }
  return path;
}

Outcome<> writeSnapshot(const Canvas& picture2, const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (auto made = makeFolder(folder); !made) {
    // The failure names the snapshot file, with the folder's reason.
    return Failure{FailureKind::CannotWrite, "write", path.string(), made.failure().message()};
  }
  return writeCardPicture(picture2, path.string(), kSnapshotFormat);
}

}  // namespace greetcard
