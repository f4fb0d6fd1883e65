// Clamping, wrapping, gamma, byte order, predictor and bitmap shaping helpers.
#include <gtest/gtest.h>

#include <cmath>

#include <trel/core/trel_basedef.h>
#include <trel/core/trel_errors.h>

namespace trel {
namespace {

// Pins small numeric, byte-level and bitmap helpers to values worked out by hand, so that a change
// in rounding, wrapping or clamping shows up as one failed comparison. The tests share no fixture
// and build their own inputs: pure functions are compared directly, in-place routines run on short
// local arrays, and the bitmap tests draw single pixels and read them back through the canvas.
// Error reporting works on global state, a switch and a list, so its test has to put the switch
// back.
TEST(TrimAndLoop, PinnedValues) {
  // Wrapping moves a value by high - low, which is 359 here and not 360: 365 - 359 = 6 and -10 +
  // 359 = 349, while 359 itself stays. LoopReal wraps first and rounds last: 359.6 becomes 0.6 and
  // then 1, and -0.5 becomes 358.5, which goes to the even 358.
  struct Case {
    const char* what;
    int32_t got, expected;
  } cases[] = {
      {"TrimInt above", TrimInt(0, 255, 300), 255},
      {"TrimInt below", TrimInt(0, 255, -1), 0},
      {"TrimInt inside", TrimInt(0, 255, 17), 17},
      {"TrimReal at high", TrimReal(0, 255, 255.0), 255},
      {"TrimReal slightly below low", TrimReal(0, 255, -0.2), 0},
      {"TrimReal truncates", TrimReal(0, 255, 254.99), 254},
      {"TrimReal huge", TrimReal(0, 255, 1e300), 255},
      {"LoopInt above wraps by high-low", LoopInt(0, 359, 365), 6},
      {"LoopInt below", LoopInt(0, 359, -10), 349},
      {"LoopInt inside", LoopInt(0, 359, 359), 359},
      {"LoopReal rounds after the wrap", LoopReal(0, 359, 359.6), 1},
      {"LoopReal rounds half to even", LoopReal(0, 359, 2.5), 2},
      {"LoopReal below", LoopReal(0, 359, -0.5), 358},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(MinMax, TwoAndThreeValuesAndArrays) {
  EXPECT_EQ(MaxInt2(3, -4), 3);
  EXPECT_EQ(MinInt2(3, -4), -4);
  EXPECT_EQ(MaxDouble2(1.5, 2.5), 2.5);
  EXPECT_EQ(MinDouble2(1.5, 2.5), 1.5);
  // MinMaxInt3 writes its results into these two by reference. The triples put three distinct
  // values in five orders and end with three equal ones, where both results must be 5.
  int32_t lo = 0, hi = 0;
  for (auto [a, b, c] :
       {std::tuple{1, 2, 3}, {3, 2, 1}, {2, 3, 1}, {2, 1, 3}, {1, 3, 2}, {5, 5, 5}}) {
    MinMaxInt3(a, b, c, lo, hi);
    EXPECT_EQ(lo, std::min({a, b, c}));
    EXPECT_EQ(hi, std::max({a, b, c}));
  }
  double dlo = 0, dhi = 0;
  MinMaxDouble3(0.5, -1.0, 0.25, dlo, dhi);
  EXPECT_EQ(dlo, -1.0);
  EXPECT_EQ(dhi, 0.5);
  EXPECT_EQ(xMinValue({3.0, 1.0, 2.0}), 1.0);
  EXPECT_EQ(xMaxValue({3.0, 1.0, 4.0}), 4.0);
  EXPECT_EQ(xMinIntValue({3, -7, 2}), -7);
  EXPECT_EQ(xMaxIntValue({3, -7, 2}), 3);
  EXPECT_EQ(xMaxIntValue({}), 0) << "an empty array has no element 0; it reads as 0";
}

TEST(Rounding, CeilFloorAndArcs) {
  EXPECT_EQ(xCeil(1.2L), 2);
  // Rounding goes by direction, not by size: the ceiling of -1.2 is -1, its floor -2.
  EXPECT_EQ(xCeil(-1.2L), -1);
  EXPECT_EQ(xCeil(3.0L), 3);
  EXPECT_EQ(xFloor(-1.2L), -2);
  EXPECT_EQ(xFloor(1.8L), 1);
  // The first argument is y and the second x, so (1, -1) lies in the second quadrant at three
  // quarters of pi.
  EXPECT_NEAR(static_cast<double>(xArcTan2(1, -1)), 3 * M_PI / 4, 1e-15);
  EXPECT_NEAR(static_cast<double>(xArcCos(0.5L)), M_PI / 3, 1e-15);
  EXPECT_NEAR(static_cast<double>(xArcSin(0.5L)), M_PI / 6, 1e-15);
  EXPECT_TRUE(std::isnan(static_cast<double>(xArcCos(2.0L))));
}

TEST(Gamma, CurveAndClamping) {
  EXPECT_EQ(IntGamma(1.0, 128), 128);
  // 255 * (128 / 255)^2 is about 64.25, hence 64.
  EXPECT_EQ(IntGamma(2.0, 128), 64);
  EXPECT_EQ(IntGamma(0.5, 0), 0);
  EXPECT_EQ(IntGamma(3.0, -5), 0);
  EXPECT_EQ(IntGamma(0.5, 300), 255) << "values above 255 count as 255";
  // The real-valued curve carries an extra half, so that dropping the fraction gives the nearest
  // level.
  EXPECT_DOUBLE_EQ(CalculateGamma(1.0, 255), 255.5);
  EXPECT_LT(IntGamma(2.2, 100), 100) << "a gamma above 1 darkens";
  EXPECT_GT(IntGamma(0.45, 100), 100) << "a gamma below 1 lightens";
}

TEST(ByteOrder, SwapsAndDeprediction) {
  EXPECT_EQ(SwapL(0x11223344u), 0x44332211u);
  uint8_t words[] = {1, 2, 3, 4, 9};
  // The count is in words of two bytes: 2 swaps four bytes and leaves the 9 behind them alone.
  SwapS(words, 2);
  EXPECT_EQ(std::vector<uint8_t>(words, words + 5), (std::vector<uint8_t>{2, 1, 4, 3, 9}));
  SwapS(words, 0);
  EXPECT_EQ(words[0], 2);

  uint8_t grey[] = {10, 5, 250, 1};
  // The count leaves out the first value, which starts the running sum: 10, 10 + 5 = 15, 15 + 250
  // = 265, kept as 9 in a byte, and 9 + 1 = 10.
  Deprediction1(grey, 3);
  EXPECT_EQ(std::vector<uint8_t>(grey, grey + 4), (std::vector<uint8_t>{10, 15, 9, 10}));
  uint8_t rgb[] = {1, 2, 3, 1, 1, 1, 255, 0, 1};
  // Every channel sums on its own, three bytes apart: the first one goes 1, 1 + 1 = 2, 2 + 255 =
  // 257, stored as 1.
  Deprediction3(rgb, 2);
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 9), (std::vector<uint8_t>{1, 2, 3, 2, 3, 4, 1, 3, 5}));
  uint8_t rgba[] = {1, 2, 3, 4, 1, 1, 1, 1};
  Deprediction4(rgba, 1);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 8), (std::vector<uint8_t>{1, 2, 3, 4, 2, 3, 4, 5}));
  uint8_t untouched[] = {7, 7};
  Deprediction1(untouched, 0);
  Deprediction3(untouched, 0);
  Deprediction4(untouched, 0);
  EXPECT_EQ(untouched[1], 7);
}

