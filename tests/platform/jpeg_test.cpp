// TJPEGImage: encoding, decoding with every setting, damaged data, progress events, and
// agreement with ImageMagick where it is installed.
#include <trel/platform/jpeg.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <trel/platform/classes.h>
#include <trel/platform/picture.h>
#include "support/address_space.h"
#include "support/jpeg_exif.h"

namespace trel {
namespace {

namespace fs = std::filesystem;
using testing::LimitAddressSpace;

// A smooth colour picture: red grows to the right, green downwards, blue fixed.
void FillGradient(TBitmap& bitmap, int32_t width, int32_t height) {
  // The row writes below put three bytes per pixel, so the format is set before the rows are
  // touched.
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      // A 24-bit row holds blue, green, red in that order, so the fixed 128 goes first.
      row[3 * x] = 128;
      // Dividing by height - 1 makes the last row reach exactly 255: for height 45, row 44 gives
      // 44 * 255 / 44 = 255 and row 22 gives 127. The max with 1 keeps a picture one row high, or
      // one column wide in the next line, from dividing by zero.
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
      row[3 * x + 2] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
    }
  }
}

// Returns a whole JPEG file in memory, which tests load as it is or patch at known markers first.
// The settings are made before SaveToStream, whose output depends on them.
std::vector<uint8_t> EncodeGradient(int32_t width, int32_t height, int quality = 90,
                                    bool progressive = false, bool grey = false) {
  TBitmap bitmap;
  FillGradient(bitmap, width, height);
  TJPEGImage jpeg;
  jpeg.Assign(bitmap);
  jpeg.SetCompressionQuality(static_cast<TJPEGQualityRange>(quality));
  jpeg.SetProgressiveEncoding(progressive);
  jpeg.SetGrayscale(grey);
  TMemoryStream stream;
  jpeg.SaveToStream(stream);
  return stream.Bytes();
}

// Writing leaves the stream at its end, so it is rewound before the load. An empty vector skips
// the write and gives an empty stream. Exceptions of the load pass through to the caller, which
// the tests of bad headers rely on.
void LoadBytes(TJPEGImage& jpeg, const std::vector<uint8_t>& bytes) {
  TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  jpeg.LoadFromStream(stream);
}

// Largest difference of any channel between two 24-bit bitmaps of one size.
int MaxDifference(const TBitmap& a, const TBitmap& b) {
  // Only the size of the first bitmap is used, so callers check the size and the 24-bit format
  // beforehand. The loop covers Width() * 3 bytes of a row and so leaves out any padding behind
  // the pixels.
  int worst = 0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    const uint8_t* ra = a.ScanLine(y);
    const uint8_t* rb = b.ScanLine(y);
    for (int32_t i = 0; i < a.Width() * 3; ++i) worst = std::max(worst, std::abs(ra[i] - rb[i]));
  }
  return worst;
}

// The size 67 x 45 is no multiple of 8 (67 = 8 * 8 + 3, 45 = 5 * 8 + 5), so the blocks at the
// right and bottom edges are only partly used and cropping is tested along with the pixels.
TEST(JPEGImage, RoundTripKeepsSizeAndPixelsWithEverySetting) {
  struct Case {
    const char* name;
    TJPEGPerformance performance;
    bool smoothing;
    bool progressive;
  };
  const Case cases[] = {{"quality, smooth", jpBestQuality, true, false},
                        {"quality, no smoothing", jpBestQuality, false, false},
                        {"speed", jpBestSpeed, true, false},
                        {"progressive file", jpBestQuality, true, true}};
  TBitmap original;
  FillGradient(original, 67, 45);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGImage jpeg;
    LoadBytes(jpeg, EncodeGradient(67, 45, 95, c.progressive));
    // Both settings change after the load, so they must still take effect when Assign decodes the
    // picture.
    jpeg.SetPerformance(c.performance);
    jpeg.SetSmoothing(c.smoothing);
    EXPECT_EQ(jpeg.Width(), 67);
    EXPECT_EQ(jpeg.Height(), 45);
    TBitmap decoded;
    decoded.Assign(jpeg);
    // These stop the test on failure, because MaxDifference would otherwise read rows of the wrong
    // length.
    ASSERT_EQ(decoded.PixelFormat(), pf24bit);
    ASSERT_EQ(decoded.Width(), 67);
    ASSERT_EQ(decoded.Height(), 45);
    EXPECT_LE(MaxDifference(original, decoded), 16);
  }
}

