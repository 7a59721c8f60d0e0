// The bash completion of greetcard-render offers the formats of the format
// table that the program writes: picture extensions after -o, film
// extensions after --animate, the format names after --format. How bash
// drives the completion is tested on the installed file
// (tests/install/completion_test.sh).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "card/formats.h"
#include "test_files.h"

namespace greetcard {
namespace {

using Words = std::set<std::string>;

// The words between `open` and `close` in the first line after the case
// label `label` that holds `open`.
Words wordsAfter(const std::string& script, const std::string& label, const std::string& open, char separator) {
  const std::size_t at = script.find("\n        " + label + ")");
  if (at == std::string::npos) return {};
  const std::size_t start = script.find(open, at);
  if (start == std::string::npos) return {};
  const std::size_t from = start + open.size();
  const std::size_t end = script.find('\'', from);
  std::string inside = script.substr(from, end - from);
  if (!inside.empty() && inside.back() == ')') inside.pop_back();
  Words words;
  std::istringstream split(inside);
  for (std::string word; std::getline(split, word, separator);) {
    if (!word.empty()) words.insert(word);
  }
  return words;
}

Words extensionsOf(FormatKind kind) {
  Words words;
  for (const FormatRow* row : formatRows(kind, true)) {
    for (const std::string_view extension : row->extensions) {
      if (!extension.empty()) words.insert(std::string(extension.substr(1)));
    }
  }
  return words;
}

TEST(Completion, OffersTheFormatsOfTheTableThatTheProgramWrites) {
  const std::string script = test_support::readBytes(GREETCARD_COMPLETION_FILE);
  ASSERT_FALSE(script.empty()) << GREETCARD_COMPLETION_FILE;
  Words names;
  for (const FormatRow* row : formatRows(std::nullopt, true)) names.insert(std::string(row->name));
  EXPECT_EQ(wordsAfter(script, "-o | --output", "_filedir '@(", '|'), extensionsOf(FormatKind::Picture));
  EXPECT_EQ(wordsAfter(script, "--animate", "_filedir '@(", '|'), extensionsOf(FormatKind::Film));
  EXPECT_EQ(wordsAfter(script, "--format", "compgen -W '", ' '), names);
}

}  // namespace
}  // namespace greetcard
