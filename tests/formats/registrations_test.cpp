// Every codec of the library is known to the picture-format registry.
#include <gtest/gtest.h>

#include <trel/platform/picture.h>

namespace trel {
namespace {

TEST(Registrations, EveryCodecIsRegisteredUnderItsExtension) {
  struct Row {
    const char* extension;
    const char* className;
  } rows[] = {{"bmp", "TBitmap"},     {"jpg", "TJPEGImage"}, {"jpeg", "TJPEGImage"},
              {"wmf", "TMetafile"},   {"pcx", "TPCXBitmap"}, {"tga", "TTGABitmap"},
              {"tif", "TTIFFBitmap"}, {"pcd", "TPCDBitmap"}, {"png", "TPNGImage"}};
  for (const Row& row : rows) {
    const TFileFormat* format = TPicture::FindFormat(row.extension);
    // Fatal because the checks below dereference the entry, so one missing extension ends the test
    // before later rows are tried.
    ASSERT_NE(format, nullptr) << row.extension;
    EXPECT_EQ(format->ClassName, row.className);
    // The name stored in the entry and the class its factory builds are separate facts, so both
    // are compared.
    EXPECT_EQ(format->Create()->ClassName(), row.className) << row.extension;
    // A substring search: "*.tif" would also be satisfied by "*.tiff".
    EXPECT_NE(TPicture::GraphicFilter().find(std::string("*.") + row.extension), std::string::npos);
  }
}

}  // namespace
}  // namespace trel
