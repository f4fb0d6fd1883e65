// The format dispatcher: choice by extension, the JPEG branch with every setting and its
// failure handling, the processed information and the checksum switch.
#include <trel/formats/trel_files.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>
#include <trel/platform/classes.h>
#include <trel/platform/jpeg.h>

#include <trel/formats/trel_pcd.h>
#include "support/codec_fixtures.h"
#include "support/jpeg_exif.h"

namespace trel {
namespace {

namespace fs = std::filesystem;

// Writes rows directly as 24-bit pixels in blue, green, red byte order: blue stays 40, green rises
// from top to bottom and red from left to right. The JPEG settings test relies on the red ramp to
// tell the left edge from the right.
void FillGradient(TBitmap& bitmap, int32_t width, int32_t height) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = 40;
      // The divisor is at least 1, so a bitmap one pixel high gives 0 * 255 / 1 = 0 instead of
      // dividing by zero. With height 20 the last row gives 19 * 255 / 19 = 255. The red ramp
      // below uses the same guard for the width.
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
      row[3 * x + 2] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
    }
  }
}

// Stops at the first pixel whose three channels differ. A bitmap without pixels counts as grey, so
// callers check the size separately.
bool IsGrey(const TBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.GetPixelColor(x, y);
      if (GetRValue(c) != GetGValue(c) || GetGValue(c) != GetBValue(c)) return false;
    }
  return true;
}

// A small marked bitmap that a load which must not happen would overwrite.
void MakeSentinel(TBitmap& bitmap) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(3, 2);
  bitmap.SetPixelColor(1, 1, clFuchsia);
}

// Has to mirror MakeSentinel: the size, the format and the one marked pixel together show that a
// failed load left the bitmap alone.
void ExpectSentinel(const TBitmap& bitmap) {
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  EXPECT_EQ(bitmap.GetPixelColor(1, 1), clFuchsia);
}

// The JPEG defaults, the checksum switch, the raise flag and the error list are shared by the
// whole process, so the fixture resets them before and after each test. GoogleTest runs TearDown
// even when a fatal assertion leaves the test body early, which keeps changed settings out of the
// next test.
class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory carries the name of the running test, so tests of this fixture don't see each
    // other's files.
    FDir = fs::temp_directory_path() /
           (std::string("trel_files_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An aborted run may have left the directory behind, and stale files would upset checks such
    // as the one that an unknown extension writes nothing.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
    SetJPEGDefaults();
    SetGenerateCRCState(false);
    TRELRaiseErrors = true;
    TRELFileErrorList.Clear();
  }
  void TearDown() override {
    fs::remove_all(FDir);
    SetJPEGDefaults();
    SetGenerateCRCState(false);
    TRELRaiseErrors = true;
    TRELFileErrorList.Clear();
  }
  std::string Path(const std::string& name) const { return (FDir / name).string(); }

  // Writes a gradient JPEG of the given size and returns its name.
  std::string WriteJPEG(const std::string& name, int32_t width, int32_t height) {
    TBitmap bitmap;
    FillGradient(bitmap, width, height);
    // The extension in the name picks the format, and a JPEG is written with the quality currently
    // in force. The orientation test passes a .bmp name to get a bitmap file instead.
    SaveBMPToAnyFile(bitmap, Path(name), 0, 0);
    return Path(name);
  }
  // An existing file is truncated, so loops can reuse one name. The stream closes when the
  // function returns, so the bytes are on disk before the caller loads the file.
  std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  // Gives an empty vector if the file can't be opened, which is why a caller checks the size
  // before indexing.
  std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  fs::path FDir;
};

