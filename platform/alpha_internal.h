// The arithmetic of alpha, shared by the codecs that store straight alpha and the helpers
// that premultiply.
#pragma once

#include <algorithm>
#include <cstdint>

namespace trel {

// c * a / 255 to the nearest integer (never a tie: 255 is odd).
inline uint8_t PremultipliedLevel(uint32_t c, uint32_t a) {
  return static_cast<uint8_t>((c * a + 127) / 255);
}

// c * 255 / a to the nearest integer, ties to even, at most 255; 0 for a transparent pixel.
inline uint8_t StraightLevel(uint32_t c, uint32_t a) {
  if (a == 0) return 0;
  uint32_t q = c * 255 / a, r = c * 255 % a;
  if (2 * r > a || (2 * r == a && (q & 1))) ++q;
  return static_cast<uint8_t>(std::min<uint32_t>(q, 255));
}

// Straight alpha from premultiplied in a row of B, G, R, A pixels.
inline void UnpremultiplyRow(uint8_t* row, int64_t width) {
  for (int64_t x = 0; x < width; ++x, row += 4)
    for (int k = 0; k < 3; ++k) row[k] = StraightLevel(row[k], row[3]);
}

}  // namespace trel
