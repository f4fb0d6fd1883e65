// The filters in HSV and HSL and the HSL shift against plain per-pixel references written
// from their rules, and against the bytes the per-pixel code gave before the row
// conversions took over.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

#include <trel/effects/trel_effects.h>
#include "effects_fixtures.h"
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::At;
using testing::NewBitmap;
using testing::NoisyPhoto;
using testing::PixelBytes;
using testing::Preset;
using testing::RandomBitmap;
using testing::RefIndex;
using testing::SamePixels;

// Compares filtering and shifting in hue-based colour spaces with slow references that handle one
// pixel at a time. RefLinearHue splits the pixels of a window with Components, sums them by
// weight, wraps the hue through RefHue, trims the other two components and converts back;
// RefAdjustHSL does the same job for plain offsets. The random sources use fixed seeds, so a
// failure repeats. The references call the library's own pixel conversions and rounding helpers,
// so a fault shared with those would not show in them; the checksums at the end pin actual output
// bytes.
void Components(TRGBTriple pixel, bool hsv, int32_t c[3]) {
  if (hsv) {
    THSVTriple t;
    RGBtoHSV(pixel, t);
    c[0] = t.hsvHue, c[1] = t.hsvSaturation, c[2] = t.hsvValue;
  } else {
    THSLTriple t;
    RGBtoHSL(pixel, t);
    c[0] = t.hslHue, c[1] = t.hslSaturation, c[2] = t.hslLightness;
  }
}

// The hue rules: in HSV one wrap by 359, repeated with the same period for hues the first
// leaves outside; in HSL one wrap of the value held within the 32-bit range.
int32_t RefHue(double v, bool hsv) {
  // The bounds stay 648 or more inside the 32-bit limits, so one wrap by 359 cannot overflow after
  // the conversion to an integer.
  if (!hsv) return LoopReal(0, 359, std::clamp(v, -2147483000.0, 2147483000.0));
  // One wrap brings hues from -359 up to 718 into 0..359; values beyond that need the remainder.
  if (v > 718 || v < -359) {
    const double r = std::fmod(v, 359.0);
    // fmod keeps the sign of v: 1000 gives 282, while -1000 gives -282 and then 77. An exact
    // multiple ends at 359 from above and at 0 from below, as repeated single wraps would leave
    // it.
    return static_cast<int32_t>(Round(v > 0 ? (r == 0 ? 359 : r) : (r == 0 ? 0 : r + 359)));
  }
  return LoopReal(0, 359, v);
}

void RefLinearHue(TBitmap& src, TBitmap& dst, const TLinearFilter& f, bool hsv, const bool use[3]) {
  // Half the window: sizes 1, 2 and 3 mean 3x3, 5x5 and 7x7 taps.
  const int32_t h = f.Size == 2 ? 2 : f.Size == 3 ? 3 : 1;
  const int32_t width = src.Width(), height = src.Height();
  NewBitmap(dst, width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Unsigned, because large weights overflow 32 bits. Here the sum wraps in a defined way,
      // where signed arithmetic would be undefined; the cast to int32_t below restores the sign.
      uint32_t sums[3] = {0, 0, 0};
      for (int dy = -h; dy <= h; ++dy)
        for (int dx = -h; dx <= h; ++dx) {
          int32_t c[3];
          // Taps beyond an edge are mirrored inward: at x = 0 with h = 1, the tap dx = -1 reads
          // column 1.
          Components(At(src, RefIndex(x, dx, h, width), RefIndex(y, dy, h, height)), hsv, c);
          for (int k = 0; k < 3; ++k)
            sums[k] += static_cast<uint32_t>(f.Matrix[7 * (dy + 3) + dx + 3]) *
                       static_cast<uint32_t>(c[k]);
        }
      int32_t v[3];
      // Components that are switched off keep these values of the centre pixel, yet the pixel
      // still goes through the conversion and back.
      Components(At(src, x, y), hsv, v);
      for (int k = 0; k < 3; ++k) {
        if (!use[k]) continue;
        // Multiplying by the rounded reciprocal can differ from a division in the last bit, enough
        // to tip a rounding tie, so the form of this expression matters.
        const double value = static_cast<int32_t>(sums[k]) * (1.0 / f.Divisor) + f.Bias;
        v[k] = k == 0 ? RefHue(value, hsv) : TrimReal(0, 255, value);
      }
      TRGBTriple pixel = At(src, x, y);
      if (hsv)
        HSVtoRGB({v[0], v[1], v[2]}, pixel);
      else
        HSLtoRGB({v[0], v[1], v[2]}, pixel);
      testing::Put(dst, x, y, pixel.rgbtRed, pixel.rgbtGreen, pixel.rgbtBlue);
    }
}

