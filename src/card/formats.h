// The formats a card can be encoded in, in one table: pictures (PNG, BMP,
// JPEG) and films of the painting (animated WebP, H.264 MP4). Everything
// that names a format reads it from here: the file name extensions a format
// is known by, its media type, whether it is a picture or a film, whether
// greetcard-render writes it, and what encodes it. The command line's
// --format, -o and --animate, the window's Save-as filters, the help text and
// the bash completion come from this table; a new format is one row here and
// its encoder.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace greetcard {

enum class Format { Png, Bmp, Jpeg, WebP, Mp4 };

enum class FormatKind { Picture, Film };

// What encodes a format.
enum class Encoder {
  Png,      // the card library's PNG encoder (libdeflate)
  Bmp,      // the card library's BMP encoder
  Jpeg,     // the card library's JPEG encoder (libjpeg-turbo)
  WebP,     // the film module's animated WebP writer (libwebp)
  Mp4,      // the film module's H.264 MP4 writer (libavcodec, libavformat)
};

struct FormatRow {
  Format format;
  FormatKind kind;
  std::string_view name;                        // how a person names it: --format's word
  std::string_view label;                       // how a person is told of it (a file dialog, the help)
  std::array<std::string_view, 2> extensions;   // with the dot, any case; the first is given to new files
  std::string_view mediaType;                   // its Internet media type
  bool commandLine;                             // whether greetcard-render writes it
  Encoder encoder;
};

inline constexpr FormatRow kFormats[] = {
    {Format::Png, FormatKind::Picture, "png", "PNG image", {".png", ""}, "image/png", true, Encoder::Png},
    {Format::Bmp, FormatKind::Picture, "bmp", "BMP image", {".bmp", ""}, "image/bmp", true, Encoder::Bmp},
    {Format::Jpeg, FormatKind::Picture, "jpeg", "JPEG image", {".jpg", ".jpeg"}, "image/jpeg", false,
     Encoder::Jpeg},
    {Format::WebP, FormatKind::Film, "webp", "lossless animated WebP", {".webp", ""}, "image/webp", true,
     Encoder::WebP},
    {Format::Mp4, FormatKind::Film, "mp4", "H.264 MP4", {".mp4", ""}, "video/mp4", true, Encoder::Mp4},
};

// The row of a format.
constexpr const FormatRow& formatRow(Format format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) return row;
  }
  return kFormats[0];  // every value of Format has its row
}

constexpr bool isFilm(Format format) { return formatRow(format).kind == FormatKind::Film; }

// The extension given to a new file of the format, with its dot: ".png".
constexpr std::string_view extensionOf(Format format) { return formatRow(format).extensions[0]; }

// The format a file name's extension names (any case), among the formats of
// `kind` when one is given; nullopt when none does.
std::optional<Format> formatOfPath(std::string_view path, std::optional<FormatKind> kind = std::nullopt);

// The format a person names ("png", "MP4": any case), or nullopt.
std::optional<Format> formatNamed(std::string_view name);

// Whether `text` ends with `suffix`, letters compared without case (`suffix`
// in small letters).
bool endsWithNoCase(std::string_view text, std::string_view suffix);

// The rows of `kind` (every kind when none is given), only those
// greetcard-render writes when `commandLineOnly`, in the table's order.
std::vector<const FormatRow*> formatRows(std::optional<FormatKind> kind, bool commandLineOnly);

// Words joined for a sentence: "a", "a or b", "a, b or c".
std::string joinedWithOr(const std::vector<std::string>& words);

}  // namespace greetcard
