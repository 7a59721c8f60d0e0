// The line that names a card's bytes without painting it (an HTTP ETag is
// made of it): everything the bytes depend on changes it, the program's and
// the encoder libraries' versions among them, and nothing else does.
#include <gtest/gtest.h>

#include <functional>

#include "card/identity.h"

namespace greetcard {
namespace {

TEST(EncodedBy, NamesTheProgramAndTheLibrariesThisProcessEncodesWith) {
  struct Row {
    Format format;
    // The film check below reads the same field: a film's encoder text must not contain "built
    // with".
    std::string encoder;  // how the library's part begins
  };
  for (const Row& row : {Row{Format::Png, "libdeflate 1."}, Row{Format::Bmp, "the card library"}, Row{Format::Jpeg, "libjpeg-turbo 2."},
                         Row{Format::WebP, "libwebp 1."}, Row{Format::Mp4, "libavcodec "}}) {
    const EncodedBy by = encodedBy(row.format);
    // The literal and the build's version macro join at compile time, so every format expects the
    // same program text.
    EXPECT_EQ(by.program, "greetcard " GREETCARD_PROJECT_VERSION) << formatRow(row.format).name;
    EXPECT_TRUE(by.encoder.starts_with(row.encoder)) << by.encoder;
    // Films: the versions the film module runs with, not the build's guess.
    EXPECT_EQ(by.encoder.find("built with"), std::string::npos) << by.encoder;
  }
  // WebP also names its mux library after the libwebp part; the leading space keeps the match off
  // the start of the text.
  EXPECT_NE(encodedBy(Format::WebP).encoder.find(" libwebpmux 1."), std::string::npos);
  for (const std::string library : {" libavformat ", " libswscale "}) {
    EXPECT_NE(encodedBy(Format::Mp4).encoder.find(library), std::string::npos) << library;
  }
}

TEST(EncodingKey, ChangesWithEverythingTheBytesDependOnAndNothingElse) {
  struct Change {
    std::string what;
    // Each lambda edits one of the four inputs of encodingKey in place and takes the other three
    // as auto& so it can leave them untouched.
    std::function<void(std::string&, CardOptions&, FilmOptions&, EncodedBy&)> apply;
    bool changesPictures;  // the key of a picture format
    bool changesFilms;
  };
  const std::vector<Change> changes = {
      {"the program's version", [](auto&, auto&, auto&, EncodedBy& by) { by.program += ".1"; }, true, true},
      {"the encoder's version", [](auto&, auto&, auto&, EncodedBy& by) { by.encoder.back() += 1; }, true, true},
      {"the name", [](std::string& name, auto&, auto&, auto&) { name = "naa"; }, true, true},
      {"the year", [](auto&, CardOptions& card, auto&, auto&) { card.year = 2027; }, true, true},
      {"the scale", [](auto&, CardOptions& card, auto&, auto&) { card.scale = 2; }, true, true},
      {"the caption", [](auto&, CardOptions& card, auto&, auto&) { card.caption = false; }, true, true},
      {"the address", [](auto&, CardOptions& card, auto&, auto&) { card.address = "ana@example.org"; }, true, true},
      {"the film's length", [](auto&, auto&, FilmOptions& film, auto&) { film.seconds = 8; }, false, true},
      {"the film's frame rate", [](auto&, auto&, FilmOptions& film, auto&) { film.fps = 25; }, false, true},
      {"the painting threads", [](auto&, CardOptions& card, auto&, auto&) { card.threads = 4; }, false, false},
  };
  for (const FormatRow& row : kFormats) {
    const EncodedBy by = encodedBy(row.format);
    // Each change is compared with this one base key alone, one change at a time, so a change that
    // is ignored cannot hide behind another.
    const std::string base = encodingKey("ana", CardOptions{}, row.format, FilmOptions{}, by);
    EXPECT_EQ(encodingKey("ana", CardOptions{}, row.format), base) << "the short form uses this process's encoders";
    for (const Change& change : changes) {
      std::string name = "ana";
      CardOptions card;
      FilmOptions film;
      // A fresh copy per change, so an edit to the encoders never carries into the next case.
      EncodedBy changed = by;
      change.apply(name, card, film, changed);
      // For example, the film's length flips the key for Mp4 but must leave Png's key equal to
      // base.
      const bool changes = isFilm(row.format) ? change.changesFilms : change.changesPictures;
      EXPECT_EQ(encodingKey(name, card, row.format, film, changed) != base, changes)
          << row.name << ", " << change.what;
    }
  }
  // The options are the same and only the format differs, so the format itself must be part of the
  // key.
  EXPECT_NE(encodingKey("ana", {}, Format::Png), encodingKey("ana", {}, Format::Bmp));
}

}  // namespace
}  // namespace greetcard