TEST_F(Dispatcher, PreviewScaleFollowsTheFullWidth) {
  struct Case {
    // The expected decoded width is the scaled one rounded up: 561 / 8 = 70.125 gives 71, 281 / 4
    // = 70.25 gives 71 and 141 / 2 = 70.5 gives 71.
    int32_t fullWidth, decodedWidth;
  };
  // Thresholds: above 560 1/8, above 280 1/4, above 140 1/2, else full size.
  const Case cases[] = {{2000, 250}, {561, 71}, {560, 140}, {281, 71},
                        {280, 140},  {141, 71}, {140, 140}, {60, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fullWidth);
    const std::string name = WriteJPEG("w" + std::to_string(c.fullWidth) + ".jpg", c.fullWidth, 16);
    TBitmap bitmap;
    LoadAnyImageToBMP(bitmap, name, true, 0, 0);
    EXPECT_EQ(bitmap.Width(), c.decodedWidth);
    // The processed size is that of the stored picture, not of the reduced bitmap: for the first
    // case 2000 is reported while the bitmap is 250 wide.
    EXPECT_EQ(GetProcessedWidth(), c.fullWidth);
    EXPECT_EQ(GetProcessedHeight(), 16);
    EXPECT_EQ(bitmap.PixelFormat(), pf24bit);

    // Without the preview flag the default scale (full size) applies.
    LoadAnyImageToBMP(bitmap, name, false, 0, 0);
    EXPECT_EQ(bitmap.Width(), c.fullWidth);
  }
}

TEST_F(Dispatcher, JPEGSettingsReachTheDecoder) {
  struct Case {
    const char* name;
    TJPEGPixelFormat format;
    TJPEGPerformance performance;
    TJPEGScale scale;
    bool grey, smoothing, progressive;
    int32_t width;
  };
  // The last number is the expected bitmap width for a picture 120 wide: 120 / 2 = 60, 120 / 4 =
  // 30 and 120 / 8 = 15.
  const Case cases[] = {
      {"defaults", jf24Bit, jpBestQuality, jsFullSize, false, true, false, 120},
      {"grey", jf24Bit, jpBestQuality, jsFullSize, true, true, false, 120},
      {"half", jf24Bit, jpBestQuality, jsHalf, false, true, false, 60},
      {"quarter, fast", jf24Bit, jpBestSpeed, jsQuarter, false, false, false, 30},
      {"eighth, progressive display", jf24Bit, jpBestQuality, jsEighth, false, true, true, 15},
      {"8-bit output", jf8Bit, jpBestQuality, jsFullSize, false, true, false, 120},
      {"8-bit grey", jf8Bit, jpBestSpeed, jsHalf, true, false, false, 60},
  };
  // Written once, before the loop changes any setting, so the cases decode the same bytes and
  // differ only in how they are read.
  const std::string name = WriteJPEG("settings.jpg", 120, 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetJPEGParams(c.format, c.performance, c.scale, c.grey, c.smoothing, c.progressive, 75);
    EXPECT_EQ(defJPEGPixelFormat, c.format);
    EXPECT_EQ(defJPEGPerformance, c.performance);
    EXPECT_EQ(defJPEGScale, c.scale);
    EXPECT_EQ(defJPEGGrayScale, c.grey);
    EXPECT_EQ(defJPEGSmoothing, c.smoothing);
    EXPECT_EQ(defJPEGPrgrDisplay, c.progressive);
    EXPECT_EQ(defJPEGQualityRange, 75);
    TBitmap bitmap;
    LoadAnyImageToBMP(bitmap, name, false, 0, 0);
    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(GetProcessedWidth(), 120);
    // The reported depth stays 24 even where the decoder is asked for 8-bit or grey output.
    EXPECT_EQ(GetProcessedPlanes(), 24);
    EXPECT_EQ(bitmap.PixelFormat(), c.format == jf8Bit ? pf8bit : pf24bit);
    EXPECT_EQ(IsGrey(bitmap), c.grey);
    // The right edge is red, the left is not, whatever the settings.
    const int32_t mid = bitmap.Height() / 2;
    // Red was written as 0 at the left edge and 255 at the right. The limits 70 and 180 leave room
    // for JPEG loss, scaling and the reduction to a palette. In grey output the red channel holds
    // brightness, so the check is skipped.
    if (!c.grey) {
      EXPECT_GT(GetRValue(bitmap.GetPixelColor(bitmap.Width() - 1, mid)), 180);
      EXPECT_LT(GetRValue(bitmap.GetPixelColor(0, mid)), 70);
    }
  }
}

