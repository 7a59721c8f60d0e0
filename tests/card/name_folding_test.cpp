// Names as people type them folded to the letters a card is painted from,
// and a greeting told where it runs off the card.
#include <gtest/gtest.h>

#include <string>

#include "card/card.h"
#include "card/name_folding.h"

namespace greetcard {
namespace {

TEST(NameFolding, FoldsWhatCanBeFoldedAndKeepsTheReasonOfTheRest) {
  struct Row {
    std::string typed;
    std::string folded;  // "" with `refusal`: refused
    std::string refusal = {};
  };
  for (const Row& row : {
           Row{"ana", "ana"},
           Row{"anna maria", "anna maria"},
           Row{"", ""},
           Row{"Ana", "ana"},
           Row{"J\xC3\xB6rg", "jorg"},
           Row{"O'Neil", "oneil"},
           Row{"O\xE2\x80\x99Neil", "oneil"},  // the typographic apostrophe
           Row{"Anna-Maria", "annamaria"},
           Row{"\xC5\xA0pela \xC4\x8C" "ebulj", "spela cebulj"},
           Row{"\xC5\x81\xC3\xB3" "d\xC5\xBA", "lodz"},
           Row{"Stra\xC3\x9F" "e", "strasse"},
           Row{"\xC3\x86sa \xC3\x98ster", "aesa oster"},
           Row{"ZO\xC3\x8B", "zoe"},
           Row{"ana1", "", "character '1' (U+0031) at position 4 is not allowed"},
           Row{"Ana!", "", "character '!' (U+0021) at position 4"},
           Row{"ana\xE4\xB8\xAD", "", "character '\xE4\xB8\xAD' (U+4E2D) at position 4"},
           Row{"\xD0\x90\xD0\xBD\xD0\xB0", "", "(U+0410) at position 1"},  // Cyrillic is not Latin: not folded
           Row{"ana\tb", "", "character U+0009 at position 4"},
           Row{"\xC3\x28", "", "not valid UTF-8"},
           Row{std::string(101, 'A'), "", "the name has 101 characters; at most 100 are allowed"},
       }) {
    const Outcome<std::string> folded = foldName(row.typed);
    if (row.refusal.empty()) {
      ASSERT_TRUE(folded.ok()) << row.typed << ": " << folded.failure().message();
      EXPECT_EQ(*folded, row.folded) << row.typed;
      EXPECT_TRUE(acceptName(*folded).ok()) << row.typed;
    } else {
      ASSERT_FALSE(folded.ok()) << row.typed << " folded to " << *folded;
      EXPECT_EQ(folded.failure().kind, FailureKind::Refused);
      EXPECT_NE(folded.failure().message().find(row.refusal), std::string::npos) << folded.failure().message();
    }
  }
}

TEST(GreetingCut, TellsWhereALongNamePushesTheLinePastTheRightEdge) {
  struct Row {
    std::string name;
    int year;
    std::string address;
    GreetingCut cut;
  };
  for (const Row& row : {
           Row{"ana", 2027, std::string(kMakerAddress), GreetingCut::None},
           Row{"", 2027, std::string(kMakerAddress), GreetingCut::None},
           Row{std::string(15, 'a'), 2027, std::string(kMakerAddress), GreetingCut::None},
           Row{std::string(30, 'a'), 2027, std::string(kMakerAddress), GreetingCut::Address},
           Row{std::string(60, 'a'), 2027, std::string(kMakerAddress), GreetingCut::Year},
           Row{std::string(100, 'm'), 2027, std::string(kMakerAddress), GreetingCut::Year},
           // A short name with a long address of the sender's.
           Row{"ana", 2027, std::string(40, 'W'), GreetingCut::Address},
       }) {
    EXPECT_EQ(greetingCut(row.name, row.year, row.address), row.cut) << row.name.size() << " x " << row.name.substr(0, 1);
  }
  // The edge itself: one letter more than the longest name of a's whose line
  // shows whole, and the card's greeting reaches its last column.
  int whole = 0;
  while (greetingCut(std::string(whole + 1, 'a')) == GreetingCut::None) ++whole;
  const auto inkInLastColumn = [](int letters) {
    const Outcome<Card> card = paintCard(std::string(letters, 'a'), {.caption = true});
    EXPECT_TRUE(card.ok());
    const Outcome<Card> art = paintCard(std::string(letters, 'a'), {.caption = false});
    const int last = card->picture.width() - 1;
    for (int y = 0; y < card->picture.height(); ++y) {
      if (card->picture.pixel(last, y) != art->picture.pixel(last, y)) return true;
    }
    return false;
  };
  EXPECT_GT(whole, 15);
  EXPECT_TRUE(inkInLastColumn(whole + 1)) << whole + 1;
}

}  // namespace
}  // namespace greetcard
