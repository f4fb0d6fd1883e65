// The tool carries the colour profile, EXIF and XMP of its input to its output, checked
// with exiv2; --strip drops them, --keep-profile keeps the stored colours and profile.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli_test_support.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::RunTool;

const std::string kAdobeRGB = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

using testing::Shell;

using testing::ShellOutput;

std::string Tag(const std::string& file, const std::string& key) {
  return ShellOutput("exiv2 -Pv -K " + key + " " + file);
}

class ToolMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Shell("command -v convert") || !Shell("command -v exiv2") ||
        !Shell("test -r " + kAdobeRGB))
      GTEST_SKIP() << "ImageMagick, exiv2 or icc-profiles-free is not installed";
    // A 96 x 64 photo standing on its side, as a camera writes it.
    ASSERT_TRUE(Shell("convert -size 96x64 gradient:'#F02010'-'#10E040' -profile " + kAdobeRGB +
                      " " + Photo()));
    ASSERT_TRUE(
        Shell("exiv2 -M'set Exif.Image.Make TestCam' -M'set Exif.Image.Orientation 6' "
              "-M'set Exif.Photo.PixelXDimension 96' -M'set Exif.Photo.PixelYDimension 64' "
              "-M'set Xmp.dc.title Sunset' " +
              Photo()));
  }
  std::string Photo() const { return Dir.File("photo.jpg"); }

  testing::TempDir Dir;
};

TEST_F(ToolMetadata, ConvertCarriesExifAndXmp) {
  for (const std::string ext : {"png", "tif", "jpg", "webp"}) {
    SCOPED_TRACE(ext);
    const std::string out = Dir.File("out." + ext);
    auto run = RunTool({"convert", Photo(), out});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Tag(out, "Exif.Image.Make"), "TestCam\n");
    EXPECT_EQ(Tag(out, "Exif.Image.Orientation"), "6\n");
    EXPECT_NE(ShellOutput("exiv2 -pX " + out).find("Sunset"), std::string::npos);
    // Converted to sRGB, so the Adobe RGB profile would be wrong.
    EXPECT_EQ(ShellOutput("exiv2 -pC " + out), "");
  }
}

// exiv2 0.27 reads neither JPEG XL nor GIF metadata: their blocks are read back by a
// second conversion to PNG, which exiv2 does read; GIF has no place for EXIF.
TEST_F(ToolMetadata, JpegXLAndGIFCarryTheirBlocksThrough) {
  for (const std::string ext : {"jxl", "gif", "webp"}) {
    SCOPED_TRACE(ext);
    const std::string through = Dir.File("through." + ext), back = Dir.File("back.png");
    ASSERT_EQ(RunTool({"convert", Photo(), through}).ExitCode, 0);
    auto run = RunTool({"convert", through, back});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(ShellOutput("exiv2 -pX " + back).find("Sunset"), std::string::npos);
    EXPECT_EQ(Tag(back, "Exif.Image.Make"), ext == "gif" ? "" : "TestCam\n");
    ASSERT_EQ(RunTool({"convert", "--strip", through, back}).ExitCode, 0);
    EXPECT_EQ(ShellOutput("exiv2 -pa " + back) + ShellOutput("exiv2 -pX " + back), "");
  }
  if (Shell("command -v jxlinfo")) {
    const std::string info = ShellOutput("jxlinfo " + Dir.File("through.jxl"));
    EXPECT_NE(info.find("Exif"), std::string::npos) << info;
    EXPECT_NE(info.find("xml"), std::string::npos) << info;
  }
}

// info --json says which blocks each file holds, also where only loading finds them.
TEST_F(ToolMetadata, InfoSaysWhichBlocksAFileHolds) {
  const std::string gif = Dir.File("info.gif");
  ASSERT_EQ(RunTool({"convert", Photo(), gif}).ExitCode, 0);
  auto run = RunTool({"info", "--json", Photo(), gif});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find(R"("profile":true,"exif":true,"xmp":true})"), std::string::npos);
  EXPECT_NE(run.Out.find(R"("profile":false,"exif":false,"xmp":true})"), std::string::npos);
}

