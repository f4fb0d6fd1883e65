// Stretched drawing (StretchDraw, CopyRect) against a plain per-pixel reference, in every
// byte format, and the same bytes on any number of threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include <trel/platform/graphics.h>
#include "support/thread_counts.h"

namespace trel {
namespace {

using testing::ExpectSameForEveryThreadCount;
using testing::PixelBytes;

// A bitmap of random bytes (palette formats: random indices into the default palette).
void RandomBitmap(TBitmap& bitmap, TPixelFormat format, int32_t width, int32_t height,
                  uint32_t seed) {
  bitmap.SetPixelFormat(format);
  bitmap.SetSize(width, height);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int64_t i = 0; i < bitmap.RowBytes(); ++i) row[i] = static_cast<uint8_t>(random());
  }
}

// Source offset of destination offset i of count on a span of source pixels: the source
// pixel under the centre of the destination pixel.
int32_t NearestOffset(int32_t i, int32_t count, int32_t span) {
  return static_cast<int32_t>((2 * int64_t{i} + 1) * span / (2 * int64_t{count}));
}

// Source position of destination offset i along one axis, mirrored when exactly one of
// the extents is negative.
int32_t SourcePosition(int32_t i, int32_t destExtent, int32_t sourceStart, int32_t sourceExtent) {
  const int32_t span = std::abs(sourceExtent);
  const int32_t first = sourceExtent < 0 ? sourceStart + sourceExtent : sourceStart;
  const int32_t offset = NearestOffset(i, std::abs(destExtent), span);
  return first + ((destExtent < 0) != (sourceExtent < 0) ? span - 1 - offset : offset);
}

// The stretched copy pixel by pixel through the bitmap's colour access.
void ReferenceStretch(TBitmap& dest, const TRect& destRect, const TBitmap& source,
                      const TRect& sourceRect) {
  const int32_t dw = destRect.Width(), dh = destRect.Height();
  const int32_t left = std::min(destRect.Left, destRect.Right);
  const int32_t top = std::min(destRect.Top, destRect.Bottom);
  if (sourceRect.Width() == 0 || sourceRect.Height() == 0) return;
  for (int32_t j = 0; j < std::abs(dh); ++j)
    for (int32_t i = 0; i < std::abs(dw); ++i) {
      const int32_t x = left + i, y = top + j;
      const int32_t sx = SourcePosition(i, dw, sourceRect.Left, sourceRect.Width());
      const int32_t sy = SourcePosition(j, dh, sourceRect.Top, sourceRect.Height());
      if (x < 0 || y < 0 || x >= dest.Width() || y >= dest.Height()) continue;
      if (sx < 0 || sy < 0 || sx >= source.Width() || sy >= source.Height()) continue;
      dest.SetPixelColor(x, y, source.GetPixelColor(sx, sy));
    }
}

struct TStretchCase {
  const char* what;
  int32_t sourceWidth, sourceHeight, destWidth, destHeight;
  TRect destRect;
};

const TStretchCase kCases[] = {
    {"down by four", 61, 37, 20, 12, {0, 0, 15, 9}},
    {"up, uneven", 7, 5, 55, 40, {0, 0, 50, 33}},
    {"odd ratio, offset", 100, 3, 45, 20, {3, 1, 40, 12}},
    {"one source pixel", 1, 1, 10, 8, {0, 0, 9, 7}},
    {"one destination pixel", 40, 30, 10, 10, {5, 5, 6, 6}},
    {"one source column, long", 1, 90, 33, 31, {0, 0, 33, 31}},
    {"mirrored both ways", 13, 9, 45, 25, {40, 20, 0, 0}},
    {"partly outside", 45, 40, 45, 40, {-7, -3, 60, 50}},
    {"wide, tails after the fast loops", 333, 20, 300, 26, {1, 0, 258, 25}},
    {"wide, up with repeated rows", 97, 6, 260, 30, {2, 1, 259, 30}},
    {"rows four bytes exactly", 32, 8, 64, 16, {0, 0, 64, 16}},
};

void ExpectAsReference(TPixelFormat format, const TStretchCase& c, bool copyRect) {
  TBitmap source, dest, expected;
  RandomBitmap(source, format, c.sourceWidth, c.sourceHeight, 1);
  RandomBitmap(dest, format, c.destWidth, c.destHeight, 2);
  expected.Assign(dest);
  // CopyRect also reads from a source rectangle reaching beyond the source.
  const TRect sourceRect = copyRect ? Rect(-3, -2, c.sourceWidth + 4, c.sourceHeight + 1)
                                    : Rect(0, 0, c.sourceWidth, c.sourceHeight);
  ReferenceStretch(expected, c.destRect, source, sourceRect);
  if (copyRect)
    dest.Canvas().CopyRect(c.destRect, source.Canvas(), sourceRect);
  else
    dest.Canvas().StretchDraw(c.destRect, source);
  EXPECT_TRUE(PixelBytes(dest) == PixelBytes(expected))
      << c.what << ", format " << format << (copyRect ? ", CopyRect" : ", StretchDraw");
}

TEST(StretchCopy, MatchesThePerPixelReferenceInEveryFormat) {
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pfDevice, pf32bit})
    for (const TStretchCase& c : kCases)
      for (bool copyRect : {false, true}) ExpectAsReference(format, c, copyRect);
}

TEST(StretchCopy, PaletteDestinationTakesTheNearestOfItsOwnColours) {
  TBitmap source, dest, expected;
  RandomBitmap(source, pf8bit, 50, 30, 3);
  RandomBitmap(dest, pf8bit, 70, 40, 4);
  // Few colours, one of them twice: the first of equal entries is the one written.
  dest.SetPalette(CreatePaletteFromEntries(
      {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {90, 90, 200, 0}}));
  expected.Assign(dest);
  ReferenceStretch(expected, Rect(3, 2, 68, 39), source, Rect(0, 0, 50, 30));
  dest.Canvas().StretchDraw(Rect(3, 2, 68, 39), source);
  EXPECT_TRUE(PixelBytes(dest) == PixelBytes(expected));
}

TEST(StretchCopy, SameBytesOnEveryThreadCount) {
  for (TPixelFormat format : {pf8bit, pf24bit, pf32bit}) {
    TBitmap source, dest;
    RandomBitmap(source, format, 901, 703, 5);
    ExpectSameForEveryThreadCount("format " + std::to_string(format),
                                  [&](const TProgressProc&) -> TBitmap& {
                                    RandomBitmap(dest, format, 1400, 1200, 6);
                                    dest.Canvas().StretchDraw(Rect(5, 3, 1399, 1190), source);
                                    return dest;
                                  });
  }
}

}  // namespace
}  // namespace trel
