// Test main of the command-line suite: the tests compare what the program
// wrote, read back through Qt's images (no application is needed for them),
// with cards the card library paints in the test itself.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
