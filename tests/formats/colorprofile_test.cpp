// Embedded colour profiles on load, checked against ImageMagick's conversion to sRGB,
// and the metadata blocks through saves and the explicit copy, checked with exiv2.
#include <trel/formats/trel_colorprofile.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <trel/core/trel_errors.h>
#include <trel/formats/trel_files.h>
#include <trel/formats/trel_metadata.h>
#include "support/codec_fixtures.h"
#include "support/collect_errors.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace trel {
namespace {

using testing::Bytes;

const std::string kProfiles = "/usr/share/color/icc/";

using testing::Shell;

using testing::ShellOutput;

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes SaveProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  const bool saved = cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  EXPECT_TRUE(saved && size > 0);
  return bytes;
}

// Display P3: the P3 primaries with the sRGB curve and white point.
Bytes DisplayP3() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  const cmsFloat64Number curve[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* srgbCurve = cmsBuildParametricToneCurve(nullptr, 4, curve);
  cmsToneCurve* curves[3] = {srgbCurve, srgbCurve, srgbCurve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(srgbCurve);
  return SaveProfile(profile);
}

// A CMYK printer made up for the test: ink takes its complement away from white, and a
// table holds the Lab of each ink mix.
int SampleInk(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
  cmsUInt16Number rgb[3];
  for (int c = 0; c < 3; ++c)
    rgb[c] = static_cast<cmsUInt16Number>((65535.0 - in[c]) * (65535.0 - in[3]) / 65535.0);
  cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), rgb, out, 1);
  return 1;
}

Bytes MadeUpCMYK() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab =
      cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, SampleInk, toLab, 0);
  // The A-to-B form holds curves on both sides of the table: straight ones.
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(table, cmsAT_END, clut);
  cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, table);
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(table);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return SaveProfile(profile);
}

class ColorProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveTool("convert") || !testing::HaveTool("exiv2"))
      GTEST_SKIP() << "ImageMagick convert or exiv2 is not installed";
    if (!Shell("test -r " + kProfiles + "compatibleWithAdobeRGB1998.icc"))
      GTEST_SKIP() << "icc-profiles-free is not installed";
    // Saturated colours, where Adobe RGB and P3 differ most from sRGB.
    ASSERT_TRUE(
        Shell("convert -size 96x64 gradient:'#F02010'-'#10E040' \\( -size 96x64 "
              "gradient:'#2020F0'-'#F0F020' -rotate 90 -resize 96x64! \\) -compose "
              "blend -define compose:args=50 -composite -depth 8 -strip " +
              Base()));
  }
  void TearDown() override { LoadStoredColors = false; }

  std::string Base() const { return Dir.File("base.png"); }
  // base's values with profile attached (not converted), in the format of ext.
  std::string Tagged(const std::string& profile, const std::string& ext,
                     const std::string& colorspace = "") const {
    const std::string out = Dir.File("tagged" + ext);
    EXPECT_TRUE(Shell("convert " + Base() + colorspace + " -profile " + profile + " " + out));
    return out;
  }
  // ImageMagick's sRGB picture of file (its default intent) as 8-bit values.
  std::string Reference(const std::string& file) const {
    const std::string out = Dir.File("reference.png");
    EXPECT_TRUE(Shell("convert " + file + " -profile " + kProfiles + "sRGB.icc -strip " + out));
    return out;
  }
  std::string StoredValues(const std::string& file) const {
    const std::string out = Dir.File("stored.png");
    EXPECT_TRUE(Shell("convert " + file + " -strip " + out));
    return out;
  }
  static void Load(const std::string& file, TBitmap& bitmap) {
    LoadAnyImageToBMP(bitmap, file, false, 0, 0);
    bitmap.SetPixelFormat(pf24bit);
  }

  testing::TempDir Dir;
};

