// Pictures in memory and on disk, in the picture formats of the format table
// (PNG, BMP, JPEG); files are always written under a temporary name in the
// target's folder and renamed into place, so a failure never leaves a cut-off
// file and never destroys an earlier one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "card/atomic_file.h"
#include "card/bytes.h"
#include "card/failure.h"
#include "card/formats.h"
#include "card/png_encoder.h"
#include "core/platform/canvas.h"

namespace greetcard {

// Creates the folder (and its parents) when it is missing. Fails, saying
// "cannot <what> <folder>: <the system's reason>", when it cannot be made or
// names something that is not a folder.
Outcome<> makeFolder(const std::filesystem::path& folder, std::string_view what = "create the folder");

// How a PNG's rows are compressed: the first `topRows` on their own and the
// rest after them, taking `top` for the first rows when it holds them
// (compressed for another picture with the same first rows, png_encoder.h);
// without `topRows`, the picture as one. Either way the file is a whole PNG
// of the canvas; splitting it the same way gives the same file. Other
// formats take no notice of it.
struct PngSplit {
  std::optional<int> topRows;
  const PngTop* top = nullptr;
};

// The canvas encoded as a whole file of the format; a film format is
// refused.
Outcome<Bytes> encodeImage(const Canvas& canvas, Format format, const PngSplit& split = {});

// Encodes the canvas and writes it to `path` atomically.
Outcome<> writeImage(const Canvas& canvas, const std::string& path, Format format, const PngSplit& split = {});

// The PNG encoder of the calling thread, kept from picture to picture (its
// compressor and buffers are made once): every PNG the card library writes
// on this thread goes through it.
PngEncoder& threadPngEncoder();

}  // namespace greetcard