TEST(JPEGImage, ScaleDividesTheSizeRoundingUp) {
  struct Case {
    TJPEGScale scale;
    int32_t width, height;
  };
  // Neither side divides evenly by 2, 4 or 8, so plain integer division would fail each scaled
  // row: 101 / 8 is 12.6 and must give 13, 61 / 4 is 15.25 and must give 16.
  const Case cases[] = {
      {jsFullSize, 101, 61}, {jsHalf, 51, 31}, {jsQuarter, 26, 16}, {jsEighth, 13, 8}};
  const std::vector<uint8_t> bytes = EncodeGradient(101, 61);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    TJPEGImage jpeg;
    LoadBytes(jpeg, bytes);
    jpeg.SetScale(c.scale);
    // Width and Height follow the scale before anything is decoded, while FullWidth keeps the
    // stored size.
    EXPECT_EQ(jpeg.Width(), c.width);
    EXPECT_EQ(jpeg.Height(), c.height);
    EXPECT_EQ(jpeg.FullWidth(), 101);
    TBitmap decoded;
    jpeg.AssignTo(decoded);
    EXPECT_EQ(decoded.Width(), c.width);
    EXPECT_EQ(decoded.Height(), c.height);
    // The top-right corner stays red: scaling must not shift or mirror the picture.
    const TColor corner = decoded.GetPixelColor(c.width - 1, 0);
    // The limits leave room for averaging. At one eighth the corner pixel stands for source
    // columns from 96 on, where red is at least 244, and rows 0 to 7, where green is at most 7 *
    // 255 / 60 = 29.
    EXPECT_GT(GetRValue(corner), 200);
    EXPECT_LT(GetGValue(corner), 60);
  }
}

// Asks for exactly equal channels, without tolerance. Going through GetPixelColor makes it work
// for palette bitmaps as well as 24-bit ones. A bitmap without pixels counts as grey.
bool IsGrey(const TBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const TColor c = bitmap.GetPixelColor(x, y);
      if (GetRValue(c) != GetGValue(c) || GetGValue(c) != GetBValue(c)) return false;
    }
  return true;
}

TEST(JPEGImage, GrayscaleDecodesAndEncodesGreyPixels) {
  TJPEGImage colour;
  // The file itself is in colour here, so only the switch set after loading can make the result
  // grey.
  LoadBytes(colour, EncodeGradient(40, 30));
  colour.SetGrayscale(true);
  TBitmap grey;
  grey.Assign(colour);
  EXPECT_EQ(grey.PixelFormat(), pf24bit);
  EXPECT_TRUE(IsGrey(grey));

  // A file written grey has one component and decodes grey without the switch.
  TJPEGImage stored;
  LoadBytes(stored, EncodeGradient(40, 30, 90, false, true));
  TBitmap decoded;
  decoded.Assign(stored);
  EXPECT_EQ(decoded.PixelFormat(), pf24bit);
  EXPECT_TRUE(IsGrey(decoded));
  // A blank picture would pass IsGrey too. The corner with full red and green must therefore come
  // out brighter than the one with neither.
  EXPECT_GT(GetRValue(decoded.GetPixelColor(39, 29)), GetRValue(decoded.GetPixelColor(0, 0)));
}

TEST(JPEGImage, EightBitOutputIsAPaletteBitmap) {
  TBitmap original;
  FillGradient(original, 48, 32);
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    TJPEGImage jpeg;
    LoadBytes(jpeg, EncodeGradient(48, 32));
    // The output format is chosen after loading and applies to the bitmap that Assign produces.
    jpeg.SetPixelFormat(jf8Bit);
    jpeg.SetGrayscale(grey);
    TBitmap decoded;
    decoded.Assign(jpeg);
    ASSERT_EQ(decoded.PixelFormat(), pf8bit);
    ASSERT_TRUE(decoded.Palette());
    if (grey) {
      EXPECT_TRUE(IsGrey(decoded));
      EXPECT_EQ(decoded.Palette().Count(), 256u);
    } else {
      // The conversion turns palette indexes back into colours, so that MaxDifference can compare
      // channel bytes. The limit is wider than for 24-bit output because at most 256 colours have
      // to stand for a gradient over 48 * 32 = 1536 pixels.
      decoded.SetPixelFormat(pf24bit);
      EXPECT_LE(MaxDifference(original, decoded), 48);
    }
  }
}

