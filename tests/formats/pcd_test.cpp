// Photo-CD reader: sizes, orientation, pixel conversion and refusals.
#include <trel/formats/trel_pcd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/formats/trel_files.h>
#include <trel/platform/picture.h>
#include "support/codec_fixtures.h"
#include "support/collect_errors.h"
#include "support/peak_memory.h"

namespace trel {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::CollectErrors;

// size is the value given to PCDSize, offset the byte where the samples begin. In kResolutions the
// samples of one resolution end before those of the next begin: resolution 1 ends at 8192 + 36864
// = 45056, below 47104.
struct Resolution {
  int size;
  size_t offset;
  int w, h;
};
const Resolution kResolutions[] = {
    {1, 8192, 192, 128}, {2, 47104, 384, 256}, {3, 196608, 768, 512}};

// A file of one resolution whose samples vary with position; orientation byte as given.
Bytes PCDFile(const Resolution& r, uint8_t orientation) {
  // Each pair of rows takes 2w luma bytes and w / 2 for each chroma, 3w together, hence w * h * 3
  // / 2. The file ends with the last sample, so one byte less is already too short.
  Bytes f(r.offset + size_t(r.w) * r.h * 3 / 2, 0);
  f[72] = orientation;
  // The value grows by 2 or 3 from byte to byte before it wraps, so a sample fetched one position
  // off shows up as a different number.
  for (size_t i = r.offset; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7 / 3);
  return f;
}

// Loads at the given resolution; the raised message or "".
std::string Load(TPCDFile& pcd, const Bytes& bytes, int32_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  // PCDSize is global and constructing a TPCDFile sets it back to 3, so it has to be set after the
  // caller has made pcd and before the load.
  PCDSize = size;
  try {
    pcd.LoadFromStream(stream);
  } catch (const EGraphicFormat& e) {
    return e.Message();
  }
  return "";
}

// Expected colours go through the library's own YCbCrToRGB, so the pixel test shows which samples
// are combined, not whether the formula is right.
TColor Converted(int y, int cb, int cr) {
  TRGBTriple rgb;
  YCbCrToRGB(TYCbCrTriple{y, cb, cr}, rgb);
  return RGB(rgb.rgbtRed, rgb.rgbtGreen, rgb.rgbtBlue);
}

TEST(PCD, SizesAndOrientationOfEveryResolution) {
  for (const Resolution& r : kResolutions) {
    for (uint8_t orientation : {8, 8 + 64, 9, 0}) {
      TPCDFile pcd;
      EXPECT_EQ(PCDSize, 3);  // every construction resets it
      ASSERT_EQ(Load(pcd, PCDFile(r, orientation), r.size), "");
      // Only the low six bits count: 72 & 63 is 8 and stays upright, while 9 and 0 swap width and
      // height.
      bool upright = (orientation & 63) == 8;
      EXPECT_EQ(pcd.Bitmap().Width(), upright ? r.w : r.h) << r.size << " " << int(orientation);
      EXPECT_EQ(pcd.Bitmap().Height(), upright ? r.h : r.w);
      EXPECT_EQ(pcd.Bitmap().PixelFormat(), pf24bit);
    }
  }
}

TEST(PCD, PixelsComeFromLumaAndTheSharedChroma) {
  const Resolution& r = kResolutions[0];
  Bytes f = PCDFile(r, 8);
  const size_t o = r.offset, w = r.w;
  TPCDFile upright;
  ASSERT_EQ(Load(upright, f, 1), "");
  // Row pair 0: luma rows at o and o + w, blue chroma at o + 2w, red at o + 2w + w / 2.
  EXPECT_EQ(upright.Bitmap().GetPixelColor(0, 0),
            Converted(f[o], f[o + 2 * w], f[o + 2 * w + w / 2]));
  // Row 1 takes its luma from the second row of the pair; column 5 takes its chroma from index 5 /
  // 2 = 2, shared with column 4.
  EXPECT_EQ(upright.Bitmap().GetPixelColor(5, 1),
            Converted(f[o + w + 5], f[o + 2 * w + 2], f[o + 2 * w + w / 2 + 2]));
  // A pair takes 3w bytes, so pair 3 begins 9 * 192 = 1728 bytes after the offset.
  const size_t pair3 = o + 3 * 3 * w;  // row pair 3 holds rows 6 and 7
  EXPECT_EQ(upright.Bitmap().GetPixelColor(191, 7),
            Converted(f[pair3 + w + 191], f[pair3 + 2 * w + 95], f[pair3 + 2 * w + w / 2 + 95]));

  f[72] = 4;  // portrait: the stored top row becomes the left column, read upwards
  TPCDFile portrait;
  ASSERT_EQ(Load(portrait, f, 1), "");
  // Upright (x, y) lands at portrait (y, 191 - x): (5, 1) goes to (1, 186) and (191, 7) to (7, 0).
  EXPECT_EQ(portrait.Bitmap().GetPixelColor(0, 191), upright.Bitmap().GetPixelColor(0, 0));
  EXPECT_EQ(portrait.Bitmap().GetPixelColor(1, 191 - 5), upright.Bitmap().GetPixelColor(5, 1));
  EXPECT_EQ(portrait.Bitmap().GetPixelColor(7, 0), upright.Bitmap().GetPixelColor(191, 7));
}

TEST(PCD, RefusesResolutionsOutsideOneToThreeAndShortFiles) {
  struct Case {
    const char* name;
    int32_t size;
    size_t cut;  // bytes taken away from a full file of resolution 1
    std::string error;
  } cases[] = {
      {"resolution 0", 0, 0, "PCD: Invalid resolution"},
      {"resolution 4", 4, 0, "PCD: Invalid resolution"},
      {"resolution -1", -1, 0, "PCD: Invalid resolution"},
      {"one byte short", 1, 1, "PCD: File too short for the resolution"},
      {"only the header", 1, 36864, "PCD: File too short for the resolution"},
      {"full length", 1, 0, ""},
  };
  for (const Case& c : cases) {
    Bytes f = PCDFile(kResolutions[0], 8);
    // Taking 36864 bytes from 45056 leaves just the 8192 in front of the samples.
    f.resize(f.size() - c.cut);
    TPCDFile pcd;
    EXPECT_EQ(Load(pcd, f, c.size), c.error) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(pcd.Bitmap().Width(), 0) << c.name;
    }
  }
  // Resolution 3 needs more than a resolution-1 file holds.
  TPCDFile big;
  EXPECT_EQ(Load(big, PCDFile(kResolutions[0], 8), 3), "PCD: File too short for the resolution");

