// Small bitmaps built in code for the colour tests.
#pragma once

#include <cstdint>
#include <functional>

#include <trel/core/trel_basedef.h>
#include <trel/platform/graphics.h>

namespace trel::testing {

inline TRGBTriple Rgb(int r, int g, int b) {
  return RGBTriple(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

inline TRGBTriple& Pixel(TBitmap& bitmap, int32_t x, int32_t y) {
  return reinterpret_cast<TRGBTriple*>(bitmap.ScanLine(y))[x];
}

// A 24-bit bitmap whose pixel (x, y) is pixel(x, y).
inline void Make24(TBitmap& bitmap, int32_t w, int32_t h,
                   const std::function<TRGBTriple(int32_t, int32_t)>& pixel) {
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) Pixel(bitmap, x, y) = pixel(x, y);
}

// A small deterministic generator, independent of the library's.
struct TTestRandom {
  uint32_t state;
  explicit TTestRandom(uint32_t seed) : state(seed) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

inline void MakeRandom24(TBitmap& bitmap, int32_t w, int32_t h, uint32_t seed) {
  TTestRandom random(seed);
  Make24(bitmap, w, h, [&](int32_t, int32_t) {
    return Rgb(random.Below(256), random.Below(256), random.Below(256));
  });
}

inline uint8_t Clamp(double v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A photo-like picture: a sky gradient above a green and brown ground, a warm sun disc,
// a smooth skin-toned ellipse, and noise of +-12 on every channel.
inline void MakePhotoLike(TBitmap& bitmap, int32_t w, int32_t h, uint32_t seed) {
  TTestRandom random(seed);
  Make24(bitmap, w, h, [&](int32_t x, int32_t y) {
    const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
    double r, g, b;
    if (v < 0.55) {  // sky, lighter towards the horizon
      r = 70 + 120 * v;
      g = 120 + 110 * v;
      b = 200 + 40 * v;
    } else {  // ground: grass fading to earth
      const double t = (v - 0.55) / 0.45;
      r = 60 + 80 * t + 30 * u;
      g = 120 - 40 * t + 20 * u;
      b = 40 + 10 * t;
    }
    const double sx = u - 0.78, sy = v - 0.2;
    if (sx * sx + sy * sy < 0.006) r = 255, g = 230, b = 150;
    const double ex = (u - 0.3) / 0.15, ey = (v - 0.6) / 0.22;
    if (ex * ex + ey * ey < 1) {
      const double shade = 1 - 0.35 * (ex * ex + ey * ey);
      r = 225 * shade, g = 170 * shade, b = 135 * shade;
    }
    auto noise = [&] { return random.Below(25) - 12; };
    return RGBTriple(Clamp(r + noise()), Clamp(g + noise()), Clamp(b + noise()));
  });
}

}  // namespace trel::testing
