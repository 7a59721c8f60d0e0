// "Save as": the canvas written to a file a person chooses, in one of the
// picture formats of the card library's format table (PNG, BMP, JPEG). The
// file dialog starts in the pictures folder with the file named after the
// card's name as greetcard-render names it; the window writes the file
// atomically through the card library (writeCardPicture).
#pragma once

#include <QString>
#include <QStringList>
#include <string_view>

#include "card/formats.h"

namespace greetcard {

// The name filters of the dialog, one for each picture format of the format
// table, in the table's order; the first is the default. A filter is the
// format's label and its extensions: "JPEG image (*.jpg *.jpeg)".
QStringList saveFilters();

// The folder the dialog starts in: the user's pictures folder, or the home
// folder when there is no pictures folder.
QString saveFolder();

// The file the dialog suggests: `folder`, then the name's file stem as
// greetcard-render makes it (blanks become "_", "card" for the empty name)
// and the first format's extension.
QString suggestedSavePath(const QString& folder, std::string_view acceptedName);

// The format a chosen file is written in: the picture format its extension
// names (any case), otherwise the one of the chosen filter (the first when
// the filter is none of ours).
Format saveFormatOf(const QString& path, const QString& filter);

// The extension (with its dot) of the format that a filter names, or an empty
// text when the filter is none of ours.
QString extensionOfFilter(const QString& filter);

}  // namespace greetcard
