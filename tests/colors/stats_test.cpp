// Running statistics, histograms, colour planes and the description strings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>

#include <trel/colors/trel_colors.h>
#include "colors_fixtures.h"

namespace trel {
namespace {

using testing::Make24;
using testing::MakeRandom24;
using testing::Pixel;
using testing::Rgb;

// Planes that give one number per pixel of a 24-bit bitmap. The statistics and histogram tests
// loop over them. cp8bit is left out because both functions refuse it for 24-bit input, so a new
// plane added here also needs a matching case in OracleValue.
constexpr TColorPlane kValuePlanes[] = {cpRGB,     cpRed,           cpGreen, cpBlue,
                                        cpHueHSV,  cpSaturationHSV, cpValue, cpCyan,
                                        cpMagenta, cpYellow,        cpBlack, cpIntensity};

// The plane value straight from the conversions (hue in degrees).
int OracleValue(TColorPlane plane, TRGBTriple t) {
  THSVTriple hsv;
  RGBtoHSV(t, hsv);
  TCMYKQuad q;
  RGBtoCMYK(t, q);
  switch (plane) {
    case cpRed:
      return t.rgbtRed;
    case cpGreen:
      return t.rgbtGreen;
    case cpBlue:
      return t.rgbtBlue;
    case cpHueHSV:
      return hsv.hsvHue;
    case cpSaturationHSV:
      return hsv.hsvSaturation;
    case cpValue:
      return hsv.hsvValue;
    case cpCyan:
      return q.cmykCyan;
    case cpMagenta:
      return q.cmykMagenta;
    case cpYellow:
      return q.cmykYellow;
    case cpBlack:
      return q.cmykBlack;
    // cpRGB and cpIntensity both end here: the composite plane is measured by its intensity.
    default:
      return RGBIntensity(t);
  }
}

// Passes only if the call throws EGraphicFormat with exactly this message. A call that returns
// normally is recorded as a failure and the test goes on; an exception of another type isn't
// caught here and leaves the helper.
void ExpectFormatError(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const EGraphicFormat& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(DescriptiveStatistics, ResetSingleAndKnownSeries) {
  TDescriptiveStatistics s;
  EXPECT_EQ(s.Count(), 0);
  // With no values the extremes are reversed, maximum at the low end and minimum at the high end,
  // so the first value replaces both. The mean and deviation have no answer yet and return the
  // marker 8.5e307.
  EXPECT_EQ(s.Maximum(), -1.7e308);
  EXPECT_EQ(s.Minimum(), 1.7e308);
  EXPECT_EQ(s.MeanValue(), 8.5e307);
  EXPECT_EQ(s.StandardDeviation(), 8.5e307);

  s.NextValue(5);
  EXPECT_EQ(s.MeanValue(), 5);
  EXPECT_EQ(s.Minimum(), 5);
  EXPECT_EQ(s.Maximum(), 5);
  // One value gives a mean but no sample deviation, whose divisor is count - 1, so the marker is
  // still expected.
  EXPECT_EQ(s.StandardDeviation(), 8.5e307);

  s.ResetValues();
  for (double v : {2, 4, 4, 4, 5, 5, 7, 9}) s.NextValue(v);
  EXPECT_EQ(s.Count(), 8);
  EXPECT_DOUBLE_EQ(s.MeanValue(), 5);
  // Sample deviation from the running sums: the squares add up to 232 and 40 * 40 / 8 is 200, so
  // the deviation is the root of (232 - 200) / (8 - 1).
  EXPECT_DOUBLE_EQ(s.StandardDeviation(), std::sqrt(32.0 / 7));
  EXPECT_EQ(s.Sum(), 40);
  EXPECT_EQ(s.SumOfSquares(), 232);
  EXPECT_EQ(s.Minimum(), 2);
  EXPECT_EQ(s.Maximum(), 9);
}

TEST(DescriptiveStatistics, ConstantSeriesHasZeroDeviationNotNaN) {
  // 0.1 three times: the sum of squares falls a little below sum^2 / count.
  TDescriptiveStatistics s;
  for (int i = 0; i < 3; ++i) s.NextValue(0.1);
  // Checks the premise first: the rounded difference really is negative here, so a plain square
  // root of it would give NaN. If it were not, the zero expected below would prove nothing.
  ASSERT_LT(s.SumOfSquares() - s.Sum() * s.Sum() / 3, 0.0);
  EXPECT_EQ(s.StandardDeviation(), 0.0);
}

TEST(RGBStatistics, ChannelsGoToTheirObjects) {
  TRGBStatistics s;
  // Different values in each channel make the three means 20, 30 and 40, so swapped channels would
  // show up.
  s.NextRGBTriple(Rgb(10, 20, 30));
  s.NextRGBTriple(Rgb(30, 40, 50));
  EXPECT_EQ(s.PixelCount(), 2);
  EXPECT_EQ(s.Red().MeanValue(), 20);
  EXPECT_EQ(s.Green().MeanValue(), 30);
  EXPECT_EQ(s.Blue().MeanValue(), 40);
  EXPECT_EQ(s.Blue().Minimum(), 30);
  s.ResetValues();
  EXPECT_EQ(s.PixelCount(), 0);
  EXPECT_EQ(s.Green().Count(), 0);
}

TEST(BitmapStatistics, EveryPlaneMatchesTheConversionsInScanOrder) {
  TBitmap b;
  MakeRandom24(b, 37, 23, 7);
  for (TColorPlane plane : kValuePlanes) {
    SCOPED_TRACE(GetColorPlaneString(plane));
    // Start from a fractional state so that the order of the additions matters.
    TDescriptiveStatistics got, want;
    got.NextValue(0.1);
    want.NextValue(0.1);
    GetBitmapStatistics(b, plane, got);
    // Walks from the bottom row up and from right to left. Adding integers to 0.1 rounds at each
    // step, so the exact comparison of the sums below holds only while this order agrees with the
    // one in GetBitmapStatistics.
    for (int y = b.Height() - 1; y >= 0; --y)
      for (int x = b.Width() - 1; x >= 0; --x) want.NextValue(OracleValue(plane, Pixel(b, x, y)));
    EXPECT_EQ(got.Count(), want.Count());
    EXPECT_EQ(got.Sum(), want.Sum());
    EXPECT_EQ(got.SumOfSquares(), want.SumOfSquares());
    EXPECT_EQ(got.Minimum(), want.Minimum());
    EXPECT_EQ(got.Maximum(), want.Maximum());

    // From a reset object, and added to what is already there (not reset first).
    TDescriptiveStatistics fresh, twice;
    GetBitmapStatistics(b, plane, fresh);
    GetBitmapStatistics(b, plane, twice);
    GetBitmapStatistics(b, plane, twice);
    EXPECT_EQ(fresh.Count(), 37 * 23);
    // fresh adds up whole numbers exactly, while want carries the rounding that came with the
    // starting 0.1, hence a tolerance here and exact equality for the doubled sum below.
    EXPECT_NEAR(fresh.Sum(), want.Sum() - 0.1, 1e-6);
    EXPECT_EQ(twice.Count(), 2 * 37 * 23);
    EXPECT_EQ(twice.Sum(), 2 * fresh.Sum());
    EXPECT_EQ(twice.Minimum(), fresh.Minimum());
  }
}

TEST(BitmapStatistics, RejectsOtherFormatsAndThe8BitPlane) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(4, 4);
  TDescriptiveStatistics s;
  ExpectFormatError([&] { GetBitmapStatistics(b, cpRed, s); },
                    "GetBitmapStatistics:  Bitmap must be 24-bit color.");
  b.SetPixelFormat(pf24bit);
  ExpectFormatError([&] { GetBitmapStatistics(b, cp8bit, s); },
                    "GetBitmapStatistics:  The 8-bit plane has no values in a 24-bit bitmap.");
  // Neither refused call may have added a value before it threw.
  EXPECT_EQ(s.Count(), 0);
}

TEST(Histogram, EveryPlaneCountsItsValues) {
  TBitmap b;
  MakeRandom24(b, 41, 17, 3);
  for (TColorPlane plane : kValuePlanes) {
    SCOPED_TRACE(GetColorPlaneString(plane));
    THistogram want{}, got;
    // Junk counts in advance: GetHistogram has to clear the table itself, or each entry would come
    // out 5 too low.
    got.fill(-5);
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        int v = OracleValue(plane, Pixel(b, x, y));
        // Hue runs to 359 degrees but the table ends at 255, so it is scaled with truncation: hue
        // 180 gives 45900 / 359, entry 127.
        if (plane == cpHueHSV) v = v * 255 / 359;
        ++want[v];
      }
    GetHistogram(b, plane, got);
    EXPECT_EQ(got, want);
  }
}

TEST(Histogram, HueStaysWithinTheTable) {
  // H * 255 div 359: hue 0 counts in entry 0, hue 358 in 254 and hue 359 in 255, the last.
  struct Case {
    TRGBTriple pixel;
    int hue, entry;
  };
  const Case cases[] = {{Rgb(255, 0, 0), 0, 0},
                        {Rgb(80, 80, 80), 0, 0},
                        {Rgb(255, 0, 10), 358, 254},
                        {Rgb(255, 0, 5), 359, 255}};
  TBitmap b;
  Make24(b, 4, 1, [&](int32_t x, int32_t) { return cases[x].pixel; });
  THistogram h;
  GetHistogram(b, cpHueHSV, h);
  // Confirms that the chosen colours really have the hues listed, since the counts below depend on
  // them. Red and grey both have hue 0, which is why entry 0 holds 2.
  for (const Case& c : cases) {
    THSVTriple hsv;
    RGBtoHSV(c.pixel, hsv);
    ASSERT_EQ(hsv.hsvHue, c.hue);
  }
  EXPECT_EQ(h[0], 2);
  EXPECT_EQ(h[254], 1);
  EXPECT_EQ(h[255], 1);
}

TEST(Histogram, EightBitCountsPaletteIndices) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(5, 2);
  // Columns 0 to 3 hold index 7 and column 4 holds 200, which over two rows makes 8 and 2. The
  // total of 10 checks that nothing outside the 5 by 2 pixels was counted.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>(x == 4 ? 200 : 7);
  THistogram h;
  GetHistogram(b, cp8bit, h);
  EXPECT_EQ(h[7], 8);
  EXPECT_EQ(h[200], 2);
  EXPECT_EQ(std::accumulate(h.begin(), h.end(), 0), 10);
}