TEST(Shaping, SetBitmapsEqlCopiesShapeAndAnIndependentPalette) {
  TBitmap source;
  source.SetPixelFormat(pf8bit);
  source.SetSize(5, 3);
  TBitmap destination;
  destination.SetPixelFormat(pf24bit);
  SetBitmapsEql(source, destination);
  EXPECT_EQ(destination.PixelFormat(), pf8bit);
  EXPECT_EQ(destination.Width(), 5);
  EXPECT_EQ(destination.Height(), 3);
  ASSERT_TRUE(destination.Palette());
  EXPECT_FALSE(destination.Palette() == source.Palette());
  TPaletteEntry red{255, 0, 0, 0};
  SetPaletteEntries(destination.Palette(), 0, 1, &red);
  TPaletteEntry sourceFirst;
  GetPaletteEntries(source.Palette(), 0, 1, &sourceFirst);
  EXPECT_FALSE(sourceFirst == red) << "the source's palette must not change";
}

TEST(Shaping, SameBitmapChangesNothingAndCopyBitmapCopiesPixels) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(4, 4);
  bitmap.Canvas().SetPixels(1, 2, clRed);
  // With one bitmap in both roles, setting its size or format anew could lose the pixel just
  // drawn.
  SetBitmapsEql(bitmap, bitmap);
  EXPECT_EQ(bitmap.Canvas().Pixels(1, 2), clRed);

  TBitmap copy;
  CopyBitmap(bitmap, copy);
  EXPECT_EQ(copy.Width(), 4);
  EXPECT_EQ(copy.PixelFormat(), pf24bit);
  EXPECT_EQ(copy.Canvas().Pixels(1, 2), clRed);
  EXPECT_EQ(copy.Canvas().Pixels(0, 0), clWhite);
}

TEST(Errors, SwitchRaisesOrCollects) {
  EXPECT_TRUE(TRELRaiseErrors) << "raising is on at start";
  EXPECT_THROW(TRELReportError("raised text", "listed text"), EGraphicFormat);
  TRELRaiseErrors = false;
  // The list is global and may already hold entries, so the test counts from its present length.
  int32_t before = TRELFileErrorList.Count();
  TRELReportError("raised text", "listed text");
  // Raising goes back on before the assertions: a failing ASSERT leaves the test at once and would
  // otherwise keep it off for later tests.
  TRELRaiseErrors = true;
  ASSERT_EQ(TRELFileErrorList.Count(), before + 1);
  EXPECT_EQ(TRELFileErrorList[before], "listed text");
  try {
    TRELReportError("only this");
  } catch (const EGraphicFormat& e) {
    EXPECT_EQ(e.Message(), "only this");
  }
}

TEST(Print, StretchesTheBitmapOntoTheCanvas) {
  TBitmap picture;
  picture.SetPixelFormat(pf4bit);
  picture.SetSize(2, 2);
  picture.Canvas().SetPixels(0, 0, clRed);
  picture.Canvas().SetPixels(1, 1, clBlue);
  TBitmap page;
  page.SetPixelFormat(pf24bit);
  page.SetSize(10, 10);
  // The target is 4 x 4 for a 2 x 2 picture, so each source pixel covers 2 x 2. The right and
  // bottom edges are exclusive: (5, 5) is the last pixel drawn.
  PrintBitmap(page.Canvas(), Rect(2, 2, 6, 6), picture);
  EXPECT_EQ(page.Canvas().Pixels(2, 2), clRed);
  EXPECT_EQ(page.Canvas().Pixels(3, 3), clRed);
  EXPECT_EQ(page.Canvas().Pixels(5, 5), clBlue);
  EXPECT_EQ(page.Canvas().Pixels(4, 2), clWhite);
  EXPECT_EQ(page.Canvas().Pixels(6, 6), clWhite) << "outside the rectangle nothing is drawn";
}

}  // namespace
}  // namespace trel