// Each stored profile, in each format that can hold it: converted within 2 levels of
// ImageMagick; with LoadStoredColors the stored values, and the profile byte for byte.
TEST_F(ColorProfile, ConvertsToSRGBAsImageMagickDoes) {
  const std::string p3 = Dir.File("p3.icc");
  WriteBytes(p3, DisplayP3());
  for (const std::string& profile : {kProfiles + "compatibleWithAdobeRGB1998.icc", p3})
    for (const std::string& ext : std::vector<std::string>{".jpg", ".png", ".tif"}) {
      SCOPED_TRACE(profile + " in " + ext);
      const std::string file = Tagged(profile, ext);
      TBitmap loaded, expected, stored, unconverted;
      Load(file, loaded);
      EXPECT_EQ(ProcessedImgMetadata.ICCProfile, FileBytes(profile));
      Load(Reference(file), expected);
      testing::ExpectSamePixels(expected, loaded, "converted", 2);
      LoadStoredColors = true;
      Load(file, unconverted);
      EXPECT_EQ(ProcessedImgMetadata.ICCProfile, FileBytes(profile));
      LoadStoredColors = false;
      Load(StoredValues(file), stored);
      testing::ExpectSamePixels(stored, unconverted, "stored", ext == ".jpg" ? 1 : 0);
    }
}

double MeanDifference(const TBitmap& a, const TBitmap& b) {
  EXPECT_TRUE(a.Width() == b.Width() && a.Height() == b.Height());
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 255;
  double sum = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width() * 3; ++x)
      sum += std::abs(a.ScanLine(y)[x] - b.ScanLine(y)[x]);
  return sum / (3.0 * a.Width() * a.Height());
}

// WebP and JPEG XL files that their own tools made from a profiled PNG. Lossless ones
// convert within 2 levels of ImageMagick's conversion of the PNG and keep the stored
// values on request; a lossy JPEG XL file, whose pixels the decoder gives in a space of
// its own, comes near both. The profile is the PNG's, byte for byte, either way.
TEST_F(ColorProfile, WebPAndJpegXLFilesOfTheirOwnTools) {
  if (!testing::HaveTool("cwebp") || !testing::HaveTool("cjxl"))
    GTEST_SKIP() << "cwebp or cjxl is not installed";
  const std::string p3 = Dir.File("p3.icc");
  WriteBytes(p3, DisplayP3());
  const struct {
    const char* name;
    std::string command;  // from "in.png" to "out"
    bool lossless;
  } makers[] = {
      {"lossless WebP", "cwebp -quiet -lossless -exact -metadata icc in.png -o out.webp", true},
      {"lossless JPEG XL", "cjxl -d 0 in.png out.jxl", true},
      {"lossy JPEG XL", "cjxl -d 0.5 in.png out.jxl", false},
  };
  constexpr auto npos = std::string::npos;
  for (const std::string& profile : {kProfiles + "compatibleWithAdobeRGB1998.icc", p3})
    for (const auto& maker : makers) {
      SCOPED_TRACE(profile + " as " + maker.name);
      const std::string png = Tagged(profile, ".png");
      ASSERT_TRUE(Shell("cp " + png + " " + Dir.File("in.png")));
      ASSERT_TRUE(Shell("cd " + Dir.File("") + " && " + maker.command));
      const std::string file =
          Dir.File(std::string("out.") + (maker.command.find("cwebp") == 0 ? "webp" : "jxl"));
      // cjxl may describe a profile's space by the format's own fields instead: then
      // the decoder's profile of that space comes back.
      const bool keepsBytes = maker.lossless || ShellOutput("jxlinfo " + file).find("ICC") != npos;
      const auto expectProfile = [&] {
        if (keepsBytes)
          EXPECT_EQ(ProcessedImgMetadata.ICCProfile, FileBytes(profile));
        else
          EXPECT_GT(ProcessedImgMetadata.ICCProfile.size(), 132u);
      };
      TBitmap loaded, expected, unconverted, stored;
      Load(file, loaded);
      expectProfile();
      Load(Reference(png), expected);
      LoadStoredColors = true;
      Load(file, unconverted);
      expectProfile();
      LoadStoredColors = false;
      Load(StoredValues(png), stored);
      if (maker.lossless) {
        testing::ExpectSamePixels(expected, loaded, "converted", 2);
        testing::ExpectSamePixels(stored, unconverted, "stored");
      } else {
        EXPECT_LT(MeanDifference(expected, loaded), 1.5);
        EXPECT_LT(MeanDifference(stored, unconverted), 1.5);
      }
    }
}

