// "Save as": the canvas written to a file a person chooses, as PNG, BMP or
// JPEG. The file dialog starts in the pictures folder with the file named
// after the card's name as greetcard-render names it; the window writes the
// file atomically through the card library (writeImage).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

#include "card/failure.h"
#include "card/image_file.h"
#include "core/platform/canvas.h"

namespace greetcard {

// A format "Save as" offers: the format and the dialog's name filter for it.
struct SaveFormat {
  ImageFormat format;
  const char* filter;  // e.g. "PNG image (*.png)"; the first pattern gives the extension
};

// The formats offered, in the order the dialog lists them; the first is the default.
inline constexpr SaveFormat kSaveFormats[] = {
    {ImageFormat::Png, "PNG image (*.png)"},
    {ImageFormat::Bmp, "BMP image (*.bmp)"},
    {ImageFormat::Jpeg, "JPEG image (*.jpg *.jpeg)"},
};

// The name filters of the dialog, in the order of kSaveFormats.
QStringList saveFilters();

// The folder the dialog starts in: the user's pictures folder, or the home
// folder when there is no pictures folder.
QString saveFolder();

// The file the dialog suggests: `folder`, then the name's file stem as
// greetcard-render makes it (blanks become "_", "card" for the empty name)
// and ".png".
QString suggestedSavePath(const QString& folder, std::string_view acceptedName);

// The format a chosen file is written in: the one its extension names (.png,
// .bmp, .jpg or .jpeg, any case), otherwise the one of the chosen filter
// (PNG when the filter is none of ours).
ImageFormat saveFormatOf(const QString& path, const QString& filter);

// The extension (with its dot) of the format that a filter names, or an empty
// text when the filter is none of ours.
QString extensionOfFilter(const QString& filter);


}  // namespace greetcard