TEST(JPEGImage, AssignAcceptsEveryBitmapFormat) {
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf16bit, pf32bit}) {
    SCOPED_TRACE(format);
    TBitmap bitmap;
    FillGradient(bitmap, 20, 10);
    // The gradient is drawn first, as FillGradient switches the bitmap to 24 bits and writes such
    // rows. The conversion afterwards gives the format under test.
    bitmap.SetPixelFormat(format);
    TJPEGImage jpeg;
    jpeg.Assign(bitmap);
    EXPECT_EQ(jpeg.Width(), 20);
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    // Stops the test when the output is too short for the two reads of the start-of-image marker
    // below.
    ASSERT_GT(stream.Size(), 2);
    EXPECT_EQ(stream.Memory()[0], 0xFF);
    EXPECT_EQ(stream.Memory()[1], 0xD8);
    TJPEGImage reloaded;
    stream.SetPosition(0);
    reloaded.LoadFromStream(stream);
    // Only the size is compared, since formats with few colours have already lost the gradient
    // before encoding.
    EXPECT_EQ(reloaded.Width(), 20);
    EXPECT_EQ(reloaded.Height(), 10);
  }
}

TEST(JPEGImage, QualityAndProgressiveEncodingShapeTheFile) {
  const std::vector<uint8_t> low = EncodeGradient(64, 64, 10);
  const std::vector<uint8_t> high = EncodeGradient(64, 64, 95);
  EXPECT_LT(low.size(), high.size());

  const std::vector<uint8_t> progressive = EncodeGradient(64, 64, 90, true);
  // Looks for the marker at any byte offset. Comparing i + 1 with the size, instead of i with size
  // - 1, avoids unsigned wrap-around for an empty vector. 0xC2 marks a progressive frame header.
  const auto hasMarker = [](const std::vector<uint8_t>& bytes, uint8_t marker) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
      if (bytes[i] == 0xFF && bytes[i + 1] == marker) return true;
    return false;
  };
  EXPECT_TRUE(hasMarker(progressive, 0xC2));
  EXPECT_FALSE(hasMarker(high, 0xC2));

  TJPEGImage jpeg;
  // Values out of range are pulled to the nearest end of 1..100 instead of raising: 0 becomes 1
  // and 120 becomes 100.
  jpeg.SetCompressionQuality(0);
  EXPECT_EQ(jpeg.CompressionQuality(), 1);
  jpeg.SetCompressionQuality(120);
  EXPECT_EQ(jpeg.CompressionQuality(), 100);
}

TEST(JPEGImage, BadHeadersRaiseAndLeaveTheImageUnchanged) {
  const std::vector<uint8_t> good = EncodeGradient(30, 20);
  std::vector<uint8_t> badMarker = good;
  badMarker[1] = 0x00;
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"no start of image", badMarker},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 40)}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TJPEGImage jpeg;
    // Each case starts with a good picture, so that the failed load after it has something to
    // damage.
    LoadBytes(jpeg, good);
    EXPECT_THROW(LoadBytes(jpeg, bytes), EInvalidGraphic);
    EXPECT_EQ(jpeg.Width(), 30);
    TBitmap decoded;
    // Decoding again shows that the compressed data survived the failed load, not just the
    // remembered size.
    EXPECT_NO_THROW(decoded.Assign(jpeg));
    EXPECT_EQ(decoded.Width(), 30);
  }
}

TEST(JPEGImage, DamagedPixelDataRaisesWhenDecoded) {
  const std::vector<uint8_t> good = EncodeGradient(64, 64);
  // Zero can serve as "not found", because a valid file starts with the start-of-image marker at
  // offset 0.
  size_t scanStart = 0;  // the start-of-scan marker: the pixel data follows it
  for (size_t i = 0; i + 1 < good.size() && scanStart == 0; ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) scanStart = i;
  ASSERT_GT(scanStart, 0u);
  // Half of what follows the marker is kept: with the marker at 600 in a file of 1000 bytes, the
  // cut falls at 800.
  const size_t cut = scanStart + (good.size() - scanStart) / 2;
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
  std::vector<uint8_t> noEnd(good.begin(), good.end() - 2);  // only the EOI marker missing
  for (const auto* bytes : {&truncated, &noEnd}) {
    TJPEGImage jpeg;
    LoadBytes(jpeg, *bytes);  // the header is intact
    EXPECT_EQ(jpeg.Width(), 64);
    TBitmap decoded;
    EXPECT_THROW(decoded.Assign(jpeg), EInvalidGraphic);
    // A second attempt on the same object must fail as well; the first failure may not leave a
    // partial picture that passes for a finished one.
    EXPECT_THROW(jpeg.DIBNeeded(), EInvalidGraphic);
  }
}

