// The nearest palette entry by a plain search of the whole palette: the rule every
// conversion to a palette format follows, written out as the tests' reference.
#pragma once

#include <cstdint>
#include <vector>

#include <trel/platform/palettes.h>

namespace trel::testing {

// The least squared distance in red, green and blue; the lowest index among equals.
inline uint8_t PlainNearest(const std::vector<TPaletteEntry>& table, uint8_t r, uint8_t g,
                            uint8_t b) {
  uint8_t best = 0;
  int64_t bestDistance = INT64_MAX;
  for (size_t i = 0; i < table.size(); ++i) {
    const int64_t dr = table[i].peRed - r, dg = table[i].peGreen - g, db = table[i].peBlue - b;
    const int64_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<uint8_t>(i);
    }
  }
  return best;
}

}  // namespace trel::testing