TEST(Histogram, Errors) {
  THistogram h;
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(2, 2);
  // A colour plane of an 8-bit bitmap: the counts were already cleared.
  h.fill(9);
  ExpectFormatError([&] { GetHistogram(b, cpRed, h); },
                    "GetHistogram:  Attempting to extract color plane from 8-bit bitmap.");
  EXPECT_EQ(h, THistogram{});

  for (TPixelFormat format : {pf1bit, pf4bit, pf16bit, pf32bit, pfDevice}) {
    TBitmap other;
    other.SetPixelFormat(format);
    other.SetSize(2, 2);
    h.fill(9);
    ExpectFormatError([&] { GetHistogram(other, cp8bit, h); },
                      "GetHistogram:  Bitmap must be 8-bit or 24-bit.");
    // An unsupported format is refused before the table is cleared, so the old counts survive,
    // unlike in the 8-bit case above.
    EXPECT_EQ(h[0], 9);
  }
  // The 8-bit plane of a 24-bit bitmap has no values: refused, counts untouched.
  b.SetPixelFormat(pf24bit);
  h.fill(9);
  ExpectFormatError([&] { GetHistogram(b, cp8bit, h); },
                    "GetHistogram:  The 8-bit plane has no values in a 24-bit bitmap.");
  EXPECT_EQ(h[0], 9);
}

