// Test main of the command-line suite: the tests compare what the program
// wrote with cards the card library paints in the test itself, whose
// greeting needs Qt's font engine, so an offscreen application runs
// throughout.
#include <gtest/gtest.h>

#include "card/headless.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const greetcard::HeadlessQt qt("cli_tests");
  return RUN_ALL_TESTS();
}
