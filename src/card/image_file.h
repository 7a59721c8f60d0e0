// Pictures in memory and on disk, in the picture formats of the format table
// (PNG, BMP, JPEG); files are always written under a temporary name in the
// target's folder and renamed into place, so a failure never leaves a cut-off
// file and never destroys an earlier one.
#pragma once

#include <QByteArray>
#include <QImage>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "card/atomic_file.h"
#include "card/failure.h"
#include "card/formats.h"
#include "core/platform/canvas.h"

namespace greetcard {

// Creates the folder (and its parents) when it is missing. Fails, saying
// "cannot <what> <folder>: <the system's reason>", when it cannot be made or
// names something that is not a folder.
Outcome<> makeFolder(const std::filesystem::path& folder, std::string_view what = "create the folder");

// A deep copy of the canvas as a Qt image (a null image when memory runs out).
QImage toImage(const Canvas& canvas);

// The canvas encoded as a whole file of the format; a film format is refused.
Outcome<QByteArray> encodeImage(const Canvas& canvas, Format format);

// Encodes the canvas and writes it to `path` atomically.
Outcome<> writeImage(const Canvas& canvas, const std::string& path, Format format);

}  // namespace greetcard