TEST(ImagePlane, EachPlaneWithAndWithoutColour) {
  const TRGBTriple source = Rgb(200, 100, 50);
  THSVTriple hsv;
  RGBtoHSV(source, hsv);
  TCMYKQuad q;
  RGBtoCMYK(source, q);
  auto grey = [](int v) { return Rgb(v, v, v); };
  struct Case {
    TColorPlane plane;
    TRGBTriple colored, plain;
  };
  // Only the composite, red, green and blue planes depend on the colour flag; the others are grey
  // either way. For 200, 100, 50 the intensity is 350 / 3 = 116, the saturation 150 * 255 / 200 =
  // 191 and the black 255 - 200 = 55, all rounded down.
  const Case cases[] = {
      {cpRGB, source, grey(116)},
      {cpRed, Rgb(200, 0, 0), grey(200)},
      {cpGreen, Rgb(0, 100, 0), grey(100)},
      {cpBlue, Rgb(0, 0, 50), grey(50)},
      {cpHueHSV, grey(hsv.hsvHue * 255 / 359), grey(hsv.hsvHue * 255 / 359)},
      {cpSaturationHSV, grey(191), grey(191)},
      {cpValue, grey(200), grey(200)},
      {cpCyan, grey(q.cmykCyan), grey(q.cmykCyan)},
      {cpMagenta, grey(q.cmykMagenta), grey(q.cmykMagenta)},
      {cpYellow, grey(q.cmykYellow), grey(q.cmykYellow)},
      {cpBlack, grey(55), grey(55)},
      {cpIntensity, grey(116), grey(116)},
      {cp8bit, Rgb(1, 2, 3), Rgb(1, 2, 3)},  // left unchanged
  };
  TBitmap src;
  Make24(src, 3, 2, [&](int32_t, int32_t) { return source; });
  for (const Case& c : cases) {
    for (bool colored : {true, false}) {
      TBitmap dst;
      // One column and one row larger than the source, and prefilled, so that the checks can tell
      // written pixels from untouched ones. Pixel 2,1 is the last one the source covers.
      Make24(dst, 4, 3, [](int32_t, int32_t) { return Rgb(1, 2, 3); });
      GetImagePlane(c.plane, colored, src, dst);
      const TRGBTriple want = colored ? c.colored : c.plain;
      EXPECT_EQ(Pixel(dst, 2, 1), want) << GetColorPlaneString(c.plane) << " " << colored;
      EXPECT_EQ(Pixel(dst, 0, 0), want);
      EXPECT_EQ(Pixel(dst, 3, 2), Rgb(1, 2, 3));  // outside the source: untouched
    }
  }
}