TEST_F(Dispatcher, ExtensionsAreMatchedByLetterCaseAndTable) {
  const std::string upper = WriteJPEG("upper.JPG", 50, 40);
  TBitmap bitmap;
  LoadAnyImageToBMP(bitmap, upper, false, 0, 0);
  EXPECT_EQ(bitmap.Width(), 50);
  EXPECT_EQ(GetProcessedHeight(), 40);

  // .jpeg is a JPEG extension both ways; a JPEG named .tiff, .emf or .ico loads by its
  // content.
  TBitmap picture;
  FillGradient(picture, 30, 20);
  SaveBMPToAnyFile(picture, Path("long.jpeg"), 0, 0);
  const std::vector<uint8_t> saved = ReadBytes(Path("long.jpeg"));
  // Fatal on purpose: the next lines index the first two bytes, which must be 0xFF 0xD8, the
  // start-of-image marker of a JPEG.
  ASSERT_GE(saved.size(), 2u);
  EXPECT_EQ(saved[0], 0xFF);
  EXPECT_EQ(saved[1], 0xD8);
  for (const char* ext : {".jpeg", ".tiff", ".emf", ".ico"}) {
    SCOPED_TRACE(ext);
    const std::string name = Path(std::string("copy") + ext);
    fs::copy_file(Path("long.jpeg"), name, fs::copy_options::overwrite_existing);
    TBitmap target;
    // The target starts as 3 x 2, so a width of 30 afterwards can only come from a real load.
    MakeSentinel(target);
    LoadAnyImageToBMP(target, name, false, 0, 0);
    EXPECT_EQ(target.Width(), 30);
    EXPECT_EQ(GetProcessedHeight(), 20);
  }

  // A bitmap that cannot be compressed raises and leaves the existing file alone.
  TBitmap empty;
  // The file written above still exists under this name, so comparing its bytes afterwards shows
  // that the failed save neither truncated nor replaced it.
  EXPECT_THROW(SaveBMPToAnyFile(empty, Path("long.jpeg"), 0, 0), EInvalidGraphic);
  EXPECT_EQ(ReadBytes(Path("long.jpeg")), saved);

  // Unknown extensions save nothing.
  SaveBMPToAnyFile(picture, Path("picture.xyz"), 0, 0);
  EXPECT_FALSE(fs::exists(Path("picture.xyz")));
}