// CMYK values go through the profile, not through the fixed formula; JPEG's are stored
// inverted (Adobe), TIFF's not. A JPEG-compressed TIFF is read through libtiff.
TEST_F(ColorProfile, CMYKGoesThroughItsProfile) {
  const std::string cmyk = Dir.File("cmyk.icc");
  WriteBytes(cmyk, MadeUpCMYK());
  const std::pair<std::string, std::string> kinds[] = {
      {".jpg", ""}, {".tif", ""}, {".tif", " -compress JPEG"}};
  for (const auto& [ext, compression] : kinds) {
    SCOPED_TRACE(ext + compression);
    const std::string file = Tagged(cmyk, ext, " -colorspace CMYK" + compression);
    ASSERT_EQ(ShellOutput("identify -format %[colorspace] " + file), "CMYK");
    TBitmap loaded, expected;
    Load(file, loaded);
    Load(Reference(file), expected);
    testing::ExpectSamePixels(expected, loaded, "converted", 2);
  }
}

// A profile that cannot be used leaves the stored values and a note, and the load
// succeeds (raising stays on).
TEST_F(ColorProfile, UnusableProfileKeepsTheStoredValues) {
  Bytes broken = FileBytes(kProfiles + "sRGB.icc");
  broken.resize(broken.size() / 2);
  const struct {
    const char* name;
    Bytes profile;
  } cases[] = {
      {"broken", broken},
      {"not a profile", Bytes(300, 0x41)},
      {"grey profile on colours", FileBytes(kProfiles + "Gray.icc")},
      {"CMYK profile on RGB", MadeUpCMYK()},
  };
  TBitmap stored;
  Load(Base(), stored);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Dir.File("odd.png");
    SaveImgMetadata.ICCProfile = c.profile;
    SaveBMPToAnyFile(stored, file, 0, 0);
    SaveImgMetadata = TImageMetadata();
    TRELFileErrorList.Clear();
    TBitmap loaded;
    Load(file, loaded);
    testing::ExpectSamePixels(stored, loaded, "stored");
    EXPECT_EQ(ProcessedImgMetadata.ICCProfile, c.profile);
    ASSERT_EQ(TRELFileErrorList.Count(), 1) << ProcessedImgMetadata.ICCProfile.size();
    EXPECT_EQ(TRELFileErrorList[0].rfind("Colour profile ignored: ", 0), 0u);
    TRELFileErrorList.Clear();
  }
}

// A grey picture with a grey profile: its palette goes through the profile.
TEST_F(ColorProfile, GreyProfileOnAGreyPicture) {
  const std::string file = Dir.File("grey.png");
  ASSERT_TRUE(Shell("convert -size 64x16 gradient:black-white -colorspace Gray -profile " +
                    kProfiles + "Gray-CIE_L.icc " + file));
  TBitmap loaded, expected;
  Load(file, loaded);
  Load(Reference(file), expected);
  testing::ExpectSamePixels(expected, loaded, "converted", 2);
}

// The blocks a save embeds are those the next load finds, in each format the dispatcher
// writes them into; without SaveImgMetadata a save embeds nothing.
TEST_F(ColorProfile, SavesEmbedTheBlocksAndLoadsFindThem) {
  const std::string photo = Tagged(kProfiles + "compatibleWithAdobeRGB1998.icc", ".jpg");
  ASSERT_TRUE(
      Shell("exiv2 -M'set Exif.Image.Make TestCam' -M'set Exif.Image.Orientation 6' "
            "-M'set Xmp.dc.title Sunset' " +
            photo));
  TBitmap bitmap;
  Load(photo, bitmap);
  const TImageMetadata found = ProcessedImgMetadata;
  ASSERT_FALSE(found.Exif.empty());
  ASSERT_NE(std::string(found.XMP.begin(), found.XMP.end()).find("Sunset"), std::string::npos);
  for (const std::string& ext : std::vector<std::string>{".jpg", ".png", ".tif"}) {
    SCOPED_TRACE(ext);
    const std::string file = Dir.File("carried" + ext);
    SaveImgMetadata = found;
    SaveBMPToAnyFile(bitmap, file, 0, 0);
    SaveImgMetadata = TImageMetadata();
    EXPECT_NE(ShellOutput("exiv2 -pa " + file).find("TestCam"), std::string::npos);
    const TImageMetadata read = ReadImageMetadata(file);
    EXPECT_EQ(read.ICCProfile, found.ICCProfile);
    EXPECT_EQ(read.XMP, found.XMP);
    EXPECT_EQ(ShellOutput("identify -format %[profile:icc] " + file).empty(), false);
    SaveBMPToAnyFile(bitmap, file, 0, 0);
    const TImageMetadata none = ReadImageMetadata(file);
    EXPECT_TRUE(none.ICCProfile.empty() && none.XMP.empty());
    EXPECT_EQ(ShellOutput("exiv2 -pa " + file).find("TestCam"), std::string::npos);
  }
}