TEST(ImagePlane, HueOfEveryColourMatchesTheConversion) {
  // All 2^24 colours: the plane image computes the hue without dividing.
  TBitmap all, hue;
  // Red and green take the low 8 bits of x and y, and blue joins their upper 4 bits, so each
  // colour appears exactly once. For example, x 4095 and y 256 give 255, 0, 31.
  Make24(all, 4096, 4096,
         [](int32_t x, int32_t y) { return Rgb(x & 255, y & 255, (x >> 8) | ((y >> 8) << 4)); });
  // GetImagePlane doesn't resize its destination, so it must already be 24-bit and large enough.
  Make24(hue, 4096, 4096, [](int32_t, int32_t) { return Rgb(0, 0, 0); });
  GetImagePlane(cpHueHSV, false, all, hue);
  for (int y = 0; y < 4096; ++y)
    for (int x = 0; x < 4096; ++x) {
      THSVTriple hsv;
      RGBtoHSV(Pixel(all, x, y), hsv);
      const int want = hsv.hsvHue * 255 / 359;
      ASSERT_EQ(Pixel(hue, x, y), Rgb(want, want, want)) << x << "," << y;
    }
}

TEST(ImagePlane, RefusesBadSourceOrSmallDestination) {
  TBitmap src, dst;
  Make24(src, 4, 4, [](int32_t, int32_t) { return Rgb(9, 9, 9); });
  Make24(dst, 3, 4, [](int32_t, int32_t) { return Rgb(1, 2, 3); });
  const std::string small =
      "GetImageSpace:  Destination must be a 24-bit bitmap at least as large as the source.";
  ExpectFormatError([&] { GetImagePlane(cpRed, true, src, dst); }, small);
  EXPECT_EQ(Pixel(dst, 0, 0), Rgb(1, 2, 3));
  dst.SetSize(4, 4);
  // Now the size is sufficient and only the format is wrong; the same message covers both
  // conditions.
  dst.SetPixelFormat(pf32bit);
  ExpectFormatError([&] { GetImagePlane(cpRed, true, src, dst); }, small);
  // Source and destination are both unsuitable at this point, and the source message is expected,
  // so the source has to be checked first.
  src.SetPixelFormat(pf8bit);
  ExpectFormatError([&] { GetImagePlane(cpRed, true, src, dst); },
                    "GetImageSpace:  Bitmap must be 24-bit color.");
}

