// The greeting as Qt printed it before the card printed its own text: the
// carried font turned into a path by Qt's font engine and filled by Qt's
// raster engine, in pieces of the path that share no pixel. Kept in the tests
// only, as the reference the card's own printer (core/text/print.h) is held
// to, pixel for pixel. Needs a QGuiApplication.
#pragma once

#include <QFont>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/platform/canvas.h"

namespace greetcard::reference {

// The card's font at `scale` times its 16 pixels, loaded from the font file
// the build reads (GREETCARD_CAPTION_FONT).
QFont cardFont(int scale = 1);

// printText of core/text/print.h, through Qt.
void qtPrintText(Canvas& canvas, int x, int y, std::uint32_t colour, std::string_view utf8,
                 std::optional<std::uint32_t> background = std::nullopt, int scale = 1);

}  // namespace greetcard::reference