TEST_F(ColorProfile, ExifEdits) {
  const std::string photo = Dir.File("photo.jpg");
  ASSERT_TRUE(Shell("convert " + Base() + " " + photo));
  ASSERT_TRUE(
      Shell("exiv2 -M'set Exif.Image.Orientation 6' -M'set Exif.Image.ImageWidth 96' " + photo));
  TImageMetadata blocks = ReadImageMetadata(photo);
  SetExifOrientation(blocks, 1);
  SetExifPixelSize(blocks, 64, 96);
  RemoveExifThumbnail(blocks);
  TBitmap bitmap;
  Load(photo, bitmap);
  SaveImgMetadata = blocks;
  SaveBMPToAnyFile(bitmap, photo, 0, 0);
  SaveImgMetadata = TImageMetadata();
  const auto tag = [&](const std::string& key) {
    return ShellOutput("exiv2 -Pv -K " + key + " " + photo);
  };
  EXPECT_EQ(tag("Exif.Image.Orientation"), "1\n");
  EXPECT_EQ(tag("Exif.Image.ImageWidth"), "64\n");
  EXPECT_EQ(tag("Exif.Photo.PixelXDimension"), "64\n");
  EXPECT_EQ(tag("Exif.Photo.PixelYDimension"), "96\n");
}

TEST_F(ColorProfile, CopyBetweenFiles) {
  const std::string photo = Tagged(kProfiles + "compatibleWithAdobeRGB1998.icc", ".jpg");
  ASSERT_TRUE(Shell("exiv2 -M'set Exif.Image.Make TestCam' -M'set Xmp.dc.title Sunset' " + photo));
  TBitmap bitmap;
  Load(Base(), bitmap);
  const std::string target = Dir.File("target.png");
  SaveBMPToAnyFile(bitmap, target, 0, 0);
  CopyImageMetadata(photo, target);
  EXPECT_NE(ShellOutput("exiv2 -pa " + target).find("TestCam"), std::string::npos);
  EXPECT_NE(ShellOutput("exiv2 -pX " + target).find("Sunset"), std::string::npos);
  EXPECT_EQ(ShellOutput("exiv2 -pC " + target), ShellOutput("exiv2 -pC " + photo));
  TBitmap copied;
  LoadStoredColors = true;
  Load(target, copied);
  testing::ExpectSamePixels(bitmap, copied, "pixels untouched");

  const std::string bmp = Dir.File("target.bmp");
  SaveBMPToAnyFile(bitmap, bmp, 0, 0);
  EXPECT_THROW(CopyImageMetadata(photo, bmp), EGraphicFormat);
  EXPECT_THROW(CopyImageMetadata(Dir.File("missing.jpg"), target), EGraphicFormat);
  testing::CollectErrors collect;
  CopyImageMetadata(photo, bmp);
  ASSERT_EQ(TRELFileErrorList.Count(), 1);
  EXPECT_EQ(TRELFileErrorList[0].rfind("Cannot copy the metadata of", 0), 0u);
}

// Damaged metadata never fails a read: random bytes changed in a file full of blocks.
TEST_F(ColorProfile, DamagedBlocksAreSkipped) {
  const std::string photo = Tagged(kProfiles + "compatibleWithAdobeRGB1998.icc", ".tif");
  ASSERT_TRUE(Shell("exiv2 -M'set Exif.Image.Make TestCam' -M'set Xmp.dc.title Sunset' " + photo));
  const Bytes original = FileBytes(photo);
  srand(7);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = original;
    for (int i = 0; i < 8; ++i) damaged[rand() % std::min<size_t>(damaged.size(), 4096)] = rand();
    EXPECT_NO_THROW(ReadImageMetadataFromMemory(damaged.data(), damaged.size()));
  }
}

}  // namespace
}  // namespace trel