TEST_F(Dispatcher, DamagedJPEGGivesOneByOneAndTheReason) {
  const std::vector<uint8_t> good = ReadBytes(WriteJPEG("good.jpg", 64, 64));
  ptrdiff_t scanData = 0;  // a little after the start-of-scan marker
  // The loop ends at the first 0xFF 0xDA. In a three-component scan the marker and its header take
  // 14 bytes, so an offset of 40 lands 26 bytes into the compressed data.
  for (size_t i = 0; i + 1 < good.size() && scanData == 0; ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) scanData = static_cast<ptrdiff_t>(i) + 40;
  // A value of 0 would mean the marker was not found. The next check keeps the cut before the
  // closing two-byte end marker, so the shortened file really lacks data.
  ASSERT_GT(scanData, 40);
  ASSERT_LT(scanData, static_cast<ptrdiff_t>(good.size()) - 2);
  std::vector<uint8_t> huge = good;  // the frame header says 20000 x 20000
  // Stopping 8 bytes early keeps the writes below inside the vector.
  for (size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // After the marker come two length bytes and one precision byte, then the height at i + 5
      // and the width at i + 7, high byte first. 0x4E20 is 20000, and 20000 * 20000 = 400000000
      // pixels is above the limit of 268435456.
      huge[i + 5] = huge[i + 7] = 0x4E;
      huge[i + 6] = huge[i + 8] = 0x20;
      break;
    }
  std::vector<uint8_t> noise(4096);
  // A fixed seed gives the same noise on every run. The unsigned product wraps at 32 bits and the
  // top byte is kept; from 7 the first state is 3429651764, which gives 0xCC.
  uint32_t state = 7;
  for (uint8_t& byte : noise)
    byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  char noiseStart[40];
  // The expected text is built from the generated bytes themselves. It takes 38 characters and the
  // terminator, so it fits the buffer of 40.
  std::snprintf(noiseStart, sizeof noiseStart, "Not a JPEG file: starts with 0x%02x 0x%02x",
                noise[0], noise[1]);
  const struct {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string reason;
  } cases[] = {
      {"cut in the pixel data", std::vector<uint8_t>(good.begin(), good.begin() + scanData),
       "Premature end of JPEG file"},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 100),
       "Premature end of JPEG file"},
      {"not a JPEG", {'B', 'M', 0, 0, 0, 0}, "Not a JPEG file: starts with 0x42 0x4d"},
      {"random bytes", noise, noiseStart},
      {"empty", {}, "Empty input file"},
      {"over the pixel limit", huge,
       "Image of 20000 x 20000 pixels exceeds the limit of 268435456 pixels"}};
  // Each case runs twice: first with raising on, where the message arrives in the exception, then
  // with raising off, where the same message goes to the error list.
  for (const auto& [label, bytes, reason] : cases) {
    SCOPED_TRACE(label);
    const std::string message = "JPEG loading error: " + reason;
    const std::string name = WriteBytes("damaged.jpg", bytes);

    TRELRaiseErrors = true;
    TBitmap raised;
    // Starting at 10 x 10 makes the 1 x 1 result below visible as a change made by the failed
    // load.
    FillGradient(raised, 10, 10);
    try {
      LoadAnyImageToBMP(raised, name, false, 0, 0);
      ADD_FAILURE() << "no exception";
    } catch (const EGraphicFormat& e) {
      EXPECT_EQ(e.Message(), message);
    }
    EXPECT_EQ(raised.Width(), 1);
    EXPECT_EQ(raised.Height(), 1);
    // A raised error is not also listed. This holds for later cases only because the list is
    // cleared at the end of each pass.
    EXPECT_EQ(TRELFileErrorList.Count(), 0);

    TRELRaiseErrors = false;
    TBitmap listed;
    FillGradient(listed, 10, 10);
    // This pass also sets the preview flag, so the failure handling is covered with and without
    // it.
    EXPECT_NO_THROW(LoadAnyImageToBMP(listed, name, true, 0, 0));
    EXPECT_EQ(listed.Width(), 1);
    EXPECT_EQ(listed.Height(), 1);
    ASSERT_EQ(TRELFileErrorList.Count(), 1);
    EXPECT_EQ(TRELFileErrorList[0], message);
    TRELFileErrorList.Clear();
  }
}