// Bytes changed all over a valid file: every outcome is a picture or EInvalidGraphic.
TEST(JPEGImage, CorruptedBytesNeverCrash) {
  const std::vector<uint8_t> good = EncodeGradient(48, 40, 90, false);
  const std::vector<uint8_t> progressive = EncodeGradient(48, 40, 90, true);
  for (const auto* source : {&good, &progressive}) {
    // Starting at 2 keeps the start-of-image marker, without which every load would end at the
    // first check. The step of 7 spreads the changes over headers, tables and pixel data.
    for (size_t pos = 2; pos < source->size(); pos += 7) {
      std::vector<uint8_t> bytes = *source;
      bytes[pos] ^= static_cast<uint8_t>(0x5A + pos);
      TJPEGImage jpeg;
      try {
        LoadBytes(jpeg, bytes);
        // The step is odd, so the parity of pos alternates and the two output formats take turns:
        // 2 decodes to 24 bits, 9 to 8 bits.
        jpeg.SetPixelFormat(pos % 2 ? jf8Bit : jf24Bit);
        TBitmap decoded;
        decoded.Assign(jpeg);
        // When a damaged file does decode, the bitmap must agree with the size the image reports.
        // Exceptions of other types are not caught below and fail the test.
        EXPECT_EQ(decoded.Width(), jpeg.Width());
      } catch (const EInvalidGraphic&) {
      }
    }
  }
}

TEST(JPEGImage, HugeHeaderSizeIsRefusedBeforeAllocating) {
  std::vector<uint8_t> bytes = EncodeGradient(16, 16);
  // Patch the frame header (SOF0) to 60000 x 60000.
  for (size_t i = 0; i + 8 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      // After the two marker bytes come two of length and one of precision, so the height is at i
      // + 5 and the width at i + 7, high byte first. 0xEA60 is 234 * 256 + 96 = 60000.
      bytes[i + 5] = 0xEA;
      bytes[i + 6] = 0x60;
      bytes[i + 7] = 0xEA;
      bytes[i + 8] = 0x60;
      break;
    }
  TJPEGImage jpeg;
  // Loading still succeeds and reports the patched size; the refusal comes with the decode, which
  // would need 60000 * 60000 * 3 bytes, about 10.8 GB.
  LoadBytes(jpeg, bytes);
  EXPECT_EQ(jpeg.Width(), 60000);
  EXPECT_THROW(jpeg.DIBNeeded(), EInvalidGraphic);
}

// The frame header's size patched to width x height.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
  // Accepts baseline (0xC0) and progressive (0xC2) frame headers and patches the first one found;
  // without one the bytes come back unchanged. The vector is taken by value, so the caller's file
  // stays as it was.
  for (size_t i = 0; i + 8 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  return bytes;
}

// Loading keeps the JPEG stream up to its end-of-image marker: what follows is never
// read (the stream is left right after the marker) and is not saved again.
TEST(JPEGImage, LoadingStopsAtTheEndOfImage) {
  const std::vector<uint8_t> good = EncodeGradient(40, 30);
  const std::vector<uint8_t> progressive = EncodeGradient(40, 30, 90, true);
  for (const auto* jpeg : {&good, &progressive}) {
    std::vector<uint8_t> bytes = *jpeg;
    bytes.resize(bytes.size() + 300000, 0xFF);  // a long run of fill bytes, then junk
    // The junk contains another end-of-image marker, so a reader that looked for the last marker
    // instead of the first would keep all the padding.
    bytes.insert(bytes.end(), {0x12, 0x34, 0xFF, 0xD9, 0x56});
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TJPEGImage image;
    image.LoadFromStream(stream);
    // The position must be exact even if the reader fetches its input in larger blocks.
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(jpeg->size()));
    TMemoryStream saved;
    image.SaveToStream(saved);
    // Saving gives back the loaded bytes one for one, which a fresh encode could not promise.
    EXPECT_EQ(saved.Bytes(), *jpeg);
    TBitmap decoded;
    decoded.Assign(image);
    EXPECT_EQ(decoded.Width(), 40);
  }
}

