// The reference file of the pictures' digests and the digest itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "reference_file.h"

namespace greetcard::pictures {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, made in SetUp and removed with everything in it by
// TearDown, so files left by one test never reach the next.
class ReferenceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("greetcard-reference-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path path(const char* name) const { return dir_ / name; }

  static std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

// Its folds include the largest two-byte value, 65535, and its digests include 0 and all ones, so
// the round trip covers both ends of each field.
Reference threePictures() {
  Reference r;
  r.width = 700;
  r.height = 525;
  r.folds = {3, 40000, 65535};
  r.digests = {0x0123456789ABCDEFull, 0, 0xFFFFFFFFFFFFFFFFull};
  return r;
}

TEST_F(ReferenceFile, ReadsBackWhatItWrote) {
  const Reference r = threePictures();
  writeReference(path("r.bin"), r);
  const Reference back = readReference(path("r.bin"));
  EXPECT_EQ(back.width, r.width);
  EXPECT_EQ(back.height, r.height);
  EXPECT_EQ(back.folds, r.folds);
  EXPECT_EQ(back.digests, r.digests);
  // Little-endian, 20 bytes of header and 10 a picture.
  const std::string bytes = bytesOf(path("r.bin"));
  // 20 + 3 × 10 = 50 bytes: an 8-byte mark, then the width's low byte at offset 8, then per
  // picture a two-byte fold followed by an eight-byte digest.
  ASSERT_EQ(bytes.size(), 20u + 3 * 10);
  EXPECT_EQ(bytes.substr(0, 8), "GCPICT01");
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 700 % 256);
  // The first fold, 3, starts right after the header.
  EXPECT_EQ(static_cast<unsigned char>(bytes[20]), 3);
  // 0xEF is the lowest byte of the first digest, stored first, at offset 22 just after its
  // two-byte fold.
  EXPECT_EQ(static_cast<unsigned char>(bytes[22]), 0xEF);
  // Nothing else is left in the folder: the writer's temporary file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ReferenceFile, RefusesWhatIsNotAReferenceNamingThePath) {
  writeReference(path("good.bin"), threePictures());
  const std::string good = bytesOf(path("good.bin"));
  std::string unsorted = good;
  // Swapping bytes 20–21 with 30–31 exchanges the first two folds, so the file stays the right
  // size but breaks only the ordering rule.
  std::swap(unsorted[20], unsorted[30]);  // folds 40000 then 3
  std::swap(unsorted[21], unsorted[31]);
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "not a picture reference"},
      {"another file", "\x89PNG\r\n\x1a\n" + good.substr(8), "not a picture reference"},
      {"cut short", good.substr(0, good.size() - 1), "header promises"},
      {"too long", good + "x", "header promises"},
      {"folds out of order", unsorted, "not in ascending order"},
  };
  for (const Case& c : cases) {
    put(path("bad.bin"), c.bytes);
    try {
      readReference(path("bad.bin"));
      ADD_FAILURE() << c.what << " was read";
    } catch (const std::runtime_error& e) {
      // Every refusal must name the file it read as well as say why.
      EXPECT_NE(std::string(e.what()).find(path("bad.bin").string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST_F(ReferenceFile, AFailedWriteNamesThePathAndKeepsNothing) {
  // The parent folder does not exist, so the write fails before any file can be made.
  const fs::path missing = path("no-such-folder") / "r.bin";
  try {
    writeReference(missing, threePictures());
    ADD_FAILURE() << "written into a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-folder"), std::string::npos) << e.what();
  }
  try {
    readReference(path("absent.bin"));
    ADD_FAILURE() << "an absent file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("absent.bin"), std::string::npos) << e.what();
  }
}

// The digest is XXH3-64 of the pixels row by row, each 0xFFRRGGBB in
// little-endian bytes: the definition every reference digest was made by.
TEST(Digest, IsXxh3OfThePixelsInLittleEndianOrder) {
  Canvas canvas(2, 2, kBlack);
  canvas.setPixel(1, 0, 0xFF102030u);
  canvas.setPixel(0, 1, 0xFFA0B0C0u);
  // Black pixels come out as 00 00 00 FF, and (1,0) lands second, so setPixel takes the column
  // first and the rows are laid out one after another.
  const unsigned char bytes[] = {0x00, 0x00, 0x00, 0xFF, 0x30, 0x20, 0x10, 0xFF,
                                 0xC0, 0xB0, 0xA0, 0xFF, 0x00, 0x00, 0x00, 0xFF};
  EXPECT_EQ(digestOf(canvas), XXH3_64bits(bytes, sizeof bytes));
  // A one-pixel change must change the digest.
  Canvas other = canvas;
  other.setPixel(1, 1, 0xFF000001u);
  EXPECT_NE(digestOf(other), digestOf(canvas));
}

}  // namespace
}  // namespace greetcard::pictures