// A missing file and content no format reads are load failures like any other: raised,
// or listed with raising off, the bitmap as it was.
TEST_F(Dispatcher, MissingFileAndUnknownContentAreReportedAndLeaveTheBitmap) {
  const std::string jpeg = WriteJPEG("first.jpg", 40, 30);
  // The digits 1 to 9 are the usual check input for CRC-32, with the known result 0xCBF43926. The
  // checksum is therefore expected even though no format accepts the content.
  const std::string text = WriteBytes("digits.txt", {'1', '2', '3', '4', '5', '6', '7', '8', '9'});
  const std::string missing = Path("missing.jpg");
  const struct {
    std::string name;
    std::string message;
    uint32_t crc;  // with checksums on
  } cases[] = {
      {missing, "Cannot open file \"" + missing + "\": the file does not exist", 0},
      {text, text + " is not a picture this library reads", 0xCBF43926u},
  };
  SetGenerateCRCState(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool raise : {true, false}) {
      TBitmap bitmap;
      // A good load first sets the processed width to 40, so the zeros expected after the failing
      // load prove that it reset them. The sentinel must come after this load, which would
      // overwrite it.
      LoadAnyImageToBMP(bitmap, jpeg, false, 0, 0);
      ASSERT_EQ(GetProcessedWidth(), 40);
      MakeSentinel(bitmap);
      TRELRaiseErrors = raise;
      TRELFileErrorList.Clear();
      if (raise) {
        try {
          LoadAnyImageToBMP(bitmap, c.name, false, 0, 0);
          ADD_FAILURE() << "no exception";
        } catch (const EGraphicFormat& e) {
          EXPECT_EQ(e.Message(), c.message);
        }
      } else {
        EXPECT_NO_THROW(LoadAnyImageToBMP(bitmap, c.name, false, 0, 0));
        ASSERT_EQ(TRELFileErrorList.Count(), 1);
        EXPECT_EQ(TRELFileErrorList[0], c.message);
      }
      ExpectSentinel(bitmap);
      EXPECT_EQ(GetProcessedWidth(), 0);
      EXPECT_EQ(GetProcessedHeight(), 0);
      EXPECT_EQ(GetProcessedCRC(), c.crc);
      EXPECT_EQ(GetProcessedPlanes(), 24);  // not reset by a load
    }
  }
  TRELRaiseErrors = true;
  SetGenerateCRCState(false);
  // The last pass of the loop left a nonzero checksum, so the 0 expected next shows that a load
  // with checksums off clears it. The temporary bitmap lives until the end of the full expression,
  // long enough for the call.
  EXPECT_THROW(LoadAnyImageToBMP(*std::make_unique<TBitmap>(), text, false, 0, 0), EGraphicFormat);
  EXPECT_EQ(GetProcessedCRC(), 0u);
}

TEST_F(Dispatcher, PlanesStayAfterALaterLoadAndDPIIsZero) {
  TBitmap bitmap;
  // The JPEG has to be loaded first: it sets the planes to 24, and the 8-bit bitmap loaded later
  // must leave that value standing.
  LoadAnyImageToBMP(bitmap, WriteJPEG("a.jpg", 20, 10), false, 0, 0);
  EXPECT_EQ(GetProcessedPlanes(), 24);

  TBitmap small;
  FillGradient(small, 7, 5);
  // The conversion to 8 bits follows the fill because FillGradient sets the 24-bit format itself.
  small.SetPixelFormat(pf8bit);
  SaveBMPToAnyFile(small, Path("b.BMP"), 0, 0);
  LoadAnyImageToBMP(bitmap, Path("b.BMP"), false, 0, 0);
  EXPECT_EQ(bitmap.Width(), 7);
  EXPECT_EQ(bitmap.PixelFormat(), pf8bit);  // as stored
  EXPECT_EQ(GetProcessedWidth(), 7);
  EXPECT_EQ(GetProcessedHeight(), 5);
  EXPECT_EQ(GetProcessedPlanes(), 24);
  EXPECT_EQ(GetProcessedDPI(), 0);
}