// A file without its end-of-image marker, padded with 16 MiB of zeros (valid entropy
// data to a reader): no more is read than the frame's blocks can use. A progressive
// file's scans repeated over and over (each one a pass over every block when decoded)
// are read up to the thousandth, and the file then fails as truncated.
TEST(JPEGImage, EntropyDataIsReadOnlyAsFarAsTheFrameCanUse) {
  const std::vector<uint8_t> progressive = EncodeGradient(16, 16, 90, true);
  size_t firstScan = 0;
  for (size_t i = 2; i + 1 < progressive.size() && firstScan == 0; ++i)
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) firstScan = i;
  ASSERT_GT(firstScan, 0u);
  std::vector<uint8_t> padded = EncodeGradient(16, 16);
  padded.resize(padded.size() - 2);  // no end-of-image marker
  padded.resize(padded.size() + (16 << 20), 0);
  std::vector<uint8_t> repeated(progressive.begin(), progressive.end() - 2);
  // Each round appends everything from the first scan up to the end-of-image marker, including
  // tables between the scans, until the file reaches 16 MiB. The frame header appears only once.
  while (repeated.size() < (16u << 20))
    repeated.insert(repeated.end(), progressive.begin() + static_cast<ptrdiff_t>(firstScan),
                    progressive.end() - 2);
  // Returns where the stream stands after the load, which is the measure of how much was read.
  const auto load = [](const std::vector<uint8_t>& bytes, TJPEGImage& image) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    image.LoadFromStream(stream);
    return stream.Position();
  };
  TJPEGImage image;
  EXPECT_LT(load(padded, image), 2 << 20);  // 75 blocks, 1 KiB each, and 1 MiB to spare
  EXPECT_EQ(image.Width(), 16);
  // One repetition is the file's whole series of scans. A progressive file needs separate scans
  // for DC and AC, so a thousand scans end well before a thousand repetitions.
  const int64_t perRepetition = static_cast<int64_t>(progressive.size() - 2 - firstScan);
  EXPECT_LT(load(repeated, image), 1000 * perRepetition);
  TBitmap decoded;
  EXPECT_THROW(decoded.Assign(image), EInvalidGraphic);
}

// A 64 x 64 JPEG file padded by ftruncate to 8 GiB (sparse) loads and decodes within an
// address space of 256 MiB more than the process uses.
TEST(JPEGImage, PaddedFileLoadsInBoundedMemory) {
  const std::vector<uint8_t> jpeg = EncodeGradient(64, 64);
  // The process id in the name keeps test runs in parallel from sharing the file.
  const fs::path path =
      fs::temp_directory_path() / ("trel_jpeg_padded_" + std::to_string(getpid()) + ".jpg");
  {
    // The enclosing block closes the stream, so all bytes are written before truncate extends the
    // file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()),
              static_cast<std::streamsize>(jpeg.size()));
  }
  // The shift is done in off_t, since 8 << 30 does not fit a 32-bit int. The added range reads as
  // zeros and takes no disk space where sparse files are supported.
  const bool padded = truncate(path.c_str(), off_t{8} << 30) == 0;
  if (!padded) {
    fs::remove(path);
    GTEST_SKIP() << "the temporary folder cannot hold a sparse 8 GiB file";
  }
  // EXPECT_EXIT runs this in a child process, so neither the address space limit nor the exit
  // touches the other tests. Status 0 means that the picture decoded at its proper size.
  const auto loadPadded = [&] {
    LimitAddressSpace(256);
    TJPEGImage image;
    image.LoadFromFile(path.string());
    TBitmap decoded;
    decoded.Assign(image);
    std::exit(decoded.Width() == 64 && decoded.Height() == 64 ? 0 : 1);
  };
  EXPECT_EXIT(loadPadded(), ::testing::ExitedWithCode(0), "");
  // Reached only in the parent, after the child has ended and no longer needs the file.
  fs::remove(path);
}

