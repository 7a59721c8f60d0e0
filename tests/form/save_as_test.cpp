// "Save as" without a dialog: the filters it offers come from the picture
// formats of the format table, and a chosen file's format from its extension
// first, from the chosen filter otherwise.
#include "form/save_as.h"

#include <gtest/gtest.h>

namespace greetcard {
namespace {

TEST(SaveAs, OffersEveryPictureFormatWithItsExtensions) {
  EXPECT_EQ(saveFilters(), QStringList({"PNG image (*.png)", "BMP image (*.bmp)", "JPEG image (*.jpg *.jpeg)"}));
  EXPECT_EQ(suggestedSavePath("/pictures", "anna maria"), "/pictures/anna_maria.png");
}

TEST(SaveAs, TheExtensionPicksTheFormatAndTheFilterOtherwise) {
  const QStringList filters = saveFilters();
  struct Case {
    const char* path;
    QString filter;
    Format format;
  };
  const Case cases[] = {
      {"/p/ana.bmp", filters[0], Format::Bmp},     {"/p/ana.JPEG", filters[0], Format::Jpeg},
      {"/p/ana.jpg", filters[1], Format::Jpeg},    {"/p/ana", filters[1], Format::Bmp},
      {"/p/ana.gif", filters[2], Format::Jpeg},    {"/p/ana.webp", filters[1], Format::Bmp},
      {"/p/ana", "Any file (*)", Format::Png},
  };
  for (const Case& c : cases) EXPECT_EQ(saveFormatOf(c.path, c.filter), c.format) << c.path;
  EXPECT_EQ(extensionOfFilter(filters[2]), ".jpg");
  EXPECT_EQ(extensionOfFilter("Any file (*)"), "");
}

}  // namespace
}  // namespace greetcard
