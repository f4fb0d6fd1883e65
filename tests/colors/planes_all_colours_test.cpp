// The hue plane, its histogram and its statistics against RGBtoHSV for every one of the
// 2^24 colours; the other whole-image planes against their per-pixel formulas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

#include <trel/colors/trel_colors.h>

namespace trel {
namespace {

// Every colour once (and a few again), in rows of an odd width so that row ends fall
// anywhere in the vector loops.
constexpr int32_t kWidth = 4099, kHeight = 4094;

// Builds the picture on the first call and keeps it for the rest of the program, so the tests
// share one copy. They must only read it: a changed pixel would alter the input of later tests.
TBitmap& AllColours() {
  static TBitmap* bitmap = [] {
    auto* b = new TBitmap;
    b->SetPixelFormat(pf24bit);
    b->SetSize(kWidth, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = b->ScanLine(y);
      for (int32_t x = 0; x < kWidth; ++x) {
        // Numbers the pixels row by row and uses the number as the colour. There are 4099 * 4094 =
        // 16781306 pixels, so the last 4090 wrap round and repeat the colours 0 to 4089.
        const uint32_t colour = (uint32_t(y) * kWidth + x) & 0xFFFFFF;
        // A 24-bit row stores blue, green, red, so blue is the low byte of the number and changes
        // fastest.
        row[3 * x] = static_cast<uint8_t>(colour);
        row[3 * x + 1] = static_cast<uint8_t>(colour >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(colour >> 16);
      }
    }
    return b;
  }();
  return *bitmap;
}

inline TRGBTriple PixelOf(TBitmap& b, int32_t x, int32_t y) {
  // Reads the bytes in the order they are stored; the arguments below are reversed because
  // RGBTriple takes red first.
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return RGBTriple(p[2], p[1], p[0]);
}

int32_t HsvHue(TRGBTriple pixel) {
  THSVTriple hsv;
  RGBtoHSV(pixel, hsv);
  return hsv.hsvHue;
}

// The first pixel whose grey value differs from value(source pixel), or "".
template <typename Value>
std::string FirstGreyDifference(TBitmap& source, TBitmap& plane, Value value) {
  // Both bitmaps must measure kWidth by kHeight, since the loop does not ask for their sizes.
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t expected = value(PixelOf(source, x, y));
      const uint8_t* p = plane.ScanLine(y) + 3 * x;
      if (p[0] != expected || p[1] != expected || p[2] != expected)
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
               std::to_string(p[0]) + " expected " + std::to_string(expected);
    }
  return "";
}

TEST(PlanesOfAllColours, HuePlaneHistogramAndStatisticsFollowRGBtoHSV) {
  TBitmap& source = AllColours();
  // Maps hue 0-359 onto grey 0-255 with truncation: 180 gives 45900 / 359 = 127 and 359 gives 255.
  auto scaled = [](TRGBTriple p) { return HsvHue(p) * 255 / 359; };
  TBitmap plane;
  GetHuePlane(source, plane);
  EXPECT_EQ(FirstGreyDifference(source, plane, scaled), "");
  TBitmap image;
  image.SetPixelFormat(pf24bit);
  image.SetSize(kWidth, kHeight);
  GetImagePlane(cpHueHSV, false, source, image);
  EXPECT_EQ(FirstGreyDifference(source, image, scaled), "");

  // Counts whole degrees first, because the histogram and the statistics need them differently.
  // The index must lie in 0-359.
  std::array<int64_t, 360> counts{};
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) ++counts[HsvHue(PixelOf(source, x, y))];
  THistogram expected{}, histogram;
  int64_t sum = 0, squares = 0;
  for (int h = 0; h < 360; ++h) {
    // Adds instead of assigning because 360 hues share 256 bins; hues 0 and 1 both fall into bin
    // 0.
    expected[h * 255 / 359] += static_cast<int32_t>(counts[h]);
    sum += counts[h] * h;
    // The sums need 64 bits: 16781306 pixels of hue up to 359 can reach about 6.0e9, and the
    // squares about 2.2e12.
    squares += counts[h] * h * h;
  }
  GetHistogram(source, cpHueHSV, histogram);
  EXPECT_TRUE(histogram == expected);
  TDescriptiveStatistics statistics;
  GetBitmapStatistics(source, cpHueHSV, statistics);
  const double n = double{kWidth} * kHeight;
  EXPECT_EQ(statistics.Count(), kWidth * kHeight);
  // Compared without a tolerance, so the library's sums must lead to exactly the same double.
  EXPECT_EQ(statistics.MeanValue(), static_cast<double>(sum) / n);
  // Divides by n - 1, the sample form. The sum becomes a double before it is squared, since the
  // square could exceed 64 bits.
  EXPECT_EQ(statistics.StandardDeviation(),
            std::sqrt((static_cast<double>(squares) - double(sum) * double(sum) / n) / (n - 1)));
  EXPECT_EQ(statistics.Minimum(), 0);
  // The statistics use the hue in degrees, not the scaled grey value, so the maximum is 359 and
  // not 255.
  EXPECT_EQ(statistics.Maximum(), 359);
}

TEST(PlanesOfAllColours, SaturationValueAndLightnessFollowTheirFormulas) {
  TBitmap& source = AllColours();
  TBitmap plane;
  GetSatPlane(source, plane);
  EXPECT_EQ(FirstGreyDifference(source, plane, RGBSaturation), "");
  GetValPlane(source, plane);
  EXPECT_EQ(FirstGreyDifference(source, plane, RGBValue), "");
  // Their histograms and the image-plane form count and write the same values.
  for (auto [which, formula] :
       {std::pair{cpSaturationHSV, &RGBSaturation}, std::pair{cpValue, &RGBValue}}) {
    THistogram expected{}, histogram;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) ++expected[formula(PixelOf(source, x, y))];
    GetHistogram(source, which, histogram);
    EXPECT_TRUE(histogram == expected) << "plane " << which;
    // The bitmap still holds the other formula's plane at this point, so old contents cannot pass
    // for the new result.
    GetImagePlane(which, false, source, plane);
    EXPECT_EQ(FirstGreyDifference(source, plane, formula), "") << "plane " << which;
  }
  GetLigPlane(source, plane);
  EXPECT_EQ(FirstGreyDifference(source, plane,
                                [](TRGBTriple p) {
                                  // The expected lightness comes from the full HSL conversion of
                                  // each pixel.
                                  THSLTriple hsl;
                                  RGBtoHSL(p, hsl);
                                  return hsl.hslLightness;
                                }),
            "");
}

}  // namespace
}  // namespace trel