// A 16384 x 16384 header with a few hundred bytes of data: every Huffman-coded block
// needs at least a bit, so the decode is refused before the 768 MiB picture (or a
// progressive file's coefficients) is allocated. In an address space of 256 MiB more
// than the process uses, the refusal is the JPEG error, never an allocation failure.
TEST(JPEGImage, TooLittleDataForTheSizeIsRefusedBeforeAllocating) {
  const std::vector<uint8_t> baseline = WithFrameSize(EncodeGradient(16, 16), 16384, 16384);
  const std::vector<uint8_t> progressive =
      WithFrameSize(EncodeGradient(16, 16, 90, true), 16384, 16384);
  for (const auto* bytes : {&baseline, &progressive}) {
    // The size 16384 x 16384 has 2048 * 2048 = 4194304 blocks per full-size component. At one bit
    // each that is 524288 bytes, far above the 2048 allowed here.
    ASSERT_LT(bytes->size(), 2048u);
    const auto decodeLimited = [&] {
      LimitAddressSpace(256);
      TJPEGImage image;
      LoadBytes(image, *bytes);
      TBitmap decoded;
      try {
        decoded.Assign(image);
      } catch (const EInvalidGraphic& e) {
        // The full message is compared, as other failures raise the same class. Status 2 means a
        // different EInvalidGraphic, and 1 below means that the decode went through.
        std::exit(e.Message() == "JPEG error: Too little data for a picture of 16384x16384" ? 0
                                                                                            : 2);
      }
      std::exit(1);
    };
    EXPECT_EXIT(decodeLimited(), ::testing::ExitedWithCode(0), "");
  }
}

// The data floor must not refuse real pictures that compress extremely well: a flat
// 4000 x 4000 picture, sequential and progressive, colour and grey.
TEST(JPEGImage, HighlyCompressedLargePicturesStillDecode) {
  TBitmap flat;
  flat.SetPixelFormat(pf24bit);
  flat.SetSize(4000, 4000);
  flat.Canvas().Brush.Color = RGB(90, 120, 200);
  flat.Canvas().FillRect(Rect(0, 0, 4000, 4000));
  for (const bool progressive : {false, true})
    for (const bool grey : {false, true}) {
      SCOPED_TRACE(std::string(progressive ? "progressive" : "sequential") + (grey ? " grey" : ""));
      TJPEGImage encoder;
      // The lowest quality on a single colour makes the files very small, close to the least data
      // a picture of 500 x 500 blocks can have.
      encoder.SetCompressionQuality(1);
      encoder.SetProgressiveEncoding(progressive);
      encoder.SetGrayscale(grey);
      encoder.Compress(flat);
      TMemoryStream stream;
      encoder.SaveToStream(stream);
      stream.SetPosition(0);
      TJPEGImage image;
      image.LoadFromStream(stream);
      TBitmap decoded;
      ASSERT_NO_THROW(decoded.Assign(image));
      EXPECT_EQ(decoded.Width(), 4000);
    }
}

// The EXIF orientation of APP1 in either byte order; the pixels stay as stored.
TEST(JPEGImage, ExifOrientationIsReadAndPixelsStayAsStored) {
  const std::vector<uint8_t> plain = EncodeGradient(24, 16);
  TJPEGImage reference;
  LoadBytes(reference, plain);
  // Without an EXIF segment the orientation is 1, upright.
  EXPECT_EQ(reference.ExifOrientation(), 1);
  TBitmap stored;
  stored.Assign(reference);
  for (const bool bigEndian : {false, true})
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(orientation) + (bigEndian ? " MM" : " II"));
      TJPEGImage image;
      LoadBytes(image, testing::WithSegment(
                           plain, testing::ExifOrientationSegment(orientation, bigEndian)));
      EXPECT_EQ(image.ExifOrientation(), orientation);
      TBitmap decoded;
      decoded.Assign(image);
      // No tolerance is needed: the compressed pixel data is the same in both files, so the added
      // segment may not change a single byte of the result.
      EXPECT_EQ(MaxDifference(decoded, stored), 0);
    }
  // Values outside 1..8 and a cut directory count as upright.
  std::vector<uint8_t> cut = testing::ExifOrientationSegment(6, false);
  // Ten bytes are dropped from the end, then the low byte of the segment length is corrected. The
  // length leaves out the two marker bytes, hence size - 2. The segment thus stays well formed
  // within the file and only the directory inside it is short.
  cut.resize(cut.size() - 10);
  cut[3] = static_cast<uint8_t>(cut.size() - 2);
  for (const auto& segment : {testing::ExifOrientationSegment(9, true), cut}) {
    TJPEGImage image;
    LoadBytes(image, testing::WithSegment(plain, segment));
    EXPECT_EQ(image.ExifOrientation(), 1);
  }
}