TEST(PlaneFamily, ShapesTheDestinationAndFillsThePlane) {
  using Maker = void (*)(TBitmap&, TBitmap&);
  struct Case {
    const char* name;
    Maker make;
    std::function<TRGBTriple(TRGBTriple)> want;
  };
  // The lambdas in the table capture this by reference, so it must be declared before the table
  // and live as long as it.
  auto grey = [](int v) { return Rgb(v, v, v); };
  const Case cases[] = {
      {"GetRedPlane", GetRedPlane, [](TRGBTriple t) { return Rgb(t.rgbtRed, 0, 0); }},
      {"GetGreenPlane", GetGreenPlane, [](TRGBTriple t) { return Rgb(0, t.rgbtGreen, 0); }},
      {"GetBluePlane", GetBluePlane, [](TRGBTriple t) { return Rgb(0, 0, t.rgbtBlue); }},
      {"GetHuePlane", GetHuePlane,
       [&](TRGBTriple t) {
         THSVTriple h;
         RGBtoHSV(t, h);
         return grey(h.hsvHue * 255 / 359);
       }},
      {"GetSatPlane", GetSatPlane,
       [&](TRGBTriple t) {
         THSVTriple h;
         RGBtoHSV(t, h);
         return grey(h.hsvSaturation);
       }},
      {"GetValPlane", GetValPlane,
       [&](TRGBTriple t) {
         THSVTriple h;
         RGBtoHSV(t, h);
         return grey(h.hsvValue);
       }},
      {"GetLigPlane", GetLigPlane,
       [&](TRGBTriple t) {
         THSLTriple h;
         RGBtoHSL(t, h);
         return grey(h.hslLightness);
       }},
  };
  TBitmap src;
  MakeRandom24(src, 61, 9, 11);  // random colours cover every hue formula
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap dst, inPlace;
    // Starts with the wrong format and size on purpose: unlike GetImagePlane, these functions must
    // reshape the destination to match the source.
    dst.SetPixelFormat(pf8bit);
    dst.SetSize(2, 2);
    c.make(src, dst);
    ASSERT_EQ(dst.PixelFormat(), pf24bit);
    ASSERT_EQ(dst.Width(), 61);
    ASSERT_EQ(dst.Height(), 9);
    // The same size and seed as src give the same pixels, so the expected values can still be read
    // from src after inPlace has been overwritten by its own plane.
    MakeRandom24(inPlace, 61, 9, 11);
    c.make(inPlace, inPlace);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 61; ++x) {
        const TRGBTriple want = c.want(Pixel(src, x, y));
        ASSERT_EQ(Pixel(dst, x, y), want) << x << "," << y;
        ASSERT_EQ(Pixel(inPlace, x, y), want);
      }

    TBitmap eight, out;
    eight.SetPixelFormat(pf8bit);
    eight.SetSize(3, 3);
    ExpectFormatError([&] { c.make(eight, out); },
                      std::string(c.name) + ":  Bitmap must be 24-bit color.");
    // The refusal must come before the destination is shaped, so the new bitmap stays empty.
    EXPECT_EQ(out.Width(), 0);
  }
}

TEST(Descriptions, Strings) {
  const std::pair<TPixelFormat, const char*> formats[] = {
      {pfDevice, "Device"}, {pf1bit, "1 bit"},   {pf4bit, "4 bit"},
      {pf8bit, "8 bit"},    {pf15bit, "15 bit"}, {pf16bit, "16 bit"},
      {pf24bit, "24 bit"},  {pf32bit, "32 bit"}, {pfCustom, "Unknown"}};
  for (const auto& [format, text] : formats) EXPECT_EQ(GetPixelformatString(format), text);

  const char* planes[] = {"RGB Composite",    "Red",           "Green", "Blue",    "Hue (HSV)",
                          "Saturation (HSV)", "Value (HSV)",   "Cyan",  "Magenta", "Yellow",
                          "Black (CMYK)",     "RGB Intensity", ""};
  // Uses the enumerators as indexes, so the strings above must follow the enum order from cpRGB,
  // as 0, to cp8bit. The last plane has an empty description.
  for (int p = cpRGB; p <= cp8bit; ++p)
    EXPECT_EQ(GetColorPlaneString(static_cast<TColorPlane>(p)), planes[p]);

  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(100, 50);
  EXPECT_EQ(GetBitmapDimensionsString(b), "100 by 50 pixels by 8 bit color");
  b.SetPixelFormat(pf24bit);
  b.SetSize(640, 480);
  EXPECT_EQ(GetBitmapDimensionsString(b), "640 by 480 pixels by 24 bit color");
}

}  // namespace
}  // namespace trel
