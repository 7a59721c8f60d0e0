// Qt's offscreen platform for the tests that start Qt: the window's, and
// those that read pictures back through Qt's images. The programs that paint
// cards start no Qt at all; only the window does, on the display it finds.
#pragma once

#include <QtGlobal>

namespace greetcard {

// Asks for Qt's offscreen platform; call before the application object is
// made.
inline void useOffscreenPlatform() { qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen")); }

}  // namespace greetcard
