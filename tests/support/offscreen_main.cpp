// Test main for suites that need Qt: an application on the offscreen
// platform, so captions, files and the window work without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "offscreen.h"

int main(int argc, char** argv) {
  greetcard::useOffscreenPlatform();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
