// The command line as every program reads it (app/command-line): what CLI11
// splits, in the order given, with the spelling given, and each fault of the
// line's form in the words every program uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command-line/arguments.h"

namespace greetcard::cmdline {
namespace {

enum { kOutput, kJobs, kRecipe, kHelp, kOutDir, kYear };
constexpr OptionSpelling kOptions[] = {
    {kOutput, "-o", true},  {kOutput, "--output", true}, {kJobs, "-j", true},  {kRecipe, "--recipe", false},
    {kHelp, "-h", false},   {kOutDir, "--out-dir", true, true},                {kYear, "--year", true},
};

// The arguments read, one a line: "-o=a.png" for an option and its value,
// "NAME" for an operand, "!fault" after what has one.
std::string readOf(std::vector<std::string> args) {
  args.insert(args.begin(), "program");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::string text;
  for (const Argument& argument : readArguments(kOptions, static_cast<int>(argv.size()), argv.data())) {
    switch (argument.kind) {
      case Argument::Kind::Option:
        text += argument.spelled + (argument.value.empty() ? "" : "=" + argument.value);
        break;
      case Argument::Kind::Operand:
        text += argument.value;
        break;
      case Argument::Kind::Unknown:
        text += "?";
        break;
    }
    if (argument.fault) text += " !" + *argument.fault;
    text += "\n";
  }
  return text;
}

TEST(Arguments, AreReadInTheirOrderWithTheSpellingGiven) {
  const struct {
    std::vector<std::string> args;
    std::string read;
  } cases[] = {
      {{"ana", "--output", "a.png", "-j", "2"}, "ana\n--output=a.png\n-j=2\n"},
      {{"--output=a.png", "-oa.bmp"}, "--output=a.png\n-o=a.bmp\n"},
      {{"-o", "-x.png", "-j", "-1"}, "-o=-x.png\n-j=-1\n"},          // a value whatever it looks like
      {{"-hj2", "ana"}, "-h\n-j=2\nana\n"},                          // letters together
      {{"--recipe", "--", "-o", "--recipe"}, "--recipe\n-o\n--recipe\n"},  // "--" ends the options
      {{"-", "--", "--"}, "-\n--\n"},
      {{"-o", "--year=2027"}, "-o=--year=2027\n"},                    // the value is the argument as given
      {{"-o", "--out-dir="}, "-o=--out-dir=\n"},
      {{"--out-dir=", "--out-dir", ""}, "--out-dir\n--out-dir\n"},    // an empty folder is the program's to judge
  };
  for (const auto& c : cases) EXPECT_EQ(readOf(c.args), c.read);
}

TEST(Arguments, TellEachFaultOfTheLinesFormInItsPlace) {
  const struct {
    std::vector<std::string> args;
    std::string read;
  } cases[] = {
      {{"ana", "--colour", "red"}, "ana\n? !unknown option '--colour'\nred\n"},
      {{"--colour=red", "--recipe"}, "? !unknown option '--colour=red'\n--recipe\n"},
      {{"-xh"}, "? !unknown option '-xh'\n"},
      {{"---x", "-1"}, "? !unknown option '---x'\n? !unknown option '-1'\n"},
      {{"--\x01"}, "? !unknown option '--\\x01'\n"},
      {{"ana", "-o"}, "ana\n-o !-o needs a value\n"},
      {{"--colour", "-j"}, "? !unknown option '--colour'\n-j !-j needs a value\n"},
      {{"--recipe=yes"}, "--recipe !--recipe takes no value (given 'yes')\n"},
      {{"--recipe="}, "--recipe !--recipe takes no value (given '')\n"},
      {{"--year="}, "--year !--year is given an empty value\n"},
      {{"--year", ""}, "--year\n"},  // an empty argument is a value
  };
  for (const auto& c : cases) EXPECT_EQ(readOf(c.args), c.read);
}

TEST(Arguments, WholeNumbersAreReadAndRefusedInOneWording) {
  EXPECT_EQ(readWholeNumber("8", "--scale", 1, 8).number, 8u);
  EXPECT_EQ(readWholeNumber("9", "--scale", 1, 8).problem, "bad value '9' for --scale; give a whole number from 1 to 8");
  EXPECT_EQ(readWholeNumber("2026x", "year", 1, 9999).problem,
            "bad value '2026x' for year; give a whole number from 1 to 9999");
  EXPECT_EQ(readWholeNumber("-1", "--offset", 0).problem, "bad value '-1' for --offset; give a whole number from 0 up");
}

}  // namespace
}  // namespace greetcard::cmdline
