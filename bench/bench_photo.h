// The 6000 x 4000 photo-like picture the codec benchmarks compress and decompress: smooth
// shading in three directions, soft-edged shapes and mild noise, so that neighbouring
// pixels are close but seldom equal. Made once per program.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <trel/platform/graphics.h>

namespace trel::bench {

constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

inline TBitmap& Picture() {
  static std::unique_ptr<TBitmap> picture = [] {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(kWidth, kHeight);
    uint32_t seed = 7;
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap->ScanLine(y);
      for (int32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 16) % 5) - 2;
        const double u = x / double(kWidth), v = y / double(kHeight);
        const double disc = std::hypot(x - 2200.0, y - 1800.0) < 900 ? 60 : 0;
        const double stripes = 25 * std::sin(x / 90.0 + 0.5 * std::sin(y / 150.0));
        const double base[3] = {70 + 120 * v + stripes, 90 + 80 * u + disc,
                                160 - 100 * u * v + 0.5 * disc};
        for (int c = 0; c < 3; ++c)
          row[3 * x + c] =
              static_cast<uint8_t>(std::clamp(static_cast<int>(base[c]) + noise, 0, 255));
      }
    }
    return bitmap;
  }();
  return *picture;
}

// The middle width x height of the picture, for codecs too slow to run on the whole of
// it: a part keeps the picture's closeness of neighbouring pixels, which a smaller copy
// drawn anew would not.
inline std::unique_ptr<TBitmap> MiddleOfPicture(int32_t width, int32_t height) {
  const TBitmap& picture = Picture();
  auto part = std::make_unique<TBitmap>();
  part->SetPixelFormat(pf24bit);
  part->SetSize(width, height);
  const int32_t left = (kWidth - width) / 2, top = (kHeight - height) / 2;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(part->ScanLine(y), picture.ScanLine(top + y) + 3 * left, size_t{3} * width);
  return part;
}

// Megapixels per second of a picture of megapixels, as every codec row reports.
inline void SetRate(benchmark::State& state, double megapixels = kMegapixels) {
  state.counters["Mpix/s"] = benchmark::Counter(
      megapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace trel::bench
