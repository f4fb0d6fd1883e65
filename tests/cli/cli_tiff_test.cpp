// trel --compression for TIFF outputs.
#include <gtest/gtest.h>

#include <trel/formats/trel_tiff.h>
#include "cli_test_support.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::ReadFile;
using testing::RunTool;

// The tool writes what the library writes with the same compression set.
TEST(ToolConvertTypes, TiffCompression) {
  testing::TempDir dir;
  TBitmap image;
  testing::MakeImage(image, 40, 30);
  testing::SaveImage(image, dir.File("in.bmp"));
  // The library's reference is made from the BMP read back, not from image, so it and the tool
  // start from the same decoded pixels.
  TBitmap loaded;
  testing::LoadImageFile(dir.File("in.bmp"), loaded);
  const std::pair<const char*, TTiffCompression> cases[] = {
      {"none", tcNone}, {"packbits", tcPackBits}, {"lzw", tcLZW}, {"deflate", tcDeflate}};
  for (const auto& [name, compression] : cases) {
    const std::string out = dir.File(std::string(name) + ".tif");
    auto run = RunTool({"convert", dir.File("in.bmp"), out, "--compression", name});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    // A global the library's save reads in this process; the tool runs in its own process and gets
    // its setting from --compression alone. It goes back to tcNone straight after the save, before
    // the comparison, so later saves don't inherit it.
    defTIFFCompression = compression;
    testing::SaveImage(loaded, dir.File("ref.tif"));
    defTIFFCompression = tcNone;
    EXPECT_EQ(ReadFile(out), ReadFile(dir.File("ref.tif"))) << name;
  }
  // An unlisted name is a usage error: status 2, naming the option.
  auto bad = RunTool({"convert", dir.File("in.bmp"), dir.File("x.tif"), "--compression", "jpeg"});
  EXPECT_EQ(bad.ExitCode, 2);
  EXPECT_NE(bad.Err.find("--compression"), std::string::npos) << bad.Err;
}

}  // namespace
}  // namespace trel