TEST(JPEGImage, ProgressEventsRunFromStartingToEnding) {
  TJPEGImage jpeg;
  LoadBytes(jpeg, EncodeGradient(200, 150));
  std::vector<std::pair<TProgressStage, int>> events;
  jpeg.OnProgress = [&](TObject* sender, TProgressStage stage, uint8_t percent, bool, const TRect&,
                        const std::string&) {
    EXPECT_EQ(sender, &jpeg);
    events.emplace_back(stage, percent);
  };
  jpeg.DIBNeeded();
  // At least one running event must lie between the first and the last, or the loop below would
  // check nothing.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().first, psStarting);
  EXPECT_EQ(events.back(), std::make_pair(psEnding, 100));
  // The last event was checked above, so the loop ends before it. Each percentage is compared with
  // the one before, the starting event's included, and may repeat but not fall.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].first, psRunning);
    EXPECT_GE(events[i].second, events[i - 1].second);
  }
}

TEST(JPEGImage, AnExceptionFromTheProgressEventStopsTheDecode) {
  TJPEGImage jpeg;
  LoadBytes(jpeg, EncodeGradient(200, 150));
  jpeg.OnProgress = [](TObject*, TProgressStage stage, uint8_t, bool, const TRect&,
                       const std::string&) {
    // EConvertError is not what a failed decode raises, so catching it below shows that the
    // handler's own exception reaches the caller unchanged.
    if (stage == psRunning) throw EConvertError("stop");
  };
  EXPECT_THROW(jpeg.DIBNeeded(), EConvertError);
  jpeg.OnProgress = nullptr;
  EXPECT_NO_THROW(jpeg.DIBNeeded());  // nothing half-done was kept
}

TEST(JPEGImage, DrawStretchesIntoTheRectangle) {
  TJPEGImage jpeg;
  LoadBytes(jpeg, EncodeGradient(32, 32));
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(100, 100);
  // A black background shows which pixels Draw touched, because the gradient has blue 128
  // everywhere.
  target.Canvas().Brush.Color = clBlack;
  target.Canvas().FillRect(Rect(0, 0, 100, 100));
  // The rectangle is 64 pixels wide, twice the picture. Its right and bottom bounds are exclusive,
  // so column 73 is the last one drawn.
  jpeg.Draw(target.Canvas(), Rect(10, 10, 74, 74));
  EXPECT_EQ(target.GetPixelColor(5, 5), clBlack);
  EXPECT_EQ(target.GetPixelColor(80, 80), clBlack);
  EXPECT_GT(GetRValue(target.GetPixelColor(73, 11)), 200);  // right edge: red
  EXPECT_LT(GetRValue(target.GetPixelColor(11, 11)), 40);   // left edge: no red
}

TEST(JPEGImage, IsRegisteredForBothExtensions) {
  // The two spellings also show that the lookup ignores case.
  for (const char* ext : {"jpg", "JPEG"}) {
    const TFileFormat* format = TPicture::FindFormat(ext);
    ASSERT_NE(format, nullptr) << ext;
    EXPECT_EQ(format->Description, "JPEG Image File");
    EXPECT_EQ(format->Create()->ClassName(), "TJPEGImage");
  }
}

// ---- agreement with ImageMagick

bool HaveConvert() {
  // The shell returns a status other than zero when the command is not found, so one call tests
  // for its presence.
  return std::system("convert -version >/dev/null 2>&1") == 0;
}

// Expects a 24-bit bitmap. PPM stores red first and has no row padding, so each pixel is swapped
// and written by itself.
void WritePPM(const TBitmap& bitmap, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << bitmap.Width() << ' ' << bitmap.Height() << "\n255\n";
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const char rgb[3] = {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]),
                           static_cast<char>(row[3 * x])};
      out.write(rgb, 3);
    }
  }
}

