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

// The canvas encoded as a whole file of the format; a film format is
// refused. `top` as for writeImage.
Outcome<Bytes> encodeImage(const Canvas& canvas, Format format, const PngTop* top = nullptr);

// The rows at the top of a card's picture (of a card's size at some scale)
// that its PNG compresses on their own: those above the greeting, which
// every card of one painting has in common. None for another picture, which
// is compressed whole. Every PNG of a card is made so, wherever it is made,
// and is the same file whether its top rows were compressed for it or for
// another card of its painting.
std::optional<int> pngTopRows(int width, int height);

// Encodes the canvas and writes it to `path` atomically. A card's PNG takes
// its top rows from `top` when it holds them (compressed for another card of
// its painting, png_encoder.h) and compresses them itself otherwise: the
// same file either way. Other formats take no notice of `top`.
Outcome<> writeImage(const Canvas& canvas, const std::string& path, Format format, const PngTop* top = nullptr);

// The PNG encoder of the calling thread, kept from picture to picture (its
// compressor and buffers are made once): every PNG the card library writes
// on this thread goes through it.
PngEncoder& threadPngEncoder();

}  // namespace greetcard