TEST_F(Dispatcher, SetJPEGDefaultsRestoresEverything) {
  // These values all differ from the defaults, so a setting that SetJPEGDefaults missed would show
  // up below.
  SetJPEGParams(jf8Bit, jpBestSpeed, jsEighth, true, false, true, 12);
  // The handler does nothing; it only has to be set, so that the check for an empty one after the
  // reset means something.
  defJPEGProgressEvent = [](TObject*, TProgressStage, uint8_t, bool, const TRect&,
                            const std::string&) {};
  TBitmap bitmap;
  // Fills the processed information, without which the zeros expected after the reset would prove
  // nothing.
  LoadAnyImageToBMP(bitmap, WriteJPEG("c.jpg", 24, 16), false, 0, 0);
  ASSERT_EQ(GetProcessedWidth(), 24);

  SetJPEGDefaults();
  EXPECT_EQ(defJPEGPixelFormat, jf24Bit);
  EXPECT_EQ(defJPEGPerformance, jpBestQuality);
  EXPECT_EQ(defJPEGScale, jsFullSize);
  EXPECT_FALSE(defJPEGGrayScale);
  EXPECT_FALSE(defJPEGPrgrDisplay);
  EXPECT_TRUE(defJPEGSmoothing);
  EXPECT_FALSE(defJPEGProgressEvent);
  EXPECT_EQ(defJPEGQualityRange, 90);
  EXPECT_EQ(GetProcessedWidth(), 0);
  EXPECT_EQ(GetProcessedHeight(), 0);
  EXPECT_EQ(GetProcessedDPI(), 0);
  EXPECT_EQ(GetProcessedPlanes(), 0);
}

TEST_F(Dispatcher, ProgressEventAndQualityAreUsed) {
  std::vector<TProgressStage> stages;
  // The handler holds a reference to the local vector. The fixture's TearDown removes it through
  // SetJPEGDefaults once the test body has ended, so no later test can call it.
  defJPEGProgressEvent = [&](TObject*, TProgressStage stage, uint8_t, bool, const TRect&,
                             const std::string&) { stages.push_back(stage); };
  TBitmap bitmap;
  LoadAnyImageToBMP(bitmap, WriteJPEG("p.jpg", 64, 64), false, 0, 0);
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.front(), psStarting);
  EXPECT_EQ(stages.back(), psEnding);

  TBitmap picture;
  FillGradient(picture, 64, 64);
  // The two saves differ only in the last argument, the quality: 10 here and 98 below. The same
  // picture must therefore give a smaller file the first time.
  SetJPEGParams(jf24Bit, jpBestQuality, jsFullSize, false, true, false, 10);
  SaveBMPToAnyFile(picture, Path("low.jpg"), 0, 0);
  SetJPEGParams(jf24Bit, jpBestQuality, jsFullSize, false, true, false, 98);
  SaveBMPToAnyFile(picture, Path("high.jpg"), 0, 0);
  EXPECT_LT(fs::file_size(Path("low.jpg")), fs::file_size(Path("high.jpg")));
}

TEST_F(Dispatcher, BMPRoundTripAndExplicitJPEGLoad) {
  TBitmap picture;
  FillGradient(picture, 9, 6);
  SaveBMPToAnyFile(picture, Path("p.bmp"), 0, 0);
  TBitmap loaded;
  LoadAnyImageToBMP(loaded, Path("p.bmp"), false, 0, 0);
  ASSERT_EQ(loaded.Width(), 9);
  // The bitmap format is lossless, so pixels are compared exactly. At 9 pixels a row has 27 bytes
  // and is padded to 28 in the file, so a mistake in the padding would shift the rows.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 9; ++x)
      EXPECT_EQ(loaded.GetPixelColor(x, y), picture.GetPixelColor(x, y));

  SaveBMPToAnyFile(picture, Path("e.jpeg"), 0, 0);
  TJPEGImage jpeg;
  LoadJPEGExplicit(jpeg, Path("e.jpeg"), false);
  EXPECT_EQ(jpeg.Width(), 9);
  EXPECT_EQ(GetProcessedWidth(), 9);  // untouched by the explicit load
  TJPEGImage other;
  // Given a file that is not a JPEG, the explicit load leaves the image empty and throws nothing,
  // although the fixture has raising switched on.
  LoadJPEGExplicit(other, Path("p.bmp"), false);
  EXPECT_TRUE(other.Empty());
}