// Reads the binary PPM that convert writes (no comments).
bool ReadPPM(const std::string& path, TBitmap& bitmap) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Extraction stops right behind the maximum value. The single whitespace byte there must be
  // skipped, or every sample would be off by one byte.
  in.get();
  // A file that could not be opened leaves the initial values, so it is turned down here too.
  if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return false;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      char rgb[3];
      // A file that ends early gives false, with the bitmap filled only in part.
      if (!in.read(rgb, 3)) return false;
      row[3 * x] = static_cast<uint8_t>(rgb[2]);
      row[3 * x + 1] = static_cast<uint8_t>(rgb[1]);
      row[3 * x + 2] = static_cast<uint8_t>(rgb[0]);
    }
  }
  return true;
}

class JPEGImageMagick : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before FDir is set, and the test body does not run.
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    FDir = fs::temp_directory_path() /
           ("trel_jpeg_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(FDir);
  }
  void TearDown() override {
    // TearDown runs after a skip as well; the check keeps it from working on an empty path.
    if (!FDir.empty()) fs::remove_all(FDir);
  }
  std::string Path(const char* name) const { return (FDir / name).string(); }
  fs::path FDir;
};

TEST_F(JPEGImageMagick, DecodesItsFilesAsItDoes) {
  TBitmap original;
  FillGradient(original, 80, 60);
  WritePPM(original, Path("in.ppm"));
  // The reference is convert's own decode of its JPEG file, not the original picture. Encoding
  // loss is then the same on both sides, and the small limit below measures the decoders alone.
  const std::string command = "convert " + Path("in.ppm") + " -quality 92 " + Path("im.jpg") +
                              " && convert " + Path("im.jpg") + " " + Path("im.ppm");
  ASSERT_EQ(std::system(command.c_str()), 0);
  TBitmap reference;
  ASSERT_TRUE(ReadPPM(Path("im.ppm"), reference));

  TJPEGImage jpeg;
  jpeg.LoadFromFile(Path("im.jpg"));
  TBitmap decoded;
  decoded.Assign(jpeg);
  ASSERT_EQ(decoded.Width(), 80);
  ASSERT_EQ(decoded.Height(), 60);
  EXPECT_LE(MaxDifference(reference, decoded), 4);
}

TEST_F(JPEGImageMagick, DecodesCMYKFilesAsItDoes) {
  TBitmap original;
  FillGradient(original, 40, 30);
  WritePPM(original, Path("in.ppm"));
  const std::string command = "convert " + Path("in.ppm") + " -colorspace CMYK -quality 95 " +
                              Path("cmyk.jpg") + " && convert " + Path("cmyk.jpg") +
                              " -colorspace sRGB " + Path("cmyk.ppm");
  ASSERT_EQ(std::system(command.c_str()), 0);
  TBitmap reference;
  ASSERT_TRUE(ReadPPM(Path("cmyk.ppm"), reference));
  TJPEGImage jpeg;
  jpeg.LoadFromFile(Path("cmyk.jpg"));
  TBitmap decoded;
  decoded.Assign(jpeg);
  // Four-component files still come out as 24-bit bitmaps, so the decode includes the conversion
  // from CMYK.
  ASSERT_EQ(decoded.PixelFormat(), pf24bit);
  ASSERT_EQ(decoded.Width(), 40);
  EXPECT_LE(MaxDifference(reference, decoded), 6);
}

TEST_F(JPEGImageMagick, ReadsOurFiles) {
  TBitmap original;
  FillGradient(original, 80, 60);
  TJPEGImage jpeg;
  jpeg.Assign(original);
  jpeg.SetCompressionQuality(95);
  jpeg.SaveToFile(Path("ours.jpg"));
  const std::string command = "convert " + Path("ours.jpg") + " " + Path("ours.ppm");
  ASSERT_EQ(std::system(command.c_str()), 0);
  TBitmap decoded;
  ASSERT_TRUE(ReadPPM(Path("ours.ppm"), decoded));
  ASSERT_EQ(decoded.Width(), 80);
  // Here the comparison is with the original, so the limit has to cover the encoding loss and
  // equals that of the round trip test.
  EXPECT_LE(MaxDifference(original, decoded), 16);
}

}  // namespace
}  // namespace trel