  CollectErrors collect;
  TPCDFile quiet;
  // While errors are collected the load does not throw, so Load gives "" and the message is in the
  // list instead. 100 bytes include the orientation byte but no samples.
  EXPECT_EQ(Load(quiet, Bytes(100, 0), 2), "");
  ASSERT_EQ(TRELFileErrorList.Count(), 1);
  EXPECT_EQ(TRELFileErrorList[0], "PCD: File too short for the resolution");
  EXPECT_EQ(quiet.Bitmap().Width(), 0);
}

TEST(PCD, FilePaddedToGigabytesLoadsWithinBoundedMemory) {
  const Bytes file = PCDFile(kResolutions[2], 8);
  TPCDFile fromMemory;
  ASSERT_EQ(Load(fromMemory, file, 3), "");
  const std::string path = testing::TempPath("padded.pcd");
  if (!testing::WritePaddedFile(path, file, int64_t{6} << 30))
    GTEST_SKIP() << "the temporary folder cannot hold a sparse 6 GiB file";
  // Construction has set PCDSize to 3 again, so LoadFromFile reads the same resolution as
  // fromMemory did.
  TPCDFile pcd;
  const int64_t peak = testing::PeakMemoryOf([&] { pcd.LoadFromFile(path); });
  // Removed before the skip below, so that the huge file goes whether or not the peak was
  // measured.
  std::remove(path.c_str());
  if (peak < 0) GTEST_SKIP() << "the peak memory of the process cannot be measured here";
  EXPECT_LT(peak, int64_t{64} << 20);
  testing::ExpectSamePixels(fromMemory.Bitmap(), pcd.Bitmap(), "padded file");
}

TEST(PCD, DispatcherOptionSelectsTheResolution) {
  std::string path = ::testing::TempDir() + "trel_dispatch.pcd";
  TMemoryStream file;
  Bytes bytes = PCDFile(kResolutions[2], 8);
  file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  file.SaveToFile(path);
  struct Case {
    int32_t option, w, h;
  } cases[] = {{0, 768, 512}, {1, 192, 128}, {2, 384, 256}, {3, 768, 512}};
  for (const Case& c : cases) {
    TBitmap b;
    LoadAnyImageToBMP(b, path, false, c.option, 0);
    EXPECT_EQ(b.Width(), c.w) << c.option;
    EXPECT_EQ(b.Height(), c.h) << c.option;
  }
}

TEST(PCD, RegisteredBitmapReadsResolution3) {
  const TFileFormat* format = TPicture::FindFormat("pcd");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->Description, "PCD-Format");
  Bytes f = PCDFile(kResolutions[2], 8);
  TMemoryStream stream;
  stream.WriteBuffer(f.data(), static_cast<int64_t>(f.size()));
  stream.SetPosition(0);
  // The registered class has to ignore this 2: it still loads 768 x 512, and leaves PCDSize at 1.
  PCDSize = 2;
  std::unique_ptr<TGraphic> graphic = format->Create();
  graphic->LoadFromStream(stream);
  EXPECT_EQ(graphic->Width(), 768);
  EXPECT_EQ(graphic->Height(), 512);
  EXPECT_EQ(PCDSize, 1);
  PCDSize = 3;
}

}  // namespace
}  // namespace trel
