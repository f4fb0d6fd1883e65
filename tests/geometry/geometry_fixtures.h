// Small bitmaps made in code for the geometry tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <trel/platform/graphics.h>

namespace trel::testing_geometry {

using TPixel = std::array<uint8_t, 3>;  // blue, green, red

inline TPixel PixelAt(TBitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

inline void SetPixel(TBitmap& bitmap, int32_t x, int32_t y, TPixel pixel) {
  uint8_t* p = bitmap.ScanLine(y) + 3 * x;
  p[0] = pixel[0];
  p[1] = pixel[1];
  p[2] = pixel[2];
}

// A 24-bit bitmap whose pixels come from fill(x, y).
inline std::unique_ptr<TBitmap> MakeBitmap(int32_t width, int32_t height,
                                           const std::function<TPixel(int32_t, int32_t)>& fill) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) SetPixel(*bitmap, x, y, fill(x, y));
  return bitmap;
}

// Every pixel tells where it came from (for sizes up to 256 x 256).
inline TPixel Coded(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x * 7 + y * 13)};
}

inline std::unique_ptr<TBitmap> CodedBitmap(int32_t width, int32_t height) {
  return MakeBitmap(width, height, Coded);
}

inline std::unique_ptr<TBitmap> Uniform(int32_t width, int32_t height, TPixel pixel) {
  return MakeBitmap(width, height, [pixel](int32_t, int32_t) { return pixel; });
}

// Same size, same 24-bit pixels.
inline bool SamePixels(TBitmap& a, TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (PixelAt(a, x, y) != PixelAt(b, x, y)) return false;
  return true;
}

// A record of progress reports.
struct TProgressLog {
  std::vector<int32_t> positions;
  bool rangeOk = true;
  TProgressProc Proc() {
    return [this](int32_t low, int32_t high, int32_t position) {
      if (low != 0 || high != 100) rangeOk = false;
      positions.push_back(position);
    };
  }
};

}  // namespace trel::testing_geometry
