// Colour adjustments: worked values, and every byte of random images against the
// formulas.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include <trel/effects/trel_effects.h>
#include "effects_fixtures.h"

namespace trel {
namespace {

using testing::At;
using testing::NewBitmap;
using testing::Put;
using testing::RandomBitmap;
using testing::SamePixels;

// Checks every byte of dst against f(channel, source byte); channel 0 is blue.
template <typename F>
void ExpectBytes(TBitmap& src, TBitmap& dst, F f, const char* what) {
  // The loops index dst by the width of src, so a different width has to stop the check here. The
  // assertion leaves this helper only; the calling test goes on.
  ASSERT_EQ(dst.Width(), src.Width()) << what;
  for (int32_t y = 0; y < src.Height(); ++y)
    for (int32_t i = 0; i < 3 * src.Width(); ++i)
      ASSERT_EQ(dst.ScanLine(y)[i], f(i % 3, src.ScanLine(y)[i]))
          << what << ": byte " << i << " of row " << y;
}

// Takes 64 bits so that a byte plus INT_MAX or INT_MIN is still exact when it is cut to 0..255.
int Clamp(int64_t v) {
  return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

TEST(Brightness, OffsetsClampAndSwitches) {
  TBitmap src, dst;
  RandomBitmap(src, 37, 5, 1);  // 111 bytes a row: vector loop and tail
  struct Case {
    int32_t amount;
    bool r, g, b;
  } cases[] = {{300, true, true, true},       {-300, true, true, true}, {40, true, false, true},
               {-17, false, true, false},     {0, true, true, true},    {INT_MAX, true, true, true},
               {INT_MIN, false, false, true}, {77, false, false, false}};
  for (const Case& c : cases) {
    AdjustBrightness(src, dst, c.amount, c.r, c.g, c.b, nullptr);
    // Reordered to blue, green, red, the byte order in which ExpectBytes numbers the channels.
    const bool on[3] = {c.b, c.g, c.r};
    // With amount 40 a red byte of 230 becomes 270 and is cut to 255, while green, switched off in
    // that case, must keep its value.
    ExpectBytes(
        src, dst, [&](int ch, int v) { return on[ch] ? Clamp(int64_t{v} + c.amount) : v; },
        "brightness");
  }
}

TEST(Contrast, TableAndWorkedValues) {
  TBitmap src, dst;
  NewBitmap(src, 4, 1);
  Put(src, 0, 0, 0, 255, 128);
  Put(src, 1, 0, 127, 100, 200);
  for (int32_t amount : {-255, -100, 0, 1, 100, 255}) {
    AdjustContrast(src, dst, amount, true, true, true, nullptr);
    if (amount == 0) {
      EXPECT_TRUE(SamePixels(src, dst));
    }
    // Contrast moves values away from 128, so 128 itself has distance 0 and stays. 127 has
    // distance 1, and 1 * 255 div 256 is 0, so it stays at every amount in the list too.
    EXPECT_EQ(At(dst, 0, 0).rgbtBlue, 128) << amount;
    EXPECT_EQ(At(dst, 1, 0).rgbtRed, 127) << amount;
  }
  AdjustContrast(src, dst, 255, true, true, true, nullptr);
  EXPECT_EQ(At(dst, 0, 0), RGBTriple(0, 255, 128));
  // 100 - (28 * 255) div 256 = 73; 200 + (72 * 255) div 256 = 271 -> 255.
  EXPECT_EQ(At(dst, 1, 0), RGBTriple(127, 73, 255));
  // Truncation toward zero of a negative product: 100 - (28 * -255) div 256 = 127.
  AdjustContrast(src, dst, -255, false, true, false, nullptr);
  EXPECT_EQ(At(dst, 1, 0), RGBTriple(127, 127, 200));

  TBitmap noise;
  RandomBitmap(noise, 50, 4, 2);
  AdjustContrast(noise, dst, 90, true, false, true, nullptr);
  ExpectBytes(
      noise, dst,
      [](int ch, int i) {
        if (ch == 1) return i;
        // A value of 200 gives 72 * 90 / 256 = 25 and ends at 225; 100 gives 28 * 90 / 256 = 9 and
        // ends at 91. For 127 the step is 0, so it does not matter which branch takes it.
        const int step = std::abs(128 - i) * 90 / 256;
        return Clamp(i <= 126 ? i - step : i + step);
      },
      "contrast");
}

TEST(HSLShift, RoundTripAndHueWrap) {
  TBitmap src, dst;
  RandomBitmap(src, 20, 3, 3);
  AdjustHSL(src, dst, 0, 0, 0, nullptr);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      // Even a shift of zero goes to HSL and back, which may round, so the expected pixel is the
      // round trip and not the source pixel.
      THSLTriple hsl;
      RGBtoHSL(At(src, x, y), hsl);
      TRGBTriple expected;
      HSLtoRGB(hsl, expected);
      ASSERT_EQ(At(dst, x, y), expected);
    }
  // A colour of hue 300 shifted by 180 gets hue 480 - 359 = 121.
  TBitmap one;
  NewBitmap(one, 1, 1);
  TRGBTriple magenta;
  HSLtoRGB(THSLTriple{300, 200, 120}, magenta);
  Put(one, 0, 0, magenta.rgbtRed, magenta.rgbtGreen, magenta.rgbtBlue);
  THSLTriple start;
  RGBtoHSL(magenta, start);
  // The worked hue of 121 rests on the colour still reading as hue 300 after it was rounded to RGB
  // bytes, so that is settled first.
  ASSERT_EQ(start.hslHue, 300);
  AdjustHSL(one, dst, 180, 500, -10, nullptr);
  TRGBTriple expected;
  // Adding 500 drives the saturation to its limit of 255. The lightness is counted from the value
  // read back, since rounding to bytes may have moved it from 120.
  HSLtoRGB(THSLTriple{121, 255, start.hslLightness - 10}, expected);
  EXPECT_EQ(At(dst, 0, 0), expected);
  AdjustHSL(one, dst, INT_MAX, INT_MIN, INT_MAX, nullptr);  // no overflow
}

TEST(RGBShift, PerChannelOffsets) {
  TBitmap src, dst;
  RandomBitmap(src, 33, 4, 4);
  AdjustRGB(src, dst, 50, -60, 300, nullptr);
  // Indexed by byte position, blue first, so the arguments of AdjustRGB appear in reverse. The 300
  // saturates every blue byte at 255.
  const int offsets[3] = {300, -60, 50};
  ExpectBytes(
      src, dst, [&](int ch, int v) { return Clamp(v + offsets[ch]); }, "rgb");
}

TEST(Gamma, CurveValuesAndEveryByte) {
  TBitmap src, dst;
  NewBitmap(src, 3, 1);
  Put(src, 0, 0, 128, 255, 0);
  AdjustGamma(src, dst, 2.0, nullptr);
  // 255 * (128 / 255)^2 is about 64.25, hence 64; 0 and 255 are fixed points of the curve.
  EXPECT_EQ(At(dst, 0, 0), RGBTriple(64, 255, 0));
  TBitmap noise;
  RandomBitmap(noise, 61, 5, 5);  // 183 bytes a row: vector loop and tail
  AdjustGamma(noise, dst, 1.0, nullptr);
  EXPECT_TRUE(SamePixels(noise, dst));
  for (double gamma : {0.1, 0.45, 2.2, 5.0, -1.0}) {
    AdjustGamma(noise, dst, gamma, nullptr);
    // The expected bytes come from the library's own IntGamma, so this checks that whole images
    // agree with the single-value function. The shape of the curve is held by the worked values
    // above.
    ExpectBytes(
        noise, dst, [&](int, int v) { return IntGamma(gamma, v); }, "gamma");
  }
}

TEST(Adjustments, FormatsAndInPlace) {
  // Brightness, contrast, HSL and RGB convert a palette source to 24 bits.
  TBitmap palette, dst;
  NewBitmap(palette, 4, 4, clRed);
  palette.SetPixelFormat(pf8bit);
  AdjustBrightness(palette, dst, 10, true, true, true, nullptr);
  // The source bitmap itself changes format, which a caller that goes on using it will notice.
  EXPECT_EQ(palette.PixelFormat(), pf24bit);
  EXPECT_EQ(dst.PixelFormat(), pf24bit);
  // Pure red plus 10: the red byte is already at 255 and is cut there, the other two rise from 0
  // to 10.
  EXPECT_EQ(At(dst, 1, 1), RGBTriple(255, 10, 10));
  // Gamma needs a 24-bit source.
  TBitmap gray;
  NewBitmap(gray, 2, 2);
  gray.SetPixelFormat(pf8bit);
  try {
    AdjustGamma(gray, dst, 2, nullptr);
    // Reached only when nothing was thrown. An exception of another type passes the handler below
    // and fails the test as well.
    FAIL();
  } catch (const EGraphicEffects& e) {
    EXPECT_EQ(e.Message(), "AdjustGamma:  Bitmap must be 24-bit color.");
  }
  TBitmap image, copy, expected;
  RandomBitmap(image, 9, 9, 6);
  copy.Assign(image);
  // Source and destination are the same bitmap here. The result must equal the one written to a
  // separate bitmap, so no byte may be adjusted twice.
  AdjustGamma(copy, copy, 1.7, nullptr);
  AdjustGamma(image, expected, 1.7, nullptr);
  EXPECT_TRUE(SamePixels(copy, expected));
}

}  // namespace
}  // namespace trel