// Small weights take the 16-bit sums, larger ones the 32-bit sums.
TEST(HueSpaceFilters, MatchThePlainReferenceForEverySizeWidthAndChannelChoice) {
  std::mt19937 random(17);
  // Widths 1 to 3 are narrower than the 7-tap window, so mirrored positions need clamping as well.
  // The others include 8 and 16 with their neighbours, where code working in blocks changes to its
  // remainder.
  const int32_t widths[] = {1, 2, 3, 7, 8, 15, 16, 17, 40, 67};
  for (bool hsv : {true, false})
    for (int32_t spread : {41, 5})
      for (int32_t width : widths)
        for (uint8_t size = 1; size <= 3; ++size) {
          TBitmap src, dst, ref;
          // Widths divisible by 3 get just four levels, 0, 85, 170 and 255, which makes equal
          // components and ties frequent.
          RandomBitmap(src, width, 9, width * 10 + size, width % 3 == 0 ? 4 : 0);
          TLinearFilter f{};
          f.Kind = 1, f.Size = size;
          for (int i = 0; i < 49; ++i)
            f.Matrix[i] = static_cast<int32_t>(random() % spread) - spread / 3;
          // Runs from 1 to 60; zero must stay out because the reference takes the reciprocal.
          f.Divisor = static_cast<int32_t>(random() % 60) + 1;
          f.Bias = static_cast<int32_t>(random() % 200) - 100;
          // Each component is on in about three of four draws, so now and then all three are off.
          const bool use[3] = {(random() & 3) != 0, (random() & 3) != 0, (random() & 3) != 0};
          ApplyLinearFilter(src, dst, f, hsv ? csHSV : csHSL, use[0], use[1], use[2], nullptr);
          RefLinearHue(src, ref, f, hsv, use);
          EXPECT_TRUE(SamePixels(dst, ref)) << (hsv ? "HSV" : "HSL") << " width " << width
                                            << " size " << int{size} << " spread " << spread;
        }
}

// Small kernels with a power-of-two divisor take integer steps for the finishing: ties of
// the hue's rounding, both wraps and biases at the ends of that range.
TEST(HueSpaceFilters, PowerOfTwoDivisorsFollowTheReference) {
  std::mt19937 random(29);
  const bool all[3] = {true, true, true};
  const int32_t divisors[] = {1, 2, 4, 16, 256, 65536, 131072};
  // The middle biases push hues past a single wrap: a sum of 350 with divisor 1 and bias 400 is
  // 750, above 718, and the HSV remainder is 32.
  const int32_t biases[] = {0, -100, 100, 400, -500, 1 << 20, -(1 << 20), (1 << 20) + 1};
  for (bool hsv : {true, false})
    for (int32_t divisor : divisors)
      for (int32_t bias : biases) {
        TBitmap src, dst, ref;
        RandomBitmap(src, 67, 5, static_cast<uint32_t>(divisor + bias), 6);
        TLinearFilter f{};
        f.Kind = 1, f.Size = 1, f.Divisor = divisor, f.Bias = bias;
        for (int i = 0; i < 49; ++i) f.Matrix[i] = static_cast<int32_t>(random() % 7) - 2;
        ApplyLinearFilter(src, dst, f, hsv ? csHSV : csHSL, true, true, true, nullptr);
        RefLinearHue(src, ref, f, hsv, all);
        EXPECT_TRUE(SamePixels(dst, ref))
            << (hsv ? "HSV" : "HSL") << " divisor " << divisor << " bias " << bias;
      }
}

TEST(HueSpaceFilters, ExtremeWeightsAndBiasesFollowTheReference) {
  TBitmap src, dst, ref;
  RandomBitmap(src, 37, 6, 3);
  const bool all[3] = {true, true, true};
  for (bool hsv : {true, false})
    for (int32_t bias : {0, 1000, -1000, 2000000000, -2000000000}) {
      TLinearFilter f{};
      f.Kind = 1, f.Size = 1, f.Divisor = -7, f.Bias = bias;
      // Magnitudes run from 2147483647 down to 2147436751 with alternating signs, so nearly any
      // component overflows the product. The filter must wrap modulo 2^32 exactly as the reference
      // does.
      for (int i = 0; i < 49; ++i) f.Matrix[i] = (i % 2 ? 1 : -1) * (0x7FFFFFFF - i * 977);
      ApplyLinearFilter(src, dst, f, hsv ? csHSV : csHSL, true, true, true, nullptr);
      RefLinearHue(src, ref, f, hsv, all);
      EXPECT_TRUE(SamePixels(dst, ref)) << (hsv ? "HSV" : "HSL") << " bias " << bias;
    }
}

