// Geometry of bitmaps with alpha: the moves keep every pixel's four bytes, uncovered
// pixels are transparent unless a background colour is given, and resampling mixes
// premultiplied colour, so that the colour of transparent pixels never bleeds in.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <trel/core/trel_alpha.h>
#include <trel/geometry/trel_RotResize.h>
#include "support/codec_fixtures.h"

namespace trel {
namespace {

using testing::ExpectSameAlphaPixels;
using testing::TransparentPattern;

const uint8_t* PixelAt(const TBitmap& b, int32_t x, int32_t y) {
  return b.ScanLine(y) + 4 * x;
}

bool SamePixel(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, 4) == 0;
}

// A 24-bit bitmap whose pixel (x, y) holds x in blue, y in green and 200 in red: run
// through a move, it shows where each result pixel came from.
std::unique_ptr<TBitmap> CoordinateMap(int32_t w, int32_t h) {
  auto map = std::make_unique<TBitmap>();
  map->Adopt(w, h, pf24bit, HPALETTE(),
             std::vector<uint8_t>(static_cast<size_t>(BytesPerRow(w, pf24bit) * h)));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = map->ScanLine(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 200;
    }
  return map;
}

// Each result pixel is, in all four bytes, the source pixel that the 24-bit operation
// takes there; the others are transparent, or opaque in the background colour given.
TEST(AlphaGeometry, MovesKeepEveryPixelExactly) {
  const int32_t w = 7, h = 5;
  auto source = TransparentPattern(w, h);
  using TRun = std::function<void(TBitmap&, TBitmap&, TColor)>;
  const struct {
    const char* Name;
    TRun Run;
  } cases[] = {
      {"flip", [](TBitmap& s, TBitmap& d, TColor) { FlipBitmap(s, d, nullptr); }},
      {"mirror", [](TBitmap& s, TBitmap& d, TColor) { MirrorBitmap(s, d, nullptr); }},
      {"rotate 90",
       [](TBitmap& s, TBitmap& d, TColor b) { RotateBitmap(s, d, 90, 3, 2, true, b, nullptr); }},
      {"rotate 180",
       [](TBitmap& s, TBitmap& d, TColor b) { RotateBitmap(s, d, 180, 3, 2, true, b, nullptr); }},
      {"rotate 30",
       [](TBitmap& s, TBitmap& d, TColor b) { RotateBitmap(s, d, 30, 3, 2, true, b, nullptr); }},
      {"rotate -30 in place",
       [](TBitmap& s, TBitmap& d, TColor b) { RotateBitmap(s, d, -30, 1, 1, false, b, nullptr); }},
      {"crop rectangle",
       [](TBitmap& s, TBitmap& d, TColor) { CropBitmapToSelection(s, d, Rect(2, 1, 6, 4)); }},
      {"crop edges", [](TBitmap& s, TBitmap& d, TColor) { CropBitmap(s, d, 1, crAll); }},
      {"canvas", [](TBitmap& s, TBitmap& d, TColor) { EnlargeCanvas(s, d, 10, 8, true); }},
      {"stretch",
       [](TBitmap& s, TBitmap& d, TColor b) { StretchResize(s, &d, 12, 12, true, b, false); }},
      {"fit width", [](TBitmap& s, TBitmap& d, TColor b) { FitResize(s, &d, 4, 9, true, b, 2); }},
      {"fit copy", [](TBitmap& s, TBitmap& d, TColor b) { FitResize(s, &d, 3, 3, false, b, 0); }},
  };
  const uint8_t transparent[4] = {0, 0, 0, 0}, opaqueRed[4] = {0, 0, 255, 255};
  for (const auto& c : cases) {
    for (TColor background : {clNone, clRed}) {
      SCOPED_TRACE(std::string(c.Name) + (background == clNone ? ", transparent" : ", red"));
      auto map = CoordinateMap(w, h);
      TBitmap moved, result;
      c.Run(*map, moved, clBlack);
      c.Run(*source, result, background);
      ASSERT_EQ(result.PixelFormat(), pf32bit);
      EXPECT_EQ(result.AlphaFormat(), afDefined);
      ASSERT_EQ(result.Width(), moved.Width());
      ASSERT_EQ(result.Height(), moved.Height());
      // The canvas has no background colour: its new area is always transparent.
      const bool canvas = std::string(c.Name) == "canvas";
      const uint8_t* outside = background == clNone || canvas ? transparent : opaqueRed;
      for (int32_t y = 0; y < moved.Height(); ++y)
        for (int32_t x = 0; x < moved.Width(); ++x) {
          const uint8_t* from = moved.ScanLine(y) + 3 * x;
          const uint8_t* expected = from[2] == 200 ? PixelAt(*source, from[0], from[1]) : outside;
          ASSERT_TRUE(SamePixel(PixelAt(result, x, y), expected)) << x << "," << y;
        }
    }
  }
  // The source is left as it was (a 24-bit operation would have converted it).
  ExpectSameAlphaPixels(*TransparentPattern(w, h), *source, "source");
}

// Opaque blue beside transparent red: every resampled pixel that is not transparent is
// pure blue, whatever the kernel mixes; the alpha is the 24-bit resample of the alpha.
TEST(AlphaGeometry, ResamplingMixesPremultipliedColour) {
  TBitmap source;
  source.Adopt(8, 6, pf32bit, HPALETTE(), std::vector<uint8_t>(8 * 6 * 4));
  source.SetAlphaFormat(afDefined);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      uint8_t* p = source.ScanLine(y) + 4 * x;
      const bool blue = x < 4;
      p[0] = blue ? 255 : 0;
      p[2] = blue ? 0 : 255;
      p[3] = blue ? 255 : 0;
    }
  for (TResampleKernel kernel : {TriangleFilter, SplineFilter, Lanczos3Filter, MitchellFilter}) {
    for (int32_t width : {3, 5, 13}) {
      TBitmap result, alphaOnly, expectedAlpha;
      Resample(source, result, width, 4, kernel, 3.0f, nullptr);
      ASSERT_EQ(result.AlphaFormat(), afDefined);
      ASSERT_EQ(result.Width(), width);
      TBitmap colour;
      SplitAlpha(source, colour, alphaOnly, false);
      Resample(alphaOnly, expectedAlpha, width, 4, kernel, 3.0f, nullptr);
      int partial = 0;
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t* p = result.ScanLine(y) + 4 * x;
          ASSERT_EQ(p[3], expectedAlpha.ScanLine(y)[3 * x + 1]) << x << "," << y;
          if (p[3] == 0) continue;
          partial += p[3] < 255;
          EXPECT_EQ(p[2], 0) << "red bled in at " << x << "," << y;
          EXPECT_EQ(p[1], 0);
          EXPECT_GE(p[0], 254) << x << "," << y << " alpha " << int(p[3]);
        }
      EXPECT_GT(partial, 0) << "width " << width;
    }
  }
  EXPECT_EQ(source.PixelFormat(), pf32bit) << "the source stays as it was";
}

TEST(AlphaGeometry, SameBitmapTwice) {
  auto bitmap = TransparentPattern(6, 4);
  auto original = TransparentPattern(6, 4);
  RotateBitmap(*bitmap, *bitmap, 90, 3, 2, true, clNone, nullptr);
  RotateBitmap(*bitmap, *bitmap, -90, 2, 3, true, clNone, nullptr);
  ExpectSameAlphaPixels(*original, *bitmap, "turned there and back");
  TBitmap half;
  Resample(*bitmap, *bitmap, 3, 2, TriangleFilter, 3.0f, nullptr);
  Resample(*original, half, 3, 2, TriangleFilter, 3.0f, nullptr);
  ExpectSameAlphaPixels(half, *bitmap, "resampled in place");
}

}  // namespace
}  // namespace trel
