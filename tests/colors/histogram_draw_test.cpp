// The histogram chart, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <trel/colors/trel_colors.h>
#include "colors_fixtures.h"

namespace trel {
namespace {

constexpr TColor kBackground = clWhite;
constexpr TColor kGrid = RGB(0, 0, 200);
constexpr TColor kText = RGB(0, 150, 0);

void Blank(TBitmap& b, int32_t w, int32_t h) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  b.Canvas().Brush.Color = kBackground;
  b.Canvas().Brush.Style = bsSolid;
  b.Canvas().FillRect(Rect(0, 0, w, h));
}

// Whether any pixel of the box has the colour.
bool Contains(TBitmap& b, TRect box, TColor color) {
  for (int y = box.Top; y < box.Bottom; ++y)
    for (int x = box.Left; x < box.Right; ++x)
      if (b.Canvas().Pixels(x, y) == color) return true;
  return false;
}

THistogram Ramp() {
  THistogram h;
  for (int i = 0; i < 256; ++i) h[i] = i;
  return h;
}

TEST(DrawHistogram, BarsTicksGridAndLabels) {
  TBitmap b;
  Blank(b, 300, 150);
  const THistogram h = Ramp();
  DrawHistogram(cpRed, h, b.Canvas(), kGrid, kText);
  b.SaveToFile(::testing::TempDir() + "histogram_red.bmp");

  // Baseline d = 150 - (10 + 12) = 128; five grid rows at k * d div 5.
  const int d = 128;
  const int gridRows[] = {0, 25, 51, 76, 102};
  auto isGridRow = [&](int y) {
    for (int g : gridRows)
      if (g == y) return true;
    return false;
  };
  for (int i : {1, 7, 77, 128, 201, 255}) {
    if (i % 10 == 0) continue;  // tick columns
    const int x = 44 + i;
    const int bar = static_cast<int>(Round(i * double(d) / 255));
    SCOPED_TRACE(i);
    for (int y = d - bar; y < d; ++y) {
      if (!isGridRow(y)) {
        ASSERT_EQ(b.Canvas().Pixels(x, y), RGB(uint8_t(i), 0, 0)) << y;
      }
    }
    if (d - bar - 1 >= 0 && !isGridRow(d - bar - 1)) {
      EXPECT_EQ(b.Canvas().Pixels(x, d - bar - 1), kBackground);
    }
    EXPECT_EQ(b.Canvas().Pixels(x, d), kBackground);  // nothing below the baseline
  }
  // Value 0 has no bar.
  EXPECT_EQ(b.Canvas().Pixels(44, 100), kBackground);

  for (int y : gridRows) {
    EXPECT_EQ(b.Canvas().Pixels(43, y), kBackground) << y;
    EXPECT_EQ(b.Canvas().Pixels(44, y), kGrid) << y;
    EXPECT_EQ(b.Canvas().Pixels(298, y), kGrid) << y;
    // The line ends before x = 299, the column of the full bar of value 255.
    EXPECT_EQ(b.Canvas().Pixels(299, y), RGB(255, 0, 0)) << y;
  }
  // Long ticks every 50 values reach d + 8, short ones d + 4.
  for (int k = 0; k <= 25; ++k) {
    const int x = 44 + 10 * k, end = k % 5 == 0 ? d + 9 : d + 5;
    for (int y = d - 1; y < end; ++y) ASSERT_EQ(b.Canvas().Pixels(x, y), kGrid) << k << "," << y;
    EXPECT_EQ(b.Canvas().Pixels(x, end), kBackground) << k;
  }

  // Labels: the largest count right-aligned to x = 42 at the top, the smallest at the
  // baseline, "0" and "250" under the axis. Nothing else is written in the margin.
  EXPECT_TRUE(Contains(b, Rect(42 - 18, 0, 42, 10), kText));       // "255"
  EXPECT_TRUE(Contains(b, Rect(42 - 6, d, 42, d + 10), kText));    // "0"
  EXPECT_TRUE(Contains(b, Rect(46, d + 5, 52, d + 15), kText));    // "0"
  EXPECT_TRUE(Contains(b, Rect(276, d + 5, 294, d + 15), kText));  // "250"
  EXPECT_FALSE(Contains(b, Rect(0, 10, 44, d), kText));
  EXPECT_FALSE(Contains(b, Rect(0, 0, 24, 10), kText));
  EXPECT_EQ(b.Canvas().Brush.Style, bsClear);
}

TEST(DrawHistogram, BarColoursFollowThePlane) {
  struct Case {
    TColorPlane plane;
    int value;
    TColor color;
  };
  const Case cases[] = {
      {cpRGB, 100, RGB(100, 100, 100)},   {cpValue, 100, RGB(100, 100, 100)},
      {cpIntensity, 90, RGB(90, 90, 90)}, {cpGreen, 100, RGB(0, 100, 0)},
      {cpBlue, 100, RGB(0, 0, 100)},      {cpHueHSV, 128, RGB(0, 255, 255)},  // hue 180
      {cpHueHSV, 0, RGB(255, 0, 0)},      {cpCyan, 100, clBlack},
      {cpSaturationHSV, 100, clBlack},
  };
  for (const Case& c : cases) {
    TBitmap b;
    Blank(b, 300, 100);
    THistogram h{};
    h[c.value] = 5;
    DrawHistogram(c.plane, h, b.Canvas(), kGrid, kText);
    // d = 78: a full-height bar from row 77 up to row 0.
    EXPECT_EQ(b.Canvas().Pixels(44 + c.value, 60), c.color)
        << GetColorPlaneString(c.plane) << " " << c.value;
  }
}

TEST(DrawHistogram, LargeCountsDoNotWrap) {
  TBitmap b;
  Blank(b, 300, 150);
  THistogram h{};
  h[1] = INT32_MAX;  // times the baseline height far beyond 32 bits
  h[3] = 1 << 30;
  DrawHistogram(cpRGB, h, b.Canvas(), kGrid, kText);
  // Full bar for value 1: rows 127 up to 0 (row 0 is a grid row).
  EXPECT_EQ(b.Canvas().Pixels(45, 1), RGB(1, 1, 1));
  EXPECT_EQ(b.Canvas().Pixels(45, 127), RGB(1, 1, 1));
  // Half bar for value 3: 64 rows, 64..127.
  EXPECT_EQ(b.Canvas().Pixels(47, 64), RGB(3, 3, 3));
  EXPECT_EQ(b.Canvas().Pixels(47, 63), kBackground);
}

TEST(DrawHistogram, DrawsNothingOnAWrongCanvasOrEmptyHistogram) {
  struct Case {
    const char* name;
    int32_t width, height;
    bool empty;
  };
  const Case cases[] = {{"299 wide", 299, 150, false},
                        {"301 wide", 301, 150, false},
                        {"too low for bars", 300, 22, false},
                        {"all zero", 300, 150, true}};
  for (const Case& c : cases) {
    TBitmap b;
    Blank(b, c.width, c.height);
    THistogram h = c.empty ? THistogram{} : Ramp();
    DrawHistogram(cpRed, h, b.Canvas(), kGrid, kText);
    bool untouched = true;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) untouched &= b.Canvas().Pixels(x, y) == kBackground;
    EXPECT_TRUE(untouched) << c.name;
  }
  // One row for bars is enough to draw.
  TBitmap b;
  Blank(b, 300, 23);
  DrawHistogram(cpRed, Ramp(), b.Canvas(), kGrid, kText);
  EXPECT_EQ(b.Canvas().Pixels(44 + 255, 0), RGB(255, 0, 0));
}

}  // namespace
}  // namespace trel