TEST_F(Dispatcher, PhotoCDResolutionComesFromTheCodecOption) {
  const std::string name = WriteBytes("short.pcd", std::vector<uint8_t>(64, 0));
  TRELRaiseErrors = false;  // the file is too short for any resolution
  // Pairs of codec option and expected resolution: option 0 selects 3, while 1 and 2 select
  // themselves.
  for (const auto& [option, resolution] : {std::pair{0, 3}, {2, 2}, {1, 1}}) {
    SCOPED_TRACE(option);
    // 7 is none of the expected values, so the check passes only if the load sets the resolution,
    // which it must do even though reading then fails.
    PCDSize = 7;
    TBitmap bitmap;
    LoadAnyImageToBMP(bitmap, name, false, option, 0);
    EXPECT_EQ(PCDSize, resolution);
  }
}

// Each lossless codec's branch writes and reads back the same 24-bit pixels.
TEST_F(Dispatcher, OwnCodecBranchesRoundTrip) {
  const std::vector<std::string> extensions = {".pcx", ".tga", ".tif", ".PNG"};
  TBitmap picture;
  FillGradient(picture, 13, 7);
  for (const std::string& ext : extensions) {
    SCOPED_TRACE(ext);
    SaveBMPToAnyFile(picture, Path("round" + ext), 0, 0);
    TBitmap loaded;
    LoadAnyImageToBMP(loaded, Path("round" + ext), false, 0, 0);
    // The sizes are fatal checks because the loops below read pixels at fixed coordinates up to
    // 12, 6.
    ASSERT_EQ(loaded.Width(), 13);
    ASSERT_EQ(loaded.Height(), 7);
    EXPECT_EQ(GetProcessedWidth(), 13);
    EXPECT_EQ(GetProcessedHeight(), 7);
    // Counting the differences gives one failure per format instead of up to 13 * 7 = 91 messages.
    int differences = 0;
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x)
        differences += loaded.GetPixelColor(x, y) != picture.GetPixelColor(x, y);
    EXPECT_EQ(differences, 0);
  }
}

// Garbage never crashes a codec branch, and a codec that raises has its object released
// (LeakSanitizer checks).
TEST_F(Dispatcher, OwnCodecBranchesSurviveGarbage) {
  for (const char* ext : {".pcx", ".tga", ".tif", ".pcd", ".png"}) {
    SCOPED_TRACE(ext);
    const std::string name =
        WriteBytes(std::string("garbage") + ext, std::vector<uint8_t>(300, 0xA5));
    TBitmap bitmap;
    MakeSentinel(bitmap);
    // Returning normally and throwing an Exception are both accepted, and the bitmap is not
    // checked afterwards. An exception of another type still fails the test.
    try {
      LoadAnyImageToBMP(bitmap, name, false, 0, 0);
    } catch (const Exception&) {
    }
  }
}

}  // namespace
}  // namespace trel