// JPEG XL readers take the orientation from the codestream, not from EXIF: the file
// says 6 there, and loads upright with EXIF saying 1.
TEST_F(ToolMetadata, JpegXLOrientationIsTheCodestreams) {
  const std::string file = Dir.File("turned.jxl"), back = Dir.File("upright.png");
  ASSERT_EQ(RunTool({"convert", Photo(), file}).ExitCode, 0);
  if (Shell("command -v jxlinfo")) {
    EXPECT_NE(ShellOutput("jxlinfo " + file).find("Orientation: 6"), std::string::npos);
  }
  ASSERT_EQ(RunTool({"convert", file, back}).ExitCode, 0);
  EXPECT_EQ(ShellOutput("identify -format %wx%h " + back), "64x96");
  EXPECT_EQ(Tag(back, "Exif.Image.Orientation"), "1\n");
  const std::string reference = Dir.File("reference.png");
  ASSERT_TRUE(Shell("convert " + Photo() + " -auto-orient -profile " +
                    "/usr/share/color/icc/sRGB.icc -strip " + reference));
  // Lossy, so close rather than equal: the mean error in 16-bit units.
  const std::string mean =
      ShellOutput("compare -metric MAE " + back + " " + reference + " null: 2>&1 | cat");
  EXPECT_LT(std::stod(mean), 3 * 257.0) << mean;
}

TEST_F(ToolMetadata, StripDropsEverything) {
  const std::string out = Dir.File("out.png");
  auto run = RunTool({"convert", "--strip", Photo(), out});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(ShellOutput("exiv2 -pa " + out), "");
  EXPECT_EQ(ShellOutput("exiv2 -pX " + out), "");
  EXPECT_EQ(ShellOutput("exiv2 -pC " + out), "");
  EXPECT_EQ(RunTool({"convert", "--strip", "--keep-profile", Photo(), out}).ExitCode, 2);
}

TEST_F(ToolMetadata, KeepProfileKeepsItByteForByte) {
  for (const std::string ext : {"png", "tif", "jpg", "webp"}) {
    SCOPED_TRACE(ext);
    const std::string out = Dir.File("kept." + ext);
    ASSERT_EQ(RunTool({"convert", "--keep-profile", Photo(), out}).ExitCode, 0);
    const std::string profile = ShellOutput("exiv2 -pC " + out);
    EXPECT_FALSE(profile.empty());
    EXPECT_EQ(profile, ShellOutput("exiv2 -pC " + Photo()));
  }
  // Through the formats exiv2 cannot read, and back to one it can.
  for (const std::string ext : {"jxl", "gif"}) {
    SCOPED_TRACE(ext);
    const std::string through = Dir.File("kept." + ext), back = Dir.File("kept-back.png");
    ASSERT_EQ(RunTool({"convert", "--keep-profile", Photo(), through}).ExitCode, 0);
    ASSERT_EQ(RunTool({"convert", "--keep-profile", through, back}).ExitCode, 0);
    EXPECT_EQ(ShellOutput("exiv2 -pC " + back), ShellOutput("exiv2 -pC " + Photo()));
  }
  // The stored values: the same as ImageMagick's decode without conversion.
  const std::string kept = Dir.File("kept.png"), stored = Dir.File("stored.png");
  ASSERT_TRUE(Shell("convert " + Photo() + " -strip " + stored));
  EXPECT_EQ(ShellOutput("compare -metric AE -fuzz 1% " + kept + " " + stored + " null: 2>&1 | cat"),
            "0");
}

// Upright pixels say so, and the size tags follow the turned and the resampled pictures.
TEST_F(ToolMetadata, OrientationAndSizeFollowThePixels) {
  const std::string upright = Dir.File("upright.png");
  auto run = RunTool({"convert", "--auto-orient", Photo(), upright});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Tag(upright, "Exif.Image.Orientation"), "1\n");
  EXPECT_EQ(Tag(upright, "Exif.Photo.PixelXDimension"), "64\n");
  EXPECT_EQ(Tag(upright, "Exif.Photo.PixelYDimension"), "96\n");
  EXPECT_EQ(ShellOutput("identify -format %wx%h " + upright), "64x96");

  const std::string small = Dir.File("small.tif");
  ASSERT_EQ(RunTool({"resample", Photo(), small, "48x32"}).ExitCode, 0);
  EXPECT_EQ(Tag(small, "Exif.Image.Orientation"), "6\n");
  EXPECT_EQ(Tag(small, "Exif.Photo.PixelXDimension"), "48\n");
  EXPECT_EQ(Tag(small, "Exif.Photo.PixelYDimension"), "32\n");
  EXPECT_EQ(Tag(small, "Exif.Image.Make"), "TestCam\n");
}

}  // namespace
}  // namespace trel
