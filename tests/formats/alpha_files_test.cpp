// Transparency through the dispatcher, against ImageMagick: files with alpha load with
// ImageMagick's colour and alpha when alpha is asked for and as before when it is not, and
// the savers that store alpha write files in which ImageMagick sees the saved alpha.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <trel/formats/trel_files.h>
#include "support/codec_fixtures.h"
#include "support/load_alpha.h"

namespace trel {
namespace {

using testing::ExpectSameAlphaPixels;
using testing::HaveTool;
using testing::MagickPixels;
using testing::MagickPixelsWithAlpha;
using testing::TempPath;
using testing::TransparentPattern;

// ImageMagick's spelling of each file kind with alpha, and trel's extension.
struct TAlphaFile {
  const char* Name;
  const char* Options;
  const char* Extension;
  int Tolerance = 0;  // associated colours: ImageMagick divides them in 16 bits
};

const TAlphaFile kFiles[] = {
    {"PNG RGBA", "-define png:color-type=6", ".png"},
    {"PNG grey with alpha", "-type GrayscaleAlpha -define png:color-type=4", ".png"},
    {"PNG palette with tRNS", "-type PaletteAlpha", ".png"},
    {"PNG 16-bit RGBA", "-depth 16 -define png:color-type=6", ".png"},
    {"PNG interlaced", "-interlace PNG -define png:color-type=6", ".png"},
    {"TGA 32-bit", "-orient TopLeft", ".tga"},
    {"TGA 32-bit RLE", "-orient TopLeft -compress RLE", ".tga"},
    {"BMP V5", "", ".bmp"},
    {"BMP V4", "-define bmp:format=bmp4", ".bmp"},
    {"TIFF RGBA", "-compress None", ".tif"},
    {"TIFF RGBA LZW", "-compress LZW", ".tif"},
    {"TIFF RGBA Deflate in planes", "-compress Zip -interlace Plane", ".tif"},
    {"TIFF 16-bit RGBA", "-depth 16", ".tif"},
    {"TIFF grey with alpha", "-type GrayscaleAlpha", ".tif"},
    {"TIFF associated alpha", "-define tiff:alpha=associated", ".tif", 1},
    {"TIFF grey associated alpha", "-type GrayscaleAlpha -define tiff:alpha=associated", ".tif", 1},
};

// A picture with every level of alpha, a colour gradient under it and a transparent hole.
std::string MakeMagickFile(const TAlphaFile& file) {
  std::string path = TempPath(std::string("alpha_in") + file.Extension);
  std::string command =
      "convert -size 47x9 gradient:'#F03010'-'#1040E0' \\( -size 47x9 gradient:white-none "
      "-fill black -draw 'rectangle 5,2 9,5' \\) -compose copy_opacity -composite -depth 8 " +
      std::string(file.Options) + " '" + path + "'";
  return std::system(command.c_str()) == 0 ? path : "";
}

TEST(AlphaFiles, MagickFilesLoadWithTheirAlphaOnlyWhenAsked) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  for (const TAlphaFile& file : kFiles) {
    SCOPED_TRACE(file.Name);
    const std::string path = MakeMagickFile(file);
    ASSERT_FALSE(path.empty());
    auto expected = MagickPixelsWithAlpha(path);
    ASSERT_NE(expected, nullptr);
    {
      TScopedLoadAlpha alphaOn;
      TBitmap bitmap;
      LoadAnyImageToBMP(bitmap, path, false, 0, 0);
      EXPECT_EQ(bitmap.AlphaFormat(), afDefined);
      ExpectSameAlphaPixels(*expected, bitmap, file.Name, file.Tolerance);
    }
    TScopedLoadAlpha alphaOff(false);
    TBitmap bitmap;
    LoadAnyImageToBMP(bitmap, path, false, 0, 0);
    EXPECT_EQ(bitmap.AlphaFormat(), afIgnored);
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      for (int32_t x = 0; x < bitmap.Width(); ++x) {
        const TColor mine = bitmap.GetPixelColor(x, y), theirs = expected->GetPixelColor(x, y);
        for (int shift : {0, 8, 16})
          ASSERT_LE(std::abs(int(mine >> shift & 255) - int(theirs >> shift & 255)), file.Tolerance)
              << "colour at " << x << "," << y;
      }
  }
}

TEST(AlphaFiles, SavedAlphaIsWhatImageMagickSees) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
  auto original = TransparentPattern(13, 7);
  for (const char* extension : {".png", ".tga", ".bmp", ".tif"}) {
    SCOPED_TRACE(extension);
    const std::string path = TempPath(std::string("alpha_out") + extension);
    SaveBMPToAnyFile(*original, path, 0, 0);
    auto seen = MagickPixelsWithAlpha(path);
    ASSERT_NE(seen, nullptr);
    ExpectSameAlphaPixels(*original, *seen, extension);
    TScopedLoadAlpha alphaOn;
    TBitmap reloaded;
    LoadAnyImageToBMP(reloaded, path, false, 0, 0);
    ExpectSameAlphaPixels(*original, reloaded, std::string(extension) + " reloaded");
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace trel