namespace trel {
namespace {

// Where the stored pixel of each displayed pixel comes from, as EXIF defines the eight
// orientations (w and h: the stored size; quarter turns swap the displayed sides).
TColor StoredPixelShownAt(const TBitmap& stored, int orientation, int32_t x, int32_t y) {
  // These are the stored sides. For orientations 5 to 8 the displayed x runs up to h - 1 and y up
  // to w - 1, which is why x is paired with h and y with w there.
  const int32_t w = stored.Width(), h = stored.Height();
  switch (orientation) {
    case 2:
      return stored.GetPixelColor(w - 1 - x, y);
    case 3:
      return stored.GetPixelColor(w - 1 - x, h - 1 - y);
    case 4:
      return stored.GetPixelColor(x, h - 1 - y);
    case 5:
      return stored.GetPixelColor(y, x);
    case 6:
      // For a stored 5 x 3 picture the displayed corner 0, 0 reads the stored pixel 0, 2, the
      // bottom left one: a quarter turn clockwise. Orientation 8 reads 4, 0 instead, the top right
      // one, and turns the other way.
      return stored.GetPixelColor(y, h - 1 - x);
    case 7:
      return stored.GetPixelColor(w - 1 - y, h - 1 - x);
    case 8:
      return stored.GetPixelColor(w - 1 - y, x);
    // Covers orientation 1 as well as values outside the range, such as the 0 and 9 used below,
    // which must leave the picture unchanged.
    default:
      return stored.GetPixelColor(x, y);
  }
}

TEST(ApplyImgOrientation, ShowsEveryOrientationUpright) {
  // The sizes cover wide and tall pictures and a single column, so swapped sides or a wrong edge
  // index show up.
  for (const auto& [w, h] : {std::pair{5, 3}, std::pair{4, 7}, std::pair{1, 6}, std::pair{34, 17}})
    for (int orientation = 0; orientation <= 9; ++orientation) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " orientation " +
                   std::to_string(orientation));
      const auto stored = testing::Pattern(w, h, pf24bit);
      TBitmap shown;
      // The turn works in place, so it is applied to a copy and the stored picture stays available
      // for comparison.
      shown.Assign(*stored);
      ApplyImgOrientation(shown, orientation);
      const bool quarter = orientation >= 5 && orientation <= 8;
      // A 5 x 3 picture must come out as 3 x 5 after a quarter turn. The size checks are fatal
      // because the pixel loops map displayed positions back into the stored picture.
      ASSERT_EQ(shown.Width(), quarter ? h : w);
      ASSERT_EQ(shown.Height(), quarter ? w : h);
      for (int32_t y = 0; y < shown.Height(); ++y)
        for (int32_t x = 0; x < shown.Width(); ++x)
          ASSERT_EQ(shown.GetPixelColor(x, y), StoredPixelShownAt(*stored, orientation, x, y))
              << x << "," << y;
    }
}

TEST(ApplyImgOrientation, MirrorsAndHalfTurnsKeepPaletteFormats) {
  const auto stored = testing::Pattern(6, 4, pf4bit);
  // Only the orientations that keep width and height are listed. For the 6 x 4 picture the top
  // left pixel must come from 5, 0, then 5, 3, then 0, 3.
  for (int orientation : {2, 3, 4}) {
    TBitmap shown;
    shown.Assign(*stored);
    ApplyImgOrientation(shown, orientation);
    EXPECT_EQ(shown.PixelFormat(), pf4bit);
    EXPECT_EQ(shown.GetPixelColor(0, 0), StoredPixelShownAt(*stored, orientation, 0, 0));
  }
}

// The dispatcher reports the tag of the JPEG it loaded and leaves the pixels as stored;
// any later load that has no tag reports 1.
TEST_F(Dispatcher, ProcessedOrientationComesFromTheLastJPEG) {
  const std::vector<uint8_t> plain = ReadBytes(WriteJPEG("plain.jpg", 30, 20));
  TBitmap stored;
  LoadAnyImageToBMP(stored, Path("plain.jpg"), false, 0, 0);
  EXPECT_EQ(GetProcessedOrientation(), 1);
  for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // The tag is inserted into the same JPEG bytes, so the compressed data does not change and the
    // decoded pixels must match the untagged picture exactly.
    const std::string name = WriteBytes(
        "o.jpg", testing::WithSegment(plain, testing::ExifOrientationSegment(orientation, true)));
    TBitmap bitmap;
    LoadAnyImageToBMP(bitmap, name, false, 0, 0);
    EXPECT_EQ(GetProcessedOrientation(), orientation);
    testing::ExpectSamePixels(bitmap, stored, "as stored");
  }
  TBitmap bitmap;
  // The .bmp name makes this a bitmap file. The previous load reported orientation 8, so a 1 here
  // shows that the value is reset and not carried over.
  LoadAnyImageToBMP(bitmap, WriteJPEG("later.bmp", 3, 3), false, 0, 0);
  EXPECT_EQ(GetProcessedOrientation(), 1);
}

}  // namespace
}  // namespace trel
