// The codecs give the same file bytes and the same decoded pixels on any number of
// threads as on one, on pictures tall enough for several bands and with odd widths.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <trel/core/trel_alpha.h>
#include <trel/formats/trel_png.h>
#include <trel/formats/trel_tiff.h>
#include "support/thread_counts.h"
#include "support/tiff_builder.h"

namespace trel {
namespace {

using testing::NoisyPhoto;
using testing::PixelBytes;
using testing::ThreadCountScope;
using testing::TiffBuilder;

constexpr int32_t kThreadCounts[] = {2, 3, 8, 16};

std::vector<uint8_t> StreamBytes(TMemoryStream& stream) {
  const auto* data = static_cast<const uint8_t*>(stream.Memory());
  return std::vector<uint8_t>(data, data + stream.Size());
}

// run() gives the bytes to compare; they must be alike on every thread count.
void ExpectSameBytes(const std::string& name, const std::function<std::vector<uint8_t>()>& run) {
  SCOPED_TRACE(name);
  ThreadCountScope scope;
  SetThreadCount(1);
  const std::vector<uint8_t> sequential = run();
  ASSERT_FALSE(sequential.empty());
  for (int32_t threads : kThreadCounts) {
    SetThreadCount(threads);
    EXPECT_TRUE(run() == sequential) << threads << " threads: bytes differ";
  }
}

// A picture of the given format: the noisy photo, or noisy palette indices.
void Picture(TBitmap& bitmap, TPixelFormat format, int32_t width, int32_t height) {
  if (format == pf24bit) {
    NoisyPhoto(bitmap, width, height, 11);
    return;
  }
  bitmap.SetPixelFormat(format);
  bitmap.SetSize(width, height);
  std::mt19937 random(5);
  const int64_t rowBytes = (int64_t{width} * BitsPerPixel(format) + 7) / 8;
  for (int32_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < rowBytes; ++x)
      // Runs of equal bytes beside noise, so that every filter wins somewhere.
      bitmap.ScanLine(y)[x] =
          (x / 16 + y) % 3 ? static_cast<uint8_t>(x / 40 + y / 9) : static_cast<uint8_t>(random());
}

TEST(CodecThreads, PNGEncodingWithEveryFilterSet) {
  const struct {
    TPixelFormat format;
    int32_t width, height;
  } pictures[] = {{pf24bit, 61, 37},  // within one piece of deflate input
                  {pf24bit, 1001, 257}, {pf8bit, 2001, 391},  {pf4bit, 3001, 611},
                  {pf1bit, 1001, 901},  {pf24bit, 3001, 1999}};
  const TEncodeFilterSet sets[] = {
      {efNone}, {efSub}, {efPaeth}, {efNone, efSub, efUp, efAverage, efPaeth}};
  for (const auto& p : pictures)
    for (size_t s = 0; s < std::size(sets); ++s) {
      // The large picture needs more than one buffer of filtered rows: all filters only.
      if (p.height > 1000 && s + 1 < std::size(sets)) continue;
      TBitmap picture;
      Picture(picture, p.format, p.width, p.height);
      ExpectSameBytes(std::to_string(BitsPerPixel(p.format)) + " bits, " + std::to_string(p.width) +
                          " wide, filter set " + std::to_string(s),
                      [&] {
                        TPNGImage png;
                        png.Assign(picture);
                        png.SetFilter(sets[s]);
                        TMemoryStream out;
                        png.SaveToStream(out);
                        // The file gives the picture back.
                        out.SetPosition(0);
                        TPNGImage loaded;
                        loaded.LoadFromStream(out);
                        EXPECT_TRUE(PixelBytes(loaded) == PixelBytes(picture));
                        return StreamBytes(out);
                      });
    }
}

// Every compression, with strips made on several threads at once; the formats whose rows
// are converted on the way (15 and 32 bits, premultiplied alpha) a band at a time.
TEST(CodecThreads, TIFFEncodingWithEveryCompression) {
  const struct {
    TPixelFormat format;
    TAlphaFormat alpha;
    int32_t width, height;
  } pictures[] = {{pf24bit, afIgnored, 3001, 1999},
                  {pf8bit, afIgnored, 2001, 391},
                  {pf15bit, afIgnored, 1001, 257},
                  {pf32bit, afIgnored, 1001, 257},
                  {pf32bit, afPremultiplied, 1001, 257}};
  for (const auto& p : pictures)
    for (TTiffCompression compression : {tcNone, tcPackBits, tcLZW, tcDeflate}) {
      TBitmap picture;
      Picture(picture, p.format == pf8bit ? pf8bit : pf24bit, p.width, p.height);
      picture.SetPixelFormat(p.format);
      if (p.alpha != afIgnored) {
        for (int32_t y = 0; y < p.height; ++y)
          for (int32_t x = 0; x < p.width; ++x)
            picture.ScanLine(y)[4 * x + 3] = static_cast<uint8_t>(x * 7 + y);
        picture.SetAlphaFormat(afDefined);
        PremultiplyAlpha(picture);
      }
      ExpectSameBytes(std::to_string(BitsPerPixel(p.format)) + " bits, compression " +
                          std::to_string(compression),
                      [&] {
                        TTIFFFile tiff;
                        tiff.SetSaveCompression(compression);
                        tiff.AssignBitmap(picture);
                        TMemoryStream out;
                        tiff.SaveToStream(out);
                        return StreamBytes(out);
                      });
    }
}

std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(CodecThreads, TIFFDecodingOfEveryColourSpaceAndDepth) {
  constexpr uint32_t kWidth = 1001, kHeight = 1301;
  const struct {
    const char* name;
    bool big;
    uint32_t samples, bits, photometric;
    uint32_t subsampling;  // YCbCr blocks of n x n luma values, 0 for none
    uint32_t rowsPerStrip;
  } layouts[] = {
      {"RGB", false, 3, 8, 2, 0, kHeight},
      {"RGB in strips", true, 3, 8, 2, 0, 97},
      {"16-bit RGB Intel", false, 3, 16, 2, 0, kHeight},
      {"16-bit RGB Motorola", true, 3, 16, 2, 0, 200},
      {"16-bit grey", false, 1, 16, 1, 0, kHeight},
      {"RGB and a fourth sample", false, 4, 8, 2, 0, kHeight},
      {"CMYK", false, 4, 8, 5, 0, kHeight},
      {"CIELAB", false, 3, 8, 8, 0, kHeight},
      {"YCbCr", false, 3, 8, 6, 1, kHeight},
      {"YCbCr 2x2", false, 3, 8, 6, 2, kHeight},
      {"YCbCr 2x2 in strips", false, 3, 8, 6, 2, 64},
      {"grey", false, 1, 8, 1, 0, kHeight},
      {"4-bit grey", false, 1, 4, 1, 0, kHeight},
      {"2-bit grey", false, 1, 2, 1, 0, kHeight},
      {"bilevel", false, 1, 1, 0, 0, kHeight},
  };
  uint32_t seed = 1;
  for (const auto& l : layouts) {
    const uint32_t n = std::max<uint32_t>(l.subsampling, 1);
    // Bytes of one unit: a row, or a row of subsampled blocks.
    const size_t unitBytes = l.subsampling > 1 ? size_t{(kWidth + n - 1) / n} * (n * n + 2)
                                               : (size_t{kWidth} * l.samples * l.bits + 7) / 8;
    std::vector<std::vector<uint8_t>> strips;
    for (uint32_t row = 0; row < kHeight; row += l.rowsPerStrip) {
      const uint32_t rows = std::min(l.rowsPerStrip, kHeight - row);
      strips.push_back(Noise(unitBytes * ((rows + n - 1) / n), seed++));
    }
    TiffBuilder t(l.big);
    t.Tag(256, 3, {kWidth}).Tag(257, 3, {kHeight}).Tag(259, 3, {1});
    t.Tag(262, 3, {l.photometric}).Tag(277, 3, {l.samples});
    t.Tag(258, 3, std::vector<uint32_t>(l.samples, l.bits)).Tag(278, 3, {l.rowsPerStrip});
    if (l.subsampling) t.Tag(530, 3, {n, n});
    const std::vector<uint8_t> file = t.Strips(strips).Finish();
    ExpectSameBytes(l.name, [&] {
      TMemoryStream stream;
      stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
      TTIFFFile tiff;
      tiff.LoadFromStream(stream);
      EXPECT_EQ(tiff.Bitmap().Height(), static_cast<int32_t>(kHeight));
      std::vector<uint8_t> pixels = PixelBytes(tiff.Bitmap());
      pixels.push_back(static_cast<uint8_t>(tiff.Bitmap().PixelFormat()));
      return pixels;
    });
  }
}

}  // namespace
}  // namespace trel
