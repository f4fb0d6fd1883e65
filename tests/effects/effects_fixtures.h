// Small bitmaps built in code for the effects tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include <trel/core/trel_basedef.h>
#include <trel/effects/trel_effects.h>

namespace trel::testing {

inline void NewBitmap(TBitmap& bitmap, int32_t width, int32_t height, TColor fill = clBlack) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  bitmap.Canvas().Brush.Color = fill;
  bitmap.Canvas().FillRect(Rect(0, 0, width, height));
}

inline uint8_t* PixelPtr(TBitmap& bitmap, int32_t x, int32_t y) {
  return bitmap.ScanLine(y) + 3 * x;
}

// Stores red, green, blue in the pixel's blue, green, red bytes.
inline void Put(TBitmap& bitmap, int32_t x, int32_t y, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* p = PixelPtr(bitmap, x, y);
  p[0] = blue, p[1] = green, p[2] = red;
}

inline TRGBTriple At(TBitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* p = PixelPtr(bitmap, x, y);
  return RGBTriple(p[2], p[1], p[0]);
}

// Random pixel bytes; a few levels only when levels > 0, so that ties occur.
inline void RandomBitmap(TBitmap& bitmap, int32_t width, int32_t height, uint32_t seed,
                         int levels = 0) {
  NewBitmap(bitmap, width, height);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t i = 0; i < 3 * width; ++i) {
      const uint32_t v = random();
      row[i] = static_cast<uint8_t>(levels > 0 ? (v % levels) * (255 / (levels - 1)) : v);
    }
  }
}

// Pixel bytes equal (padding ignored); the first difference is named.
inline ::testing::AssertionResult SamePixels(TBitmap& a, TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height())
    return ::testing::AssertionFailure() << "sizes differ: " << a.Width() << "x" << a.Height()
                                         << " and " << b.Width() << "x" << b.Height();
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t i = 0; i < 3 * a.Width(); ++i)
      if (a.ScanLine(y)[i] != b.ScanLine(y)[i])
        return ::testing::AssertionFailure()
               << "byte " << i % 3 << " of pixel (" << i / 3 << ", " << y
               << "): " << int{a.ScanLine(y)[i]} << " vs " << int{b.ScanLine(y)[i]};
  return ::testing::AssertionSuccess();
}

// The preset filter of that name.
inline const TLinearFilter& Preset(const std::string& name) {
  for (const TLinearFilter& f : DefaultFilters)
    if (FilterName(f) == name) return f;
  throw std::runtime_error("no preset " + name);
}

// The row or column a filter tap d reads from position p of n, for a filter of half-size
// h: mirrored back inside near the edges, then clamped. For the plain references.
inline int32_t RefIndex(int32_t p, int32_t d, int32_t h, int32_t n) {
  int32_t s = ((p <= h && d < 0) || (p >= n - 1 - h && d > 0)) ? -1 : 1;
  int32_t i = p + d * s;
  return i < 0 ? 0 : i > n - 1 ? n - 1 : i;
}

}  // namespace trel::testing
