// How a program uses the card library, step by step: accept a name, make its
// recipe, paint its art (at once, or row by row as a window shows it), print
// its greeting, encode it in memory (Bytes) or write it to a file, paint the cards of
// many names sharing what can be shared, make the film of the painting, and
// look a format up in the format table. Every call that can fail answers with
// an Outcome: the value, or a Failure whose message a person can read and
// whose kind a program acts on.
//
// The build compiles this file, and the tests run it:
//   card_example FOLDER     writes ana.png, ana.webp into FOLDER (made when missing)
// Exit status 0 when every step gave what it should, 1 otherwise.
#include <cstdio>
#include <filesystem>
#include <string>

#include "card/art_store.h"
#include "card/card.h"

namespace {

int failed(const std::string& what) {
  std::fprintf(stderr, "card_example: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace greetcard;
  if (argc != 2) return failed("usage: card_example FOLDER");
  const std::filesystem::path folder = argv[1];
  if (const Outcome<> made = makeFolder(folder); !made) return failed(made.failure().message());

  // 1. Accept a name: at most 100 characters, each a small letter a to z or
  //    a blank. A refused name is a Failure of kind Refused saying why.
  const std::string name = "ana";
  if (const Outcome<> accepted = acceptName(name); !accepted) return failed(accepted.failure().message());
  const Outcome<> refused = acceptName("Ana");
  if (refused || refused.failure().kind != FailureKind::Refused) return failed("'Ana' should be refused");
  std::printf("'Ana' is refused: %s\n", refused.failure().message().c_str());

  // 2. Its recipe: the seed, the palette and the picture's parameters.
  const Recipe recipe = makeRecipe(name);

  // 3. Its art, at once on several threads (the pixels never depend on how
  //    many) ...
  Canvas art = paintArt(recipe, {.threads = 2});
  //    ... or row by row, as a window shows it being painted.
  Canvas rows(kWidth, kHeight);
  ArtRows painter(recipe);
  for (int j = 0; j < kScanRows; ++j) painter.paint(rows, j);
  if (!(rows == art)) return failed("the art painted row by row differs from the art painted at once");

  // 4. Its greeting, printed over the foot of the picture.
  printGreeting(art, recipe.name);

  // 5. Encoded in memory, or written to a file atomically, as a card's
  //    picture (a card's PNG compresses the rows above its greeting on their
  //    own; encodeImage and writeImage encode any canvas).
  const Outcome<Bytes> png = encodeCardPicture(art, Format::Png);
  if (!png) return failed(png.failure().message());
  const std::string picturePath = (folder / "ana.png").string();
  if (const Outcome<> written = writeCardPicture(art, picturePath, Format::Png); !written) {
    return failed(written.failure().message());
  }

  // Steps 2 to 4 at once; at four times the size for print:
  // paintCard(name, {.threads = 2, .scale = 4}).
  const Outcome<Card> card = paintCard(name, {.threads = 2});
  if (!card) return failed(card.failure().message());
  if (!(card->picture == art)) return failed("paintCard differs from the steps one by one");

  // Many names: an ArtStore paints the art names of one seed share once
  // ("ana", "naa" and "aan" are anagrams) and gives each its own greeting.
  // writeCard (or encodeCard) takes the art's rows above the greeting as
  // compressed once for all three; each file is the one the name alone gives.
  ArtStore store(artStoreCapacity(1), nullptr);
  for (const char* anagram : {"ana", "naa", "aan"}) {
    const Outcome<Card> shared = store.paint(anagram, {});
    if (!shared) return failed(shared.failure().message());
    const Outcome<Bytes> bytes = encodeCard(*shared, Format::Png);
    if (!bytes) return failed(bytes.failure().message());
    const Outcome<Card> alone = paintCard(anagram);
    if (!alone) return failed(alone.failure().message());
    const Outcome<Bytes> own = encodeCard(*alone, Format::Png);
    if (!own || *own != *bytes) return failed(std::string("the shared card of ") + anagram + " differs from its own");
  }
  if (store.paintings() != 1) return failed("three anagrams should share one painting");

  // The painting as a film: in memory, or written to a file (whose folder is
  // tried before any frame is painted).
  const FilmOptions film{.seconds = 2.5, .fps = 4};
  const Outcome<Bytes> webp = encodeCardFilm(name, {}, film, Format::WebP);
  if (!webp) return failed(webp.failure().message());
  const std::string filmPath = (folder / "ana.webp").string();
  if (const Outcome<> written = writeCardFilm(name, {}, film, Format::WebP, filmPath); !written) {
    return failed(written.failure().message());
  }

  // The format table: what a file name's extension names.
  const std::optional<Format> format = formatOfPath(filmPath);
  if (!format || formatRow(*format).mediaType != "image/webp") return failed("ana.webp should be image/webp");

  std::printf("%s: %zu bytes of PNG, %zu bytes of WebP film\n", name.c_str(), png->size(), webp->size());
  return 0;
}