void RefAdjustHSL(TBitmap& src, TBitmap& dst, int32_t hue, int32_t saturation, int32_t lightness) {
  NewBitmap(dst, src.Width(), src.Height());
  for (int32_t y = 0; y < src.Height(); ++y)
    for (int32_t x = 0; x < src.Width(); ++x) {
      THSLTriple t;
      RGBtoHSL(At(src, x, y), t);
      // 64 bits hold a hue plus INT_MAX or INT_MIN without overflow.
      int64_t h = int64_t{t.hslHue} + hue;
      if (h > 359) h -= 359;
      // A single wrap only. With an offset of -400, hue 100 becomes -300 and then 59, but hue 10
      // becomes -390 and stays at -31, and that negative hue goes to HSLtoRGB as it is.
      if (h < 0) h += 359;
      t.hslHue = static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
      t.hslSaturation =
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{t.hslSaturation} + saturation, 0, 255));
      t.hslLightness =
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{t.hslLightness} + lightness, 0, 255));
      TRGBTriple pixel;
      HSLtoRGB(t, pixel);
      testing::Put(dst, x, y, pixel.rgbtRed, pixel.rgbtGreen, pixel.rgbtBlue);
    }
}

TEST(HSLShiftRows, MatchThePlainReference) {
  TBitmap src, dst, ref;
  RandomBitmap(src, 83, 21, 5);
  const int32_t offsets[][3] = {{0, 0, 0},       {30, 10, -10}, {-400, 300, -300},
                                {1000, -50, 50}, {358, 255, 0}, {INT_MAX, INT_MIN, INT_MAX},
                                {INT_MIN, 1, -1}};
  for (const auto& o : offsets) {
    AdjustHSL(src, dst, o[0], o[1], o[2], nullptr);
    RefAdjustHSL(src, ref, o[0], o[1], o[2]);
    EXPECT_TRUE(SamePixels(dst, ref)) << o[0] << " " << o[1] << " " << o[2];
  }
}

// FNV-1a of the pixel bytes.
uint64_t Checksum(TBitmap& bitmap) {
  uint64_t hash = 1469598103934665603ull;
  // The unsigned product wraps modulo 2^64, and mixing before multiplying makes the result depend
  // on the order of the bytes as well as their values.
  for (uint8_t byte : PixelBytes(bitmap)) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// The bytes the per-pixel conversions gave on a photo-like image.
TEST(HueSpacePaths, KeepTheBytesOfThePerPixelCode) {
  TBitmap photo, out;
  // The checksums belong to this exact picture; changing any argument here invalidates all of
  // them.
  NoisyPhoto(photo, 1283, 211, 21);
  struct TCase {
    const char* filter;
    uint8_t space;
    bool c1, c2, c3;
    uint64_t checksum;
  };
  const TCase cases[] = {
      {"Blur (Blur linear)", csHSV, true, true, true, 4183363118046910441ull},
      {"Blur (Blur linear)", csHSL, true, true, true, 7958146516669082420ull},
      {"Blur Gaussian (Blur linear)", csHSV, true, false, true, 8230357757442530513ull},
      {"Blur Gaussian (Blur linear)", csHSL, false, true, true, 15441382871993816044ull},
  };
  for (const TCase& c : cases) {
    ApplyFilter(photo, out, Preset(c.filter), 0, c.space, c.c1, c.c2, c.c3, nullptr);
    // A mismatch tells that some byte changed but not where. The reference tests above name the
    // first differing pixel.
    EXPECT_EQ(Checksum(out), c.checksum) << c.filter << " space " << int{c.space};
  }
  AdjustHSL(photo, out, 30, 10, -10, nullptr);
  EXPECT_EQ(Checksum(out), 6733015899911759213ull) << "AdjustHSL";
  AdjustHSL(photo, out, -400, 300, -300, nullptr);
  EXPECT_EQ(Checksum(out), 4819931230502055457ull) << "AdjustHSL far";
}

}  // namespace
}  // namespace trel
